// vexplot plot: one EPS file for each metafile, through a driver of the
// module, in this process or in up to -j worker processes.
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <map>
#include <new>
#include <optional>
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

// What became of one drawing's plot. A plot file was written for all but
// kFailed; kWarned: with warnings (bitmaps left out among them), kPartial:
// drawn up to a damaged record (--partial).
enum class Outcome { kPlotted, kWarned, kPartial, kFailed };

// What became of the drawings of a run.
struct Tally {
  size_t plotted = 0, skipped = 0, failed = 0;
  size_t warned = 0, partial = 0;  // among the plotted
  void Count(Outcome outcome) {
    if (outcome == Outcome::kFailed) {
      ++failed;
      return;
    }
    ++plotted;
    if (outcome == Outcome::kWarned) ++warned;
    if (outcome == Outcome::kPartial) ++partial;
  }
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

// Plots one job through a driver. The dialog backend in force for --ask
// (scripted or the desktop's) is used as it is; else no one is there, and
// the batch backend answers.
Outcome PlotOne(HT_Driver* driver, const Job& job, const PlotOptions& options, const PageSetup& setup,
                bool showProgress) {
  BatchBackend backend;
  backend.SetFile(job.input);
  std::optional<ui::BackendScope> scope;
  if (!options.ask) scope.emplace(backend);
  Progress progress(job.input, showProgress && !options.quiet && !options.ask);
  plot::PlotRequest request;
  request.input = job.input;
  request.output = job.output;
  request.page = setup.kind;
  request.ask = options.ask;
  request.fit = options.page.fit;
  // The driver's question answered the replacing of a file the user chose.
  request.keepExisting = !options.force && !options.ask;
  request.emfPlus = options.page.emfPlus != "off";
  request.changes = setup.changes;
  request.partial = options.partial;
  request.progress = [&](double share) { progress.Update(share); };
  // Counted also where --quiet keeps them from the terminal.
  size_t warnings = 0;
  request.warning = [&](const std::string& text) {
    ++warnings;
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
      const std::string leftOut =
          report.bitmapsLeftOut == 0 ? std::string()
                                     : "; " + std::to_string(report.bitmapsLeftOut) +
                                           (report.bitmapsLeftOut == 1 ? " bitmap" : " bitmaps") + " left out";
      // Where standard output carries the plot, the report goes beside the messages.
      std::FILE* to = job.output == "-" ? stderr : stdout;
      const std::string partial =
          report.damage ? ", partial: stopped at record " + std::to_string(report.damage->number) : std::string();
      std::fprintf(to, "%s -> %s: %s from %s in %s%s%s\n", host::Printable(job.input).c_str(),
                   host::Printable(report.output).c_str(), Size(report.outputBytes).c_str(), Size(report.inputBytes).c_str(),
                   time, partial.c_str(), leftOut.c_str());
      std::fflush(to);
    }
    if (report.damage) return Outcome::kPartial;
    return warnings > 0 || report.bitmapsLeftOut > 0 ? Outcome::kWarned : Outcome::kPlotted;
  } catch (const HostError& e) {
    progress.Clear();
    Error(e.what());
    return Outcome::kFailed;
  }
}

plot::SessionOptions SessionFor(const PlotOptions& options) {
  plot::SessionOptions session;
  session.modulePath = options.module.modulePath;
  session.epsVersion = EpsVersion(options.operators);
  return session;
}

// A worker process: its slot in the shared state, and its standard error,
// passed on a whole line at a time so that its lines neither mix with other
// workers' nor land on the progress line.
struct Worker {
  size_t slot = 0;
  int errors = -1;  // read end of the worker's stderr; its end is the worker's
  std::string pending;
};

