// vexplot plot: one EPS file for each metafile, through a driver of the
// module, in this process or in up to -j worker processes.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>

#include "host/Printable.h"
#include "platform/win/WideText.h"
#include "plot/ModuleSession.h"
#include "plot/Plot.h"
#include "tools/vexplot/Commands.h"
#include "tools/vexplot/Outputs.h"
#include "tools/vexplot/Process.h"
#include "tools/vexplot/Terminal.h"

namespace vexplot {
namespace {

namespace fs = std::filesystem;
using plot::HostError;

struct Job {
  std::string input;
  std::string output;
};

// The page every drawing of a run is plotted on.
struct PageSetup {
  plot::PageKind kind = plot::PageKind::kDrawing;
  plot::SettingsChanges changes;
};

std::string OutputFor(const std::string& input, const PlotOptions& options) {
  if (!options.output.empty()) return options.output;
  fs::path name = fs::path(input).filename();
  name.replace_extension(".eps");
  if (!options.folder.empty()) return (fs::path(options.folder) / name).string();
  return (fs::path(input).parent_path() / name).string();
}

std::string Size(uint64_t bytes) {
  if (bytes < 10 * 1024) return std::to_string(bytes) + " bytes";
  if (bytes < 10 * 1024 * 1024) return std::to_string(bytes / 1024) + " kB";
  return std::to_string(bytes / (1024 * 1024)) + " MB";
}

std::optional<int32_t> EpsVersion(const std::string& operators) {
  if (operators == "plain") return 1;
  if (operators == "compact") return 0;
  return std::nullopt;
}

// Plots one job through a driver; the exit code of that plot.
int PlotOne(HT_Driver* driver, const Job& job, const PlotOptions& options, const PageSetup& setup,
            bool showProgress) {
  BatchBackend backend;
  backend.SetFile(job.input);
  ui::BackendScope scope(backend);
  Progress progress(job.input, showProgress && !options.quiet);
  plot::PlotRequest request;
  request.input = job.input;
  request.output = job.output;
  request.page = setup.kind;
  request.fit = options.page.fit;
  request.keepExisting = !options.force;
  request.emfPlus = options.page.emfPlus != "off";
  request.changes = setup.changes;
  request.partial = options.partial;
  request.progress = [&](double share) { progress.Update(share); };
  request.warning = [&](const std::string& text) {
    progress.Clear();
    if (!options.quiet) Warning(text);
  };
  const auto start = std::chrono::steady_clock::now();
  try {
    const plot::PlotReport report = plot::PlotMetafile(driver, request);
    progress.Clear();
    if (options.verbose) {
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      char time[32];
      std::snprintf(time, sizeof time, "%.2f s", seconds);
      // Where standard output carries the plot, the report goes beside the messages.
      std::FILE* to = job.output == "-" ? stderr : stdout;
      const std::string partial =
          report.damage ? ", partial: stopped at record " + std::to_string(report.damage->number) : std::string();
      std::fprintf(to, "%s -> %s: %s from %s in %s%s\n", host::Printable(job.input).c_str(),
                   host::Printable(job.output).c_str(), Size(report.outputBytes).c_str(), Size(report.inputBytes).c_str(),
                   time, partial.c_str());
      std::fflush(to);
    }
    return kSuccess;
  } catch (const HostError& e) {
    progress.Clear();
    Error(e.what());
    return kFailure;
  }
}

plot::SessionOptions SessionFor(const PlotOptions& options) {
  plot::SessionOptions session;
  session.modulePath = options.module.modulePath;
  session.epsVersion = EpsVersion(options.operators);
  return session;
}

int Sequential(const std::vector<Job>& jobs, const PlotOptions& options, const PageSetup& setup) {
  try {
    plot::ModuleSession session(SessionFor(options));
    HT_Driver* driver = session.Choose(win::Utf8ToUtf16(options.module.driver));
    int status = kSuccess;
    for (const Job& job : jobs)
      if (PlotOne(driver, job, options, setup, true) != kSuccess) status = kFailure;
    return status;
  } catch (const HostError& e) {
    Error(e.what());
    return kFailure;
  }
}

// Each job in a process of its own, at most options.jobs at a time.
int Parallel(const std::vector<Job>& jobs, const PlotOptions& options, const PageSetup& setup) {
  std::fflush(nullptr);
  std::map<pid_t, const Job*> running;
  size_t next = 0, done = 0;
  int status = kSuccess;
  Progress progress("plotting", !options.quiet);
  auto reap = [&]() {
    int wstatus = 0;
    const pid_t pid = ::waitpid(-1, &wstatus, 0);
    if (pid < 0 && errno == EINTR) return true;  // a stop: the workers have it too
    if (pid <= 0) return false;
    WorkerEnded(pid);
    const auto it = running.find(pid);
    if (it == running.end()) return true;
    if (WIFSIGNALED(wstatus) && WTERMSIG(wstatus) == StopRequested()) {
      // Stopped with the rest of the run: said once, by the signal itself.
      status = kFailure;
    } else if (WIFSIGNALED(wstatus)) {
      progress.Clear();
      Error(it->second->input + ": the plot stopped with signal " + std::to_string(WTERMSIG(wstatus)) +
            "; no plot file was written");
      status = kFailure;
    } else if (!WIFEXITED(wstatus) || WEXITSTATUS(wstatus) != kSuccess) {
      status = kFailure;
    }
    running.erase(it);
    ++done;
    progress.Text(std::to_string(done) + " of " + std::to_string(jobs.size()) + " files");
    return true;
  };
  ReserveWorkers(static_cast<size_t>(options.jobs));
  while ((next < jobs.size() && !StopRequested()) || !running.empty()) {
    if (next < jobs.size() && !StopRequested() && running.size() < static_cast<size_t>(options.jobs)) {
      const Job& job = jobs[next++];
      const pid_t pid = ForkWorker();
      if (pid < 0) {
        Error(std::string("cannot start a worker process: ") + std::strerror(errno));
        status = kFailure;
        next = jobs.size();
        continue;
      }
      if (pid == 0) {
        const int code = Sequential({job}, options, setup);
        std::fflush(nullptr);
        ::_exit(code);
      }
      running[pid] = &job;
      continue;
    }
    if (!reap()) break;
  }
  if (const int signal = StopRequested()) StopNow(signal);
  return status;
}

}  // namespace

int Plot(const PlotOptions& options) {
  if (options.inputs.empty()) {
    Error("plot: no input file given");
    return kUsage;
  }
  if (!options.output.empty() && !options.folder.empty()) {
    Error("plot: -o names one plot file, -d a folder for them; give one of them");
    return kUsage;
  }
  if (!options.output.empty() && options.inputs.size() > 1) {
    Error("plot: -o names one plot file, but " + std::to_string(options.inputs.size()) +
          " drawings were given; use -d DIR for several");
    return kUsage;
  }
  if (!options.operators.empty() && !EpsVersion(options.operators)) {
    Error("--operators " + options.operators + ": compact or plain");
    return kUsage;
  }
  if (options.jobs < 1) {
    Error("-j " + std::to_string(options.jobs) + ": at least one process");
    return kUsage;
  }
  if (options.output.empty() && std::find(options.inputs.begin(), options.inputs.end(), "-") != options.inputs.end()) {
    Error("plot: a drawing from standard input has no name to name its plot after; give the plot file with -o "
          "(-o - for standard output)");
    return kUsage;
  }
  if (!options.folder.empty()) {
    std::error_code ec;
    fs::create_directories(options.folder, ec);
    if (!fs::is_directory(options.folder, ec)) {
      Error(options.folder + ": cannot make this folder for the plot files");
      return kFailure;
    }
  }

  std::vector<Job> jobs;
  std::map<fs::path, std::string> outputs;
  int status = kSuccess;
  for (const std::string& input : options.inputs) {
    Job job{input, OutputFor(input, options)};
    // The driver's paths take a backslash for a folder separator.
    if (job.output.find('\\') != std::string::npos) {
      Error(job.output + ": a plot file name with a backslash cannot be written as it stands; choose another");
      return kUsage;
    }
    std::error_code ec;
    const fs::path key = fs::weakly_canonical(job.output, ec);
    if (input != "-" && job.output != "-" && fs::weakly_canonical(input, ec) == key) {
      Error(input + ": the plot file would replace the drawing itself; name another with -o");
      return kUsage;
    }
    if (const auto it = outputs.find(key); it != outputs.end()) {
      Error(input + " and " + it->second + " would both be plotted to " + job.output + "; use -o or other names");
      return kUsage;
    }
    outputs[key] = input;
    if (input != "-" && !fs::is_regular_file(input, ec)) {
      Error(input + (fs::exists(input, ec) ? ": not a file" : ": no such file"));
      status = kFailure;
      continue;
    }
    if (const int checked = CheckOutput(job.output, kPlotFormat, options.force); checked != kSuccess) {
      if (checked == kUsage) return kUsage;
      status = kFailure;
      continue;
    }
    jobs.push_back(std::move(job));
  }
  if (jobs.empty()) return status;

  // The page options are checked once, against the driver's paper list.
  PageSetup setup;
  try {
    plot::ModuleSession session(SessionFor(options));
    HT_Driver* driver = session.Choose(win::Utf8ToUtf16(options.module.driver));
    if (!ResolvePage(driver, options.page, &setup.kind, &setup.changes)) return kUsage;
    if (options.jobs == 1 || jobs.size() == 1) {
      for (const Job& job : jobs)
        if (PlotOne(driver, job, options, setup, true) != kSuccess) status = kFailure;
      return status;
    }
  } catch (const HostError& e) {
    Error(e.what());
    return kFailure;
  }
  if (Parallel(jobs, options, setup) != kSuccess) status = kFailure;
  return status;
}

}  // namespace vexplot
