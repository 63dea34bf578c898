#include "tools/vexplot/Process.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>

#include "host/OutputFile.h"
#include "tools/vexplot/Commands.h"

namespace vexplot {
namespace {

volatile sig_atomic_t g_stop = 0;
// The running workers, read by the signal handler: a fixed array, sized
// before the first worker starts, of process ids (0 for a free place).
std::unique_ptr<std::atomic<pid_t>[]> g_workerTable;
std::atomic<std::atomic<pid_t>*> g_workers{nullptr};
std::atomic<size_t> g_workerCount{0};

void OnStop(int signal) {
  const int saved = errno;
  if (g_stop == 0) g_stop = signal;
  host::RemoveUnfinishedOutputs();
  bool forwarded = false;
  std::atomic<pid_t>* workers = g_workers.load();
  const size_t count = g_workerCount.load();
  for (size_t i = 0; workers != nullptr && i < count; ++i) {
    const pid_t pid = workers[i].load();
    if (pid > 0 && ::kill(pid, signal) == 0) forwarded = true;
  }
  // A parent of workers stops once they have; see Parallel.
  if (!forwarded) StopNow(signal);
  errno = saved;
}

}  // namespace

void GuardStandardStreams() {
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is this one: the streams below it are open.
    const int held = ::open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
    if (held >= 0 && held != fd) ::close(held);
  }
  // A reader that went away makes a write fail (EPIPE), which is reported.
  ::signal(SIGPIPE, SIG_IGN);
}

int FinishStandardOutput(int status) {
  std::cout.flush();
  const bool failedBefore = std::ferror(stdout) != 0 || std::cout.fail();
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  if (flushed && !failedBefore) return status;
  int error = flushed ? 0 : errno;
  // An earlier write failed and its reason is gone; the output is lost
  // already, and one more byte finds the reason.
  if (error == 0 && ::write(STDOUT_FILENO, "\n", 1) < 0) error = errno;
  Error(std::string("cannot write standard output") + (error != 0 ? ": " + std::string(std::strerror(error)) : ""));
  return status == kSuccess ? kFailure : status;
}

void StopOnSignals() {
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction old {};
    if (::sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = OnStop;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a parent waiting for its workers hears of the stop.
    action.sa_flags = 0;
    ::sigaction(signal, &action, nullptr);
  }
}

int StopRequested() { return g_stop; }

void StopNow(int signal) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal, &action, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(signal);
  ::_exit(128 + signal);  // not reached: the signal ends the process
}

void ReserveWorkers(size_t count) {
  if (g_workers.load() != nullptr) return;
  g_workerTable = std::make_unique<std::atomic<pid_t>[]>(count);
  for (size_t i = 0; i < count; ++i) g_workerTable[i].store(0);
  g_workerCount.store(count);
  g_workers.store(g_workerTable.get());
}

pid_t ForkWorker() {
  // Held back until the worker is in the table, so a stop reaches it.
  host::DeferredSignals held;
  const pid_t pid = ::fork();
  if (pid == 0) {
    g_workerCount.store(0);
    g_workers.store(nullptr);
    return 0;
  }
  if (pid > 0) {
    std::atomic<pid_t>* workers = g_workers.load();
    for (size_t i = 0; workers != nullptr && i < g_workerCount.load(); ++i) {
      pid_t free = 0;
      if (workers[i].compare_exchange_strong(free, pid)) break;
    }
  }
  return pid;
}

void WorkerEnded(pid_t pid) {
  std::atomic<pid_t>* workers = g_workers.load();
  for (size_t i = 0; workers != nullptr && i < g_workerCount.load(); ++i) {
    pid_t expected = pid;
    if (workers[i].compare_exchange_strong(expected, 0)) return;
  }
}

}  // namespace vexplot