// The jobs in up to options.jobs worker processes, each with one session
// of the module for all the drawings it takes: a session for every drawing
// cost more than a small drawing's plot. Workers take the next job as they
// finish one, the largest drawings first, so that a large drawing does not
// start last; each finished job is a byte on a pipe, for the progress line.
// A worker that dies is reported with the drawing it was plotting, and
// another takes its place while drawings are left.
void Parallel(const std::vector<Job>& jobs, const PlotOptions& options, const PageSetup& setup, Tally& tally) {
  std::fflush(nullptr);
  const size_t workers = std::min(jobs.size(), static_cast<size_t>(options.jobs));
  std::vector<size_t> order(jobs.size());
  std::vector<uintmax_t> sizes(jobs.size());
  for (size_t i = 0; i < jobs.size(); ++i) {
    std::error_code ec;
    order[i] = i;
    sizes[i] = fs::file_size(jobs[i].input, ec);
  }
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return sizes[a] > sizes[b]; });

  // Shared with the workers: the next job to take, the job each worker is
  // on (-1: none), and what became of each job (0: not plotted, else 1 and
  // its Outcome).
  const size_t length = sizeof(std::atomic<size_t>) + workers * sizeof(std::atomic<int64_t>) + jobs.size();
  void* memory = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  int finished[2] = {-1, -1};
  if (memory == MAP_FAILED || ::pipe2(finished, O_CLOEXEC) != 0) {
    Error(std::string("cannot start the worker processes: ") + std::strerror(errno));
    if (memory != MAP_FAILED) ::munmap(memory, length);
    tally.failed += jobs.size();
    return;
  }
  auto* next = new (memory) std::atomic<size_t>(0);
  auto* current = reinterpret_cast<std::atomic<int64_t>*>(next + 1);
  for (size_t w = 0; w < workers; ++w) new (current + w) std::atomic<int64_t>(-1);
  auto* outcome = reinterpret_cast<std::atomic<uint8_t>*>(current + workers);
  for (size_t i = 0; i < jobs.size(); ++i) new (outcome + i) std::atomic<uint8_t>(0);

  auto work = [&](size_t slot) {
    ::close(finished[0]);
    int code = kSuccess;
    try {
      // The parent has already said what the settings file holds that the
      // user should know.
      plot::SessionOptions sessionOptions = SessionFor(options);
      sessionOptions.warning = [](const std::string&) {};
      plot::ModuleSession session(sessionOptions);
      HT_Driver* driver = session.Choose(win::Utf8ToUtf16(options.module.driver));
      for (size_t taken; !StopRequested() && (taken = next->fetch_add(1)) < jobs.size();) {
        const size_t job = order[taken];
        current[slot].store(static_cast<int64_t>(job));
        const Outcome result = PlotOne(driver, jobs[job], options, setup, false);
        if (result == Outcome::kFailed) code = kFailure;
        std::fflush(nullptr);
        outcome[job].store(static_cast<uint8_t>(1 + static_cast<int>(result)));
        current[slot].store(-1);
        const char one = 1;
        while (::write(finished[1], &one, 1) < 0 && errno == EINTR) {
        }
      }
    } catch (const HostError& e) {
      Error(e.what());
      code = kFailure;
    }
    std::fflush(nullptr);
    ::_exit(code);
  };

  std::map<pid_t, Worker> running;
  std::set<size_t> reported;
  size_t done = 0;
  Progress progress("plotting", !options.quiet);
  const auto showProgress = [&] {
    progress.Text(std::to_string(done) + " of " + std::to_string(jobs.size()) + " files");
  };
  const auto passOn = [&](Worker& worker, bool all) {
    size_t end = 0;
    while ((end = worker.pending.find('\n')) != std::string::npos || (all && !worker.pending.empty())) {
      const std::string line = end == std::string::npos ? worker.pending + "\n" : worker.pending.substr(0, end + 1);
      worker.pending.erase(0, end == std::string::npos ? worker.pending.size() : end + 1);
      progress.Clear();
      WriteErr(line);
      if (done > 0) showProgress();
    }
  };
  const auto start = [&](size_t slot) {
    int pipeEnds[2];
    const bool piped = ::pipe2(pipeEnds, O_CLOEXEC) == 0;
    const pid_t pid = piped ? ForkWorker() : -1;
    if (pid < 0) {
      const int error = errno;
      if (piped) ::close(pipeEnds[0]), ::close(pipeEnds[1]);
      Error(std::string("cannot start a worker process: ") + std::strerror(error));
      return;
    }
    if (pid == 0) {
      ::dup2(pipeEnds[1], STDERR_FILENO);
      work(slot);
    }
    ::close(pipeEnds[1]);
    running[pid] = Worker{slot, pipeEnds[0], {}};
  };
  const auto finish = [&](pid_t pid, Worker& worker) {
    int wstatus = 0;
    while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    WorkerEnded(pid);
    passOn(worker, true);
    const int64_t job = current[worker.slot].exchange(-1);
    if (WIFSIGNALED(wstatus) && WTERMSIG(wstatus) == StopRequested()) return;  // said once, by the signal itself
    if (!WIFSIGNALED(wstatus)) return;
    progress.Clear();
    if (job >= 0) {
      reported.insert(static_cast<size_t>(job));
      Error(host::Printable(jobs[static_cast<size_t>(job)].input) + ": the plot stopped with signal " +
            std::to_string(WTERMSIG(wstatus)) + "; no plot file was written");
    } else {
      Error("a worker process stopped with signal " + std::to_string(WTERMSIG(wstatus)));
    }
    // The drawings it had not come to are still to be plotted. A worker
    // that died before it took a drawing (starting its session) is not
    // replaced: its successor would die alike, for ever.
    if (job >= 0 && next->load() < jobs.size() && !StopRequested()) start(worker.slot);
  };

  ReserveWorkers(workers);
  for (size_t w = 0; w < workers; ++w) start(w);
  std::vector<pollfd> fds;
  std::vector<pid_t> owners;
  while (!running.empty()) {
    // Woken by a finished job or by what a worker says; a worker whose
    // stderr ends has exited.
    fds.assign(1, pollfd{finished[0], POLLIN, 0});
    owners.assign(1, 0);
    for (auto& [pid, worker] : running) {
      fds.push_back({worker.errors, POLLIN, 0});
      owners.push_back(pid);
    }
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[0].revents != 0) {
      char notes[256];
      const ssize_t n = ::read(finished[0], notes, sizeof notes);
      if (n > 0) {
        done += static_cast<size_t>(n);
        showProgress();
      }
    }
    for (size_t i = 1; i < fds.size(); ++i) {
      if (fds[i].revents == 0) continue;
      Worker& worker = running[owners[i]];
      char chunk[4096];
      const ssize_t n = ::read(worker.errors, chunk, sizeof chunk);
      if (n > 0) {
        worker.pending.append(chunk, static_cast<size_t>(n));
        passOn(worker, false);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      ::close(worker.errors);
      Worker ended = std::move(worker);
      running.erase(owners[i]);
      finish(owners[i], ended);
    }
  }
  progress.Clear();
  ::close(finished[0]);
  ::close(finished[1]);
  if (const int signal = StopRequested()) {
    ::munmap(memory, length);
    StopNow(signal);
  }
  for (size_t i = 0; i < jobs.size(); ++i) {
    const uint8_t what = outcome[i].load();
    tally.Count(what == 0 ? Outcome::kFailed : static_cast<Outcome>(what - 1));
    // Drawings no worker finished (none could start its session, or one
    // died between taking a drawing and saying so) are said too.
    if (what == 0 && reported.count(i) == 0)
      Error(host::Printable(jobs[i].input) + ": not plotted: no worker process could plot it");
  }
  ::munmap(memory, length);
}

