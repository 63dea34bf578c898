// vexplot started as a real child process, with what its tests need of it:
// its own process group (so a signal can reach it as Ctrl-C reaches a
// terminal's job), chosen standard streams, a file system without unnamed
// temporary files on request, and a look at what it has open.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/fixtures/TempDir.h"

namespace clitest {

struct ChildOptions {
  std::vector<std::string> arguments;  // after the program's name
  std::filesystem::path folders;       // app/ and data/ in it; the working folder too
  int input = -1;                      // standard input; -1: /dev/null
  int output = -1;                     // standard output; -1: a file read back into Result::out
  bool closedOutput = false;           // standard output closed, as `>&-` leaves it
  bool unnamedFiles = true;            // false: the file system offers no O_TMPFILE
};

struct ChildResult {
  int status = 0;  // as waitpid gives it
  std::string out;
  std::string err;
  // What a shell's $? says: the exit code, or 128 + the signal that ended it.
  int ShellStatus() const { return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status); }
};

inline std::string AppendOption(const char* variable, const std::string& option) {
  const char* old = std::getenv(variable);
  return old != nullptr && *old != '\0' ? std::string(old) + ":" + option : option;
}

class Child {
 public:
  explicit Child(const ChildOptions& options) : m_folder(options.folders) {
    static int serial = 0;
    const std::string tag = std::to_string(::getpid()) + "-" + std::to_string(++serial);
    m_outFile = std::filesystem::temp_directory_path() / ("vexplot-child-out-" + tag);
    m_errFile = std::filesystem::temp_directory_path() / ("vexplot-child-err-" + tag);
    m_pid = ::fork();
    if (m_pid != 0) return;
    ::setpgid(0, 0);
    // The test runner's own dispositions and mask are not the user's.
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) ::signal(signal, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (::chdir(options.folders.c_str()) != 0) ::_exit(120);
    const int in = options.input >= 0 ? options.input : ::open("/dev/null", O_RDONLY);
    const int out = options.output >= 0 ? options.output : ::open(m_outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(m_errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(121);
    for (int fd = 3; fd < 1024; ++fd) ::close(fd);
    if (options.closedOutput) ::close(1);
    ::setenv("VEXPLOT_APP_DIR", (options.folders / "app").c_str(), 1);
    ::setenv("VEXPLOT_DATA_DIR", (options.folders / "data").c_str(), 1);
    // Sanitizer builds: no list of suppressions in what vexplot says.
    ::setenv("LSAN_OPTIONS", AppendOption("LSAN_OPTIONS", "print_suppressions=0").c_str(), 1);
    if (!options.unnamedFiles) {
      ::setenv("LD_PRELOAD", VEX_NO_UNNAMED_FILES, 1);
      // The preloaded library comes before the sanitizer's runtime.
      ::setenv("ASAN_OPTIONS", AppendOption("ASAN_OPTIONS", "verify_asan_link_order=0").c_str(), 1);
    }
    const std::string program = VEX_BINARY_DIR "/bin/vexplot";
    std::vector<char*> argv{const_cast<char*>("vexplot")};
    for (const std::string& a : options.arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(122);
  }
  ~Child() {
    // Workers that outlived their parent go with it.
    if (m_pid > 0) ::kill(-m_pid, SIGKILL);
    if (m_pid > 0 && !m_reaped) ::waitpid(m_pid, nullptr, 0);
    std::error_code ec;
    std::filesystem::remove(m_outFile, ec);
    std::filesystem::remove(m_errFile, ec);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t Pid() const { return m_pid; }

  // Waits for the child (at most `seconds`, then it is killed); with a
  // descriptor, what comes from it meanwhile (made non-blocking) is kept
  // in Result::out.
  ChildResult Wait(int reading = -1, int seconds = 300) {
    ChildResult result;
    if (reading >= 0) ::fcntl(reading, F_SETFL, ::fcntl(reading, F_GETFL) | O_NONBLOCK);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    auto drain = [&] {
      char block[65536];
      ssize_t n;
      while (reading >= 0 && (n = ::read(reading, block, sizeof block)) > 0) result.out.append(block, static_cast<size_t>(n));
    };
    for (;;) {
      drain();
      const pid_t done = ::waitpid(m_pid, &result.status, WNOHANG);
      if (done == m_pid) break;
      if (std::chrono::steady_clock::now() > deadline) ::kill(-m_pid, SIGKILL);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    m_reaped = true;
    drain();
    if (reading < 0) result.out = fixtures::ReadFile(m_outFile);
    result.err = fixtures::ReadFile(m_errFile);
    return result;
  }

 private:
  std::filesystem::path m_folder, m_outFile, m_errFile;
  pid_t m_pid = -1;
  bool m_reaped = false;
};

// The child processes of `pid` (the -j workers of a plot).
inline std::vector<pid_t> ChildrenOf(pid_t pid) {
  std::vector<pid_t> children;
  const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
    std::ifstream in(task.path() / "children");
    pid_t child = 0;
    while (in >> child) children.push_back(child);
  }
  return children;
}

// True when the process has a file of `folder` open (an output it is
// writing, named or not).
inline bool HasOpenFileIn(pid_t pid, const std::filesystem::path& folder) {
  std::error_code ec;
  const std::string prefix = std::filesystem::canonical(folder, ec).string() + "/";
  const std::filesystem::path fds = "/proc/" + std::to_string(pid) + "/fd";
  for (const auto& fd : std::filesystem::directory_iterator(fds, ec)) {
    const std::filesystem::path target = std::filesystem::read_symlink(fd.path(), ec);
    if (!ec && target.string().rfind(prefix, 0) == 0) return true;
  }
  return false;
}

// True once the process has ended (a zombie not yet waited for, or gone).
inline bool Ended(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return true;
  const size_t name = line.rfind(')');
  return name == std::string::npos || line.compare(name + 1, 3, " Z ") == 0;
}

// Waits until `count` processes among pid and its children are writing into
// `folder`; false when that does not happen within `seconds`.
inline bool WaitUntilWriting(pid_t pid, const std::filesystem::path& folder, int count, int seconds = 120) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    std::vector<pid_t> processes = ChildrenOf(pid);
    processes.push_back(pid);
    int writing = 0;
    for (pid_t p : processes) writing += HasOpenFileIn(p, folder) ? 1 : 0;
    if (writing >= count) return true;
    if (Ended(pid)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

// Waits until the process sits in a read of its standard input; false when
// that does not happen within `seconds`.
inline bool WaitUntilReadingInput(pid_t pid, int seconds = 120) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  const std::string file = "/proc/" + std::to_string(pid) + "/syscall";
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream in(file);
    std::string call, fd;
    // read(2) is system call 0 on this platform; its first argument the descriptor.
    if (in >> call >> fd && call == "0" && fd == "0x0") return true;
    if (Ended(pid)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

// The names in a folder.
inline std::set<std::string> Names(const std::filesystem::path& folder) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) names.insert(entry.path().filename().string());
  return names;
}

}  // namespace clitest
