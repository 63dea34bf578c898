// vexplot as a process: its standard streams, and how it stops on a signal.
//
// - Standard output that cannot be written (a full disk, a reader that went
//   away, a descriptor closed by the caller) fails the command with exit code
//   1 and a message; SIGPIPE is ignored so that a closed pipe is such an
//   error and not a silent death. A closed descriptor 0, 1 or 2 is held by
//   /dev/null opened the wrong way round, so that no file the program opens
//   takes its number and every use of it fails.
// - Ctrl-C (SIGINT), SIGTERM and SIGHUP during a plot or render: the named
//   temporary files of unfinished outputs are removed (unnamed ones go with
//   the process), workers of -j get the same signal and are waited for, and
//   the process then ends by that signal, as a shell expects (exit status
//   128 + the signal: 130, 143, 129). A signal the caller had ignored (a
//   background job of a non-interactive shell) stays ignored.
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace vexplot {

void GuardStandardStreams();
// Flushes standard output; the exit code for the command's `status`: 1 with
// a message when standard output could not be written.
int FinishStandardOutput(int status);

void StopOnSignals();
// The signal that asked the process to stop; 0 while none has.
int StopRequested();
// Ends the process by `signal`.
[[noreturn]] void StopNow(int signal);

// Room for `count` workers; before the first ForkWorker.
void ReserveWorkers(size_t count);
// fork() for a -j worker, registered so that a stop reaches it; a worker
// starts with no workers of its own. As fork: -1 (errno set), 0 in the
// worker, the worker's process id in the parent.
pid_t ForkWorker();
void WorkerEnded(pid_t pid);

}  // namespace vexplot
