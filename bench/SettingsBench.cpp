// The settings file with many driver sections: vexplot loads one driver a
// section, and the host and the module read a few keys of each. The time
// must grow with the number of sections, not with its square.
//
//   build/bench/bin/vexplot_settings_bench [--benchmark_filter=...]
//
// - BM_DriversCommand/N: `vexplot drivers` (a process of its own, as a user
//   runs it) with an eps.ini of N driver sections: the module loaded, N
//   drivers made, each listed.
// - BM_PlotCommand/N: `vexplot plot` of the sample drawing with the same
//   settings files, and BM_PlotPlainCommand/N with --operators plain, which
//   makes a private copy of the settings file with a key set in every section.
// - BM_ProfileLookups/N: the seven lookups a section costs (three by the
//   host, four by the module's driver) in this process, for every section of
//   a file that stays as it is (parsed before the timing).
// - BM_ProfileNewVersion/N: the first lookup after the file was replaced:
//   one read and one parse of N sections.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchSupport.h"
#include "platform/win/Profile.h"
#include "platform/win/WideText.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

fs::path Scratch() {
  static const fs::path folder = [] {
    fs::path f = fs::temp_directory_path() / ("vexplot-settings-bench-" + std::to_string(::getpid()));
    fs::create_directories(f);
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(fs::temp_directory_path() / ("vexplot-settings-bench-" + std::to_string(::getpid())), ec);
    });
    return f;
  }();
  return folder;
}

std::string SettingsText(int64_t sections) {
  std::string text = "[EPSBase]\nEPSSaveNotHint=0\n";
  for (int64_t i = 0; i < sections; ++i) {
    const std::string n = std::to_string(i);
    text += "\n[EPS" + n + "]\nName=Driver " + n + "\nPaperFile=papers.txt\nEPSVER=0\nEPSSaveNotHint=0\n";
  }
  return text;
}

// The application folder of N sections, written once and left to settle,
// as a settings file that has stood for a while.
fs::path Folder(int64_t sections) {
  static std::map<int64_t, fs::path> folders;
  auto it = folders.find(sections);
  if (it != folders.end()) return it->second;
  const fs::path folder = Scratch() / std::to_string(sections);
  fs::create_directories(folder / "app");
  fs::create_directories(folder / "data");
  std::ofstream(folder / "app" / "eps.ini", std::ios::binary) << SettingsText(sections);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  return folders[sections] = folder;
}

bool Run(const fs::path& folder, std::vector<std::string> args) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (std::string(*e).rfind("VEXPLOT_", 0) != 0) env.emplace_back(*e);
  env.push_back("VEXPLOT_APP_DIR=" + (folder / "app").string());
  env.push_back("VEXPLOT_DATA_DIR=" + (folder / "data").string());
  std::vector<char*> envp, argv;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  args.insert(args.begin(), VEXPLOT_PROGRAM);
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int started = ::posix_spawn(&pid, VEXPLOT_PROGRAM, &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) return false;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void PerSection(benchmark::State& state) {
  state.counters["sections/s"] =
      benchmark::Counter(static_cast<double>(state.range(0)), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_DriversCommand(benchmark::State& state) {
  const fs::path folder = Folder(state.range(0));
  for (auto _ : state)
    if (!Run(folder, {"drivers"})) state.SkipWithError("vexplot drivers failed");
  PerSection(state);
}
BENCHMARK(BM_DriversCommand)->Arg(10)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_DriversCommand)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void Plot(benchmark::State& state, bool plain) {
  const fs::path folder = Folder(state.range(0));
  const std::string output = (folder / "bracket.eps").string();
  std::vector<std::string> args = {"plot", "-q", "--force", "--fit", VEX_SOURCE_DIR "/examples/bracket.emf", "-o", output};
  if (plain) args.insert(args.begin() + 1, {"--operators", "plain"});
  for (auto _ : state)
    if (!Run(folder, args)) state.SkipWithError("vexplot plot failed");
  PerSection(state);
}
void BM_PlotCommand(benchmark::State& state) { Plot(state, false); }
void BM_PlotPlainCommand(benchmark::State& state) { Plot(state, true); }
BENCHMARK(BM_PlotCommand)->Arg(10)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_PlotCommand)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_PlotPlainCommand)->Arg(10)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_PlotPlainCommand)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

std::vector<std::u16string> Sections(int64_t n) {
  std::vector<std::u16string> names;
  for (int64_t i = 0; i < n; ++i) names.push_back(u"EPS" + win::Utf8ToUtf16(std::to_string(i)));
  return names;
}

void BM_ProfileLookups(benchmark::State& state) {
  const std::u16string file = win::Utf8ToUtf16((Folder(state.range(0)) / "app" / "eps.ini").string());
  const std::vector<std::u16string> sections = Sections(state.range(0));
  char16_t buffer[256];
  // The file's one parse, before the timing: this measures the lookups.
  GetPrivateProfileStringW(u"EPS0", u"Name", u"", buffer, 256, file.c_str());
  for (auto _ : state) {
    for (const std::u16string& s : sections) {
      for (const char16_t* key : {u"Name", u"PaperFile", u"EPSVER", u"Name", u"PaperFile", u"EPSSaveNotHint", u"EPSVER"})
        benchmark::DoNotOptimize(GetPrivateProfileStringW(s.c_str(), key, u"", buffer, 256, file.c_str()));
    }
  }
  PerSection(state);
}
BENCHMARK(BM_ProfileLookups)->Arg(10)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ProfileNewVersion(benchmark::State& state) {
  const fs::path folder = Scratch() / ("new-" + std::to_string(state.range(0)));
  fs::create_directories(folder);
  const std::string text = SettingsText(state.range(0));
  const std::u16string file = win::Utf8ToUtf16((folder / "eps.ini").string());
  char16_t buffer[256];
  int version = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // A new file by rename, as a writer makes one.
    std::ofstream(folder / "next.ini", std::ios::binary) << text << "; " << ++version << "\n";
    fs::rename(folder / "next.ini", folder / "eps.ini");
    state.ResumeTiming();
    benchmark::DoNotOptimize(GetPrivateProfileStringW(u"EPS0", u"Name", u"", buffer, 256, file.c_str()));
  }
  PerSection(state);
}
BENCHMARK(BM_ProfileNewVersion)->Arg(10)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

const bool kRatios = [] {
  const auto linear = [](const std::string& label, const std::string& name, const char* big, const char* small) {
    bench::CompareTimes(label, name + "/" + big + "/iterations:1/real_time", name + "/" + small + "/iterations:5/real_time",
                        bench::AtMost(200));
  };
  linear("settings: vexplot drivers, 100,000 sections / 1,000 (linear 100x, square 10,000x)", "BM_DriversCommand",
         "100000", "1000");
  linear("settings: vexplot plot, 100,000 sections / 1,000 (linear 100x)", "BM_PlotCommand", "100000", "1000");
  linear("settings: vexplot plot --operators plain, 100,000 sections / 1,000 (linear 100x)", "BM_PlotPlainCommand",
         "100000", "1000");
  bench::CompareTimes("settings: all lookups of 100,000 sections / of 1,000 (linear 100x)",
                      "BM_ProfileLookups/100000/real_time", "BM_ProfileLookups/1000/real_time", bench::AtMost(200));
  return true;
}();

}  // namespace
