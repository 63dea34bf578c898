// Where a plot goes, tried with a real vexplot: pipelines (standard input
// and output), names of formats it cannot write, standard output that is
// full or closed, FIFOs and devices as targets, a folder, a name that
// another plot takes while this one is made, and names as long as the file
// system allows. Each on a file system with unnamed temporary files and,
// where it matters, on one without.
#include <gtest/gtest.h>
#include <sys/sysmacros.h>

#include <string>
#include <vector>

#include "tests/fixtures/Ghostscript.h"
#include "tools/vexplot/tests/ChildProcess.h"
#include "tools/vexplot/tests/Drawings.h"

namespace {

namespace fs = std::filesystem;
using clitest::Child;
using clitest::ChildOptions;
using clitest::ChildResult;

bool Has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

// The plot without its %%Title line, which names the output as given.
std::string WithoutTitle(const std::string& page) {
  const size_t at = page.find("%%Title: ");
  if (at == std::string::npos) return page;
  return page.substr(0, at) + page.substr(page.find('\n', at) + 1);
}

bool CompletePlot(const std::string& page) {
  return page.rfind("%!PS-Adobe", 0) == 0 && page.size() > 7 && page.compare(page.size() - 7, 7, "%%EOF\r\n") == 0;
}

// No hidden (temporary) file in the folder.
std::vector<std::string> HiddenFiles(const fs::path& folder) {
  std::vector<std::string> hidden;
  for (const std::string& name : clitest::Names(folder))
    if (name[0] == '.') hidden.push_back(name);
  return hidden;
}

class Pipe {
 public:
  Pipe() {
    if (::pipe(m_ends) != 0) m_ends[0] = m_ends[1] = -1;
  }
  ~Pipe() {
    CloseRead();
    CloseWrite();
  }
  int Read() const { return m_ends[0]; }
  int Write() const { return m_ends[1]; }
  void CloseRead() { Close(0); }
  void CloseWrite() { Close(1); }
  // Writes all of `text` (it must fit the pipe's buffer) and closes the end.
  void Send(const std::string& text) {
    EXPECT_EQ(::write(m_ends[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    CloseWrite();
  }

 private:
  void Close(int end) {
    if (m_ends[end] >= 0) ::close(m_ends[end]);
    m_ends[end] = -1;
  }
  int m_ends[2];
};

// Runs vexplot in dir with these arguments and streams, to its end.
ChildResult Vexplot(const fixtures::TempDir& dir, std::vector<std::string> arguments, int input = -1, int output = -1,
                int reading = -1, bool unnamed = true) {
  ChildOptions options;
  options.folders = dir.Path();
  options.arguments = std::move(arguments);
  options.input = input;
  options.output = output;
  options.unnamedFiles = unnamed;
  Child child(options);
  return child.Wait(reading);
}

TEST(Pipelines, StandardInputAndStandardOutput) {
  fixtures::TempDir dir;
  const std::string sample = clitest::SampleDrawing();
  dir.Write("plan.emf", sample);
  ASSERT_EQ(Vexplot(dir, {"plot", "-q", "plan.emf", "-o", "file.eps"}).ShellStatus(), 0);
  ASSERT_EQ(Vexplot(dir, {"render", "plan.emf", "-o", "file.png"}).ShellStatus(), 0);
  const std::string page = WithoutTitle(dir.Read("file.eps"));
  ASSERT_TRUE(CompletePlot(page));

  {  // From standard input to a file.
    Pipe in;
    in.Send(sample);
    const ChildResult run = Vexplot(dir, {"plot", "-q", "-", "-o", "in.eps"}, in.Read());
    EXPECT_EQ(run.ShellStatus(), 0) << run.err;
    EXPECT_EQ(WithoutTitle(dir.Read("in.eps")), page);
  }
  {  // From a file and from standard input to standard output.
    for (const bool fromInput : {false, true}) {
      Pipe in, out;
      in.Send(sample);
      const ChildResult run =
          Vexplot(dir, {"plot", "-q", fromInput ? "-" : "plan.emf", "-o", "-"}, in.Read(), out.Write(), out.Read());
      EXPECT_EQ(run.ShellStatus(), 0) << run.err;
      EXPECT_EQ(WithoutTitle(run.out), page) << "from standard input: " << fromInput;
      EXPECT_TRUE(fixtures::GsReadsCleanly(run.out));
    }
  }
  {  // The picture of render, too.
    Pipe in, out;
    in.Send(sample);
    const ChildResult run = Vexplot(dir, {"render", "-", "-o", "-"}, in.Read(), out.Write(), out.Read());
    EXPECT_EQ(run.ShellStatus(), 0) << run.err;
    EXPECT_EQ(run.out, dir.Read("file.png"));
  }
  {  // A damaged drawing: said, and nothing written.
    Pipe in, out;
    in.Send("no metafile at all");
    const ChildResult run = Vexplot(dir, {"plot", "-q", "-", "-o", "-"}, in.Read(), out.Write(), out.Read());
    EXPECT_EQ(run.ShellStatus(), 1);
    EXPECT_TRUE(Has(run.err, "standard input: not an enhanced metafile")) << run.err;
    EXPECT_EQ(run.out, "") << "half a plot reached the reader";
  }
  // Standard input has no name to put a plot beside.
  const ChildResult run = Vexplot(dir, {"plot", "-"});
  EXPECT_EQ(run.ShellStatus(), 2);
  EXPECT_TRUE(Has(run.err, "give the plot file with -o")) << run.err;
}

TEST(Pipelines, AFileNamedDashIsDotSlashDash) {
  fixtures::TempDir dir;
  dir.Write("-", clitest::SampleDrawing());
  ChildResult run = Vexplot(dir, {"plot", "-q", "./-"});
  EXPECT_EQ(run.ShellStatus(), 0) << run.err;
  EXPECT_TRUE(CompletePlot(dir.Read("-.eps")));
  fs::rename(dir.Path() / "-", dir.Path() / "plan.emf");
  run = Vexplot(dir, {"plot", "-q", "plan.emf", "-o", "./-"});
  EXPECT_EQ(run.ShellStatus(), 0) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(fs::is_regular_file(dir.Path() / "-"));
  EXPECT_TRUE(CompletePlot(dir.Read("-")));
}

TEST(Pipelines, FormatsTheCommandCannotWriteAreRefused) {
  fixtures::TempDir dir;
  dir.Write("plan.emf", clitest::SampleDrawing());
  struct Case {
    std::vector<std::string> arguments;
    int status;
    const char* said;
  };
  const Case cases[] = {
      {{"plot", "plan.emf", "-o", "x.pdf"}, 2, "x.pdf: plot writes Encapsulated PostScript only (.eps, .epsf or .ps)"},
      {{"plot", "plan.emf", "-o", "x.PNG"}, 2, "x.PNG: plot writes Encapsulated PostScript only"},
      {{"render", "plan.emf", "-o", "x.svg"}, 2, "x.svg: render writes PNG pictures only (.png)"},
      {{"render", "plan.emf", "-o", "x.eps"}, 2, "x.eps: render writes PNG pictures only"},
      {{"plot", "-q", "plan.emf", "-o", "x.EPSF"}, 0, ""},
      {{"plot", "-q", "plan.emf", "-o", "x.ps"}, 0, ""},
      {{"plot", "-q", "plan.emf", "-o", "x"}, 0, ""},
  };
  for (const Case& c : cases) {
    const std::string output = c.arguments.back();
    SCOPED_TRACE(c.arguments[0] + " -o " + output);
    const ChildResult run = Vexplot(dir, c.arguments);
    EXPECT_EQ(run.ShellStatus(), c.status) << run.err;
    EXPECT_TRUE(Has(run.err, c.said)) << run.err;
    EXPECT_EQ(fs::exists(dir.Path() / output), c.status == 0);
  }
}

TEST(Pipelines, AFullOrClosedStandardOutputFails) {
  fixtures::TempDir dir;
  dir.Write("plan.emf", clitest::SampleDrawing());
  const std::vector<std::vector<std::string>> commands = {
      {"plot", "-q", "plan.emf", "-o", "-"},
      {"render", "plan.emf", "-o", "-"},
      {"papers", "list"},
      {"drivers"},
      {"--help"},
  };
  enum class Where { kFull, kClosedPipe, kClosed };
  for (const Where where : {Where::kFull, Where::kClosedPipe, Where::kClosed}) {
    for (const auto& arguments : commands) {
      SCOPED_TRACE(arguments[0] + (where == Where::kFull ? " > /dev/full" : where == Where::kClosed ? " >&-" : " | (closed)"));
      ChildOptions options;
      options.folders = dir.Path();
      options.arguments = arguments;
      Pipe pipe;
      pipe.CloseRead();
      const int full = ::open("/dev/full", O_WRONLY);
      options.output = where == Where::kFull ? full : where == Where::kClosedPipe ? pipe.Write() : -1;
      options.closedOutput = where == Where::kClosed;
      Child child(options);
      const ChildResult run = child.Wait();
      ::close(full);
      EXPECT_EQ(run.ShellStatus(), 1) << run.err;
      EXPECT_TRUE(Has(run.err, "vexplot: cannot write standard output")) << run.err;
    }
  }
}

TEST(Targets, StreamsAreWrittenIntoAndNeverReplaced) {
  fixtures::TempDir dir;
  dir.Write("plan.emf", clitest::SampleDrawing());
  const fs::path fifo = dir.Path() / "plot.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const bool force : {false, true}) {
    SCOPED_TRACE(force ? "FIFO, --force" : "FIFO");
    // Open for reading first (without waiting for a writer), as a reader
    // waiting at the other end would be.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    std::vector<std::string> arguments = {"plot", "-q", "plan.emf", "-o", "plot.fifo"};
    if (force) arguments.push_back("--force");
    const ChildResult run = Vexplot(dir, arguments, -1, -1, reader);
    ::close(reader);
    EXPECT_EQ(run.ShellStatus(), 0) << run.err;
    EXPECT_TRUE(CompletePlot(run.out)) << run.out.size() << " bytes came through";
    EXPECT_EQ(fs::status(fifo).type(), fs::file_type::fifo);
  }
  {
    SCOPED_TRACE("/dev/stdout, a pipe");
    Pipe out;
    const ChildResult run = Vexplot(dir, {"plot", "-q", "plan.emf", "-o", "/dev/stdout"}, -1, out.Write(), out.Read());
    EXPECT_EQ(run.ShellStatus(), 0) << run.err;
    EXPECT_TRUE(CompletePlot(run.out));
  }
  {
    SCOPED_TRACE("/dev/stdout, a file the shell made (vexplot ... -o /dev/stdout > shell.eps)");
    const int file = ::open((dir.Path() / "shell.eps").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const ChildResult run = Vexplot(dir, {"plot", "-q", "plan.emf", "-o", "/dev/stdout"}, -1, file);
    ::close(file);
    EXPECT_EQ(run.ShellStatus(), 0) << run.err;
    EXPECT_TRUE(CompletePlot(dir.Read("shell.eps")));
  }
  {
    SCOPED_TRACE("/dev/null");
    struct stat before {}, after {};
    ASSERT_EQ(::stat("/dev/null", &before), 0);
    const ChildResult run = Vexplot(dir, {"plot", "-q", "plan.emf", "-o", "/dev/null"});
    EXPECT_EQ(run.ShellStatus(), 0) << run.err;
    ASSERT_EQ(::stat("/dev/null", &after), 0);
    EXPECT_TRUE(S_ISCHR(after.st_mode));
    EXPECT_EQ(after.st_rdev, before.st_rdev);
  }
  {
    // With --force as well; on a private copy of /dev/null, so that a
    // vexplot that replaced it would not break the machine's.
    SCOPED_TRACE("a copy of /dev/null, --force");
    const fs::path node = dir.Path() / "null";
    const bool made = ::mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    const int usable = made ? ::open(node.c_str(), O_WRONLY) : -1;
    if (usable < 0) {
      std::printf("no device node could be made here; skipped\n");
    } else {
      ::close(usable);
      const ChildResult run = Vexplot(dir, {"plot", "-q", "--force", "plan.emf", "-o", "null"});
      EXPECT_EQ(run.ShellStatus(), 0) << run.err;
      EXPECT_EQ(fs::status(node).type(), fs::file_type::character);
    }
  }
}

TEST(Targets, AFolderIsRefused) {
  fixtures::TempDir dir;
  dir.Write("plan.emf", clitest::SampleDrawing());
  fs::create_directories(dir.Path() / "out.eps");
  fs::create_directories(dir.Path() / "out.png");
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"plot", "plan.emf", "-o", "out.eps"}, {"plot", "--force", "plan.emf", "-o", "out.eps"},
        {"render", "--force", "plan.emf", "-o", "out.png"}}) {
    const ChildResult run = Vexplot(dir, arguments);
    EXPECT_EQ(run.ShellStatus(), 1) << run.err;
    EXPECT_TRUE(Has(run.err, " is a folder")) << run.err;
  }
  EXPECT_TRUE(fs::is_empty(dir.Path() / "out.eps"));
  EXPECT_TRUE(fs::is_empty(dir.Path() / "out.png"));
}

// A plot whose name another plot takes while it is made: the deterministic
// order. The first plot reads its drawing from a pipe; once it waits there
// (past its check that the name is free), a second plot to the same name
// runs to its end; then the first gets its drawing.
TEST(NoReplace, ANameTakenWhileThePlotIsMadeIsKept) {
  for (const bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed temporary files" : "no unnamed temporary files");
    fixtures::TempDir dir;
    const std::string sample = clitest::SampleDrawing();
    dir.Write("plan.emf", sample);
    Pipe in;
    ChildOptions options;
    options.folders = dir.Path();
    options.arguments = {"plot", "-q", "-", "-o", "out.eps"};
    options.input = in.Read();
    options.unnamedFiles = unnamed;
    Child first(options);
    ASSERT_TRUE(clitest::WaitUntilReadingInput(first.Pid()));
    const ChildResult second = Vexplot(dir, {"plot", "-q", "--background", "#FF8000", "plan.emf", "-o", "out.eps"},
                                   -1, -1, -1, unnamed);
    ASSERT_EQ(second.ShellStatus(), 0) << second.err;
    const std::string theirs = dir.Read("out.eps");
    in.Send(sample);
    const ChildResult run = first.Wait();
    EXPECT_EQ(run.ShellStatus(), 1) << "both plots reported success";
    EXPECT_TRUE(Has(run.err, "out.eps appeared while this was being written; it is kept")) << run.err;
    EXPECT_EQ(dir.Read("out.eps"), theirs);
    EXPECT_EQ(HiddenFiles(dir.Path()), std::vector<std::string>{});
  }
}

// Truly concurrent plots to one new name: one wins, the others say so.
TEST(NoReplace, ConcurrentPlotsToOneNewName) {
  constexpr int kPlots = 4;
  for (const bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed temporary files" : "no unnamed temporary files");
    fixtures::TempDir dir;
    dir.Write("plan.emf", clitest::SlowDrawing(3));
    std::vector<std::unique_ptr<Child>> plots;
    for (int i = 0; i < kPlots; ++i) {
      ChildOptions options;
      options.folders = dir.Path();
      options.arguments = {"plot", "-q", "--dpi", "600", "plan.emf", "-o", "out.eps"};
      options.unnamedFiles = unnamed;
      plots.push_back(std::make_unique<Child>(options));
    }
    int succeeded = 0;
    for (auto& plot : plots) {
      const ChildResult run = plot->Wait();
      if (run.ShellStatus() == 0) {
        ++succeeded;
        continue;
      }
      EXPECT_EQ(run.ShellStatus(), 1) << run.err;
      EXPECT_TRUE(Has(run.err, "out.eps appeared while this was being written; it is kept") ||
                  Has(run.err, "out.eps exists and is kept"))
          << run.err;
    }
    EXPECT_EQ(succeeded, 1) << "without --force, one plot may make out.eps";
    EXPECT_TRUE(CompletePlot(dir.Read("out.eps")));
    EXPECT_EQ(HiddenFiles(dir.Path()), std::vector<std::string>{});
  }
}

TEST(LongNames, AsLongAsTheFileSystemTakes) {
  const std::string longest = std::string(251, 'n') + ".eps";  // 255 bytes
  for (const bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed temporary files" : "no unnamed temporary files");
    fixtures::TempDir dir;
    dir.Write("plan.emf", clitest::SampleDrawing());
    ChildResult run = Vexplot(dir, {"plot", "-q", "plan.emf", "-o", longest}, -1, -1, -1, unnamed);
    EXPECT_EQ(run.ShellStatus(), 0) << run.err;
    EXPECT_TRUE(CompletePlot(dir.Read(longest)));
    dir.Write(longest, "old");
    run = Vexplot(dir, {"plot", "-q", "--force", "plan.emf", "-o", longest}, -1, -1, -1, unnamed);
    EXPECT_EQ(run.ShellStatus(), 0) << run.err;
    EXPECT_TRUE(CompletePlot(dir.Read(longest))) << "replaced";
    EXPECT_EQ(HiddenFiles(dir.Path()), std::vector<std::string>{});
    // One byte more is said before anything is plotted.
    run = Vexplot(dir, {"plot", "-q", "plan.emf", "-o", "n" + longest}, -1, -1, -1, unnamed);
    EXPECT_EQ(run.ShellStatus(), 1);
    EXPECT_TRUE(Has(run.err, "its name has 256 bytes, more than the 255 the file system takes")) << run.err;
  }
}

}  // namespace