// "5 drawings: 3 plotted (1 partial, 1 with warnings), 1 skipped, 1 failed"
// after a run of more than one drawing.
void Summarise(const Tally& tally, const PlotOptions& options, size_t drawings) {
  if (options.quiet || drawings < 2) return;
  std::string among;
  if (tally.partial > 0) among = std::to_string(tally.partial) + " partial";
  if (tally.warned > 0) among += (among.empty() ? "" : ", ") + std::to_string(tally.warned) + " with warnings";
  Note(std::to_string(drawings) + " drawings: " + std::to_string(tally.plotted) + " plotted" +
       (among.empty() ? "" : " (" + among + ")") + ", " + std::to_string(tally.skipped) + " skipped, " +
       std::to_string(tally.failed) + " failed");
}

// The drawings a list names: one path a line (a CR before the line end is
// dropped), or NUL-separated; "-" is standard input. Empty names are
// skipped. False, with the reason said, when the list cannot be read.
bool ReadDrawingList(const std::string& file, bool nulSeparated, std::vector<std::string>* names) {
  std::string content;
  const int fd = file == "-" ? STDIN_FILENO : ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  bool ok = fd >= 0;
  int error = errno;
  char chunk[65536];
  while (ok) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      ok = false;
      break;
    }
    content.append(chunk, static_cast<size_t>(n));
  }
  if (fd > STDIN_FILENO) ::close(fd);
  if (!ok) {
    Error("--files-from " + file + ": cannot be read: " + std::strerror(error));
    return false;
  }
  const char separator = nulSeparated ? '\0' : '\n';
  size_t at = 0;
  while (at < content.size()) {
    size_t end = content.find(separator, at);
    if (end == std::string::npos) end = content.size();
    std::string name = content.substr(at, end - at);
    if (!nulSeparated && !name.empty() && name.back() == '\r') name.pop_back();
    if (!name.empty()) names->push_back(std::move(name));
    at = end + 1;
  }
  return true;
}

}  // namespace

int Plot(const PlotOptions& options) {
  std::vector<std::string> inputs = options.inputs;
  if (!options.filesFrom.empty() && !ReadDrawingList(options.filesFrom, options.nulSeparated, &inputs)) return kFailure;
  if (options.nulSeparated && options.filesFrom.empty()) {
    Error("plot: -0 says how the list of --files-from is separated; give --files-from FILE");
    return kUsage;
  }
  if (inputs.empty()) {
    // An empty list (a search that found nothing) is nothing to do.
    if (!options.filesFrom.empty()) return kSuccess;
    Error("plot: no input file given");
    return kUsage;
  }
  if (options.force && options.skipExisting) {
    Error("plot: --force replaces plot files that exist, --skip-existing keeps them; give one of them");
    return kUsage;
  }
  if (!options.output.empty() && !options.folder.empty()) {
    Error("plot: -o names one plot file, -d a folder for them; give one of them");
    return kUsage;
  }
  if (!options.output.empty() && inputs.size() > 1) {
    Error("plot: -o names one plot file, but " + std::to_string(inputs.size()) +
          " drawings were given; use -d DIR for several");
    return kUsage;
  }
  if (options.ask && (!options.output.empty() || !options.folder.empty() || options.jobs > 1)) {
    Error(std::string("plot: --ask lets the driver's save dialog name each plot file; ") +
          (options.jobs > 1 ? "-j would show several dialogs at once" : "-o and -d name them too") +
          ": give one of them");
    return kUsage;
  }
  if (!options.ask && (!options.script.empty() || options.report)) {
    Error(std::string("plot: ") + (options.report ? "--report" : "--script") +
          " is for the dialogs of --ask, which are not shown without it");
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
  if (options.output.empty() && std::find(inputs.begin(), inputs.end(), "-") != inputs.end()) {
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
  Tally tally;
  for (const std::string& input : inputs) {
    Job job{input, OutputFor(input, options)};
    if (const std::string why = TooLong(input); !why.empty()) {
      Error(input + ": " + why);
      ++tally.failed;
      continue;
    }
    if (const std::string why = options.ask ? std::string() : TooLong(job.output, false); !why.empty()) {
      Error(job.output + ": cannot be the plot file of " + input + ": " + why);
      ++tally.failed;
      continue;
    }
    // The driver's paths take a backslash for a folder separator.
    if (job.output.find('\\') != std::string::npos) {
      Error(job.output + ": a plot file name with a backslash cannot be written as it stands; choose another");
      return kUsage;
    }
    std::error_code ec;
    const fs::path key = fs::weakly_canonical(job.output, ec);
    if (!options.ask && input != "-" && job.output != "-" && fs::weakly_canonical(input, ec) == key) {
      Error(input + ": the plot file would replace the drawing itself; name another with -o");
      return kUsage;
    }
    if (const auto it = outputs.find(key); !options.ask && it != outputs.end()) {
      Error(input + " and " + it->second + " would both be plotted to " + job.output + "; use -o or other names");
      return kUsage;
    }
    outputs[key] = input;
    if (input != "-" && !fs::is_regular_file(input, ec)) {
      Error(host::Printable(input) + (fs::exists(input, ec) ? ": not a file" : ": no such file"));
      ++tally.failed;
      continue;
    }
    if (options.skipExisting && !options.ask && job.output != "-" && fs::is_regular_file(job.output, ec)) {
      if (options.verbose)
        std::printf("%s -> %s: exists, skipped\n", host::Printable(job.input).c_str(),
                    host::Printable(job.output).c_str());
      ++tally.skipped;
      continue;
    }
    // With --ask the user chooses the file and answers whether to replace it.
    if (const int checked = options.ask ? kSuccess : CheckOutput(job.output, kPlotFormat, options.force);
        checked != kSuccess) {
      if (checked == kUsage) return kUsage;
      ++tally.failed;
      continue;
    }
    jobs.push_back(std::move(job));
  }
  const auto finished = [&] {
    std::fflush(stdout);
    Summarise(tally, options, inputs.size());
    return tally.failed == 0 ? kSuccess : kFailure;
  };
  if (jobs.empty()) return finished();

  // --ask: the save dialog on the desktop, or played from a script.
  int status = kSuccess;
  std::unique_ptr<ui::ScriptedBackend> scripted;
  if (options.ask) {
    scripted = DialogBackend(options.script, "plot --ask", &status);
    if (status != kSuccess) return status;
  }
  std::optional<ui::BackendScope> scriptScope;
  if (scripted) scriptScope.emplace(*scripted);
  const auto finishedScript = [&] {
    if (!scripted) return finished();
    if (options.report) std::fputs(scripted->GetReport().Text().c_str(), stdout);
    const int code = finished();
    if (!scripted->Failed()) return code;
    Error((options.script == "-" ? std::string("standard input") : options.script) + ": " +
          scripted->GetReport().failure);
    return kFailure;
  };

  // The page options are checked once, against the driver's paper list.
  PageSetup setup;
  try {
    plot::ModuleSession session(SessionFor(options));
    HT_Driver* driver = session.Choose(win::Utf8ToUtf16(options.module.driver));
    if (!ResolvePage(driver, options.page, &setup.kind, &setup.changes)) return kUsage;
    if (options.jobs == 1 || jobs.size() == 1) {
      for (const Job& job : jobs) {
        tally.Count(PlotOne(driver, job, options, setup, true));
      }
      return finishedScript();
    }
  } catch (const HostError& e) {
    Error(e.what());
    return kFailure;
  }
  Parallel(jobs, options, setup, tally);
  return finished();
}

}  // namespace vexplot
