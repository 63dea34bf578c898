// The output-file callback: which name the page goes to, when the stream is
// opened, and what a failure leaves behind.
#include <gtest/gtest.h>

#include <string>

#include "driver/EPSDriver.h"
#include "platform/ui/Scripted.h"
#include "platform/ui/Window.h"
#include "platform/win/Profile.h"
#include "platform/win/WideText.h"
#include "postscript/Callbacks.h"
#include "postscript/OutputContext.h"
#include "postscript/OutputFile.h"
#include "tests/fixtures/DeviceFixture.h"

namespace {

int32_t StartOutput(fixtures::DeviceFixture& f, const char16_t* outputName, const char16_t* documentName,
                    HostStream* stream) {
  HostDocument document{0, documentName, outputName};
  return f.Call<callback::StartOutput>(callback::kStartOutput, &document, stream);
}

TEST(OutputName, NamesFromTheHostGetTheirExtension) {
  struct Case {
    const char16_t* name;
    const char16_t* path;
  };
  const Case cases[] = {
      {u"C:\\out\\plan", u"C:\\out\\plan.eps"},
      {u"C:\\out\\plan.EPS", u"C:\\out\\plan.EPS"},
      {u"C:\\out\\plan.ps", u"C:\\out\\plan.ps.eps"},
      {u"ab", u"ab.eps"},
      {u"x.Eps", u"x.Eps"},
      {u".eps", u".eps"},
      {u"eps", u"eps.eps"},
      {u"FILE:x", u"FILE:x.eps"},    // only the whole "FILE:" asks the user
      {u"FILE", u"FILE.eps"},
      {u"C:\\out.eps\\plan", u"C:\\out.eps\\plan.eps"},
  };
  for (const Case& c : cases) {
    fixtures::DeviceFixture f;
    f.device.outputName = u"C:\\device\\own";
    ASSERT_EQ(StartOutput(f, c.name, u"C:\\dwg\\site.dwg", &f.stream), 1) << win::Utf16ToUtf8(c.name);
    EXPECT_EQ(f.Context().outputPath, c.path) << win::Utf16ToUtf8(c.name);
    EXPECT_EQ(f.stream.OpenCalls(), 1);
    EXPECT_EQ(f.stream.OpenedFile(), c.path);
    EXPECT_EQ(f.stream.OpenedDocument(), u"C:\\dwg\\site.dwg");
    EXPECT_EQ(f.Context().drawingName, u"C:\\dwg\\site.dwg");
    EXPECT_EQ(f.device.outputFlag, 1);
    // The page has started: header and prolog are there before any primitive.
    auto lines = f.stream.Lines();
    ASSERT_GT(lines.size(), 80u);
    EXPECT_EQ(lines[0], "%!PS-Adobe-2.0 EPSF-1.2");
    EXPECT_EQ(lines[4], "%%Title: " + win::Utf16ToUtf8(c.path));
    EXPECT_EQ(lines.back(), "16.44 50.46 A");
  }
}

TEST(OutputName, NoNameTakesTheDevicesOwnUnchanged) {
  struct Case {
    const char16_t* name;
    const char16_t* deviceName;
    const char16_t* path;
  };
  const Case cases[] = {
      {nullptr, u"C:\\device\\own", u"C:\\device\\own"},
      {u"", u"C:\\device\\own", u"C:\\device\\own"},
      {u"", u"plot.ps", u"plot.ps"},
      {nullptr, nullptr, u""},
  };
  for (const Case& c : cases) {
    fixtures::DeviceFixture f;
    f.device.outputName = c.deviceName;
    ASSERT_EQ(StartOutput(f, c.name, nullptr, &f.stream), 1);
    EXPECT_EQ(f.Context().outputPath, c.path);
    EXPECT_EQ(f.stream.OpenedFile(), c.path);
    EXPECT_EQ(f.Context().drawingName, u"");
    EXPECT_EQ(f.stream.OpenedDocument(), u"");
  }
}

TEST(OutputName, NullDocumentRecordMeansNoNames) {
  fixtures::DeviceFixture f;
  f.device.outputName = u"own.eps";
  ASSERT_EQ(f.Call<callback::StartOutput>(callback::kStartOutput, nullptr, &f.stream), 1);
  EXPECT_EQ(f.Context().outputPath, u"own.eps");
}

TEST(DefaultName, FromTheDocumentName) {
  struct Case {
    std::u16string document;
    std::u16string name;
  };
  const Case cases[] = {
      {u"C:\\dwg\\site.plan.dwg", u"site.plan.eps"},
      {u"site.dwg", u"site.eps"},
      {u"notes", u"Drawing1.eps"},  // no "." leaves nothing
      {u"C:\\dwg\\", u"Drawing1.eps"},
      {u"", u"Drawing1.eps"},
      {u".dwg", u"Drawing1.eps"},
      {u"C:\\my.dwgs\\plan", u"Drawing1.eps"},  // the "." before the last backslash does not count
      {u"/home/u/site.dwg", u"/home/u/site.eps"},  // only the backslash separates folders
      {u"C:\\dwg\\Zeichnung \u00e4.dwg", u"Zeichnung \u00e4.eps"},
  };
  for (const Case& c : cases) EXPECT_EQ(DefaultPlotFileName(c.document), c.name);
}

TEST(StartOutput, FailureTable) {
  // No stream given: slot 7 finds none, the output flag stays 0.
  {
    fixtures::DeviceFixture f;
    f.Context().stream = &f.stream;
    EXPECT_EQ(StartOutput(f, u"a", u"doc", nullptr), 0);
    EXPECT_EQ(f.Context().stream, nullptr);  // replaced whatever follows
    EXPECT_EQ(f.device.outputFlag, 0);
    EXPECT_EQ(f.Call<callback::OpenStream>(callback::kOpenStream), nullptr);
  }
  // The stream's open fails: nothing written, flag unchanged, page not started.
  {
    fixtures::DeviceFixture f;
    f.stream.SetOpenResult(0);
    EXPECT_EQ(StartOutput(f, u"a", u"doc", &f.stream), 0);
    EXPECT_EQ(f.stream.OpenCalls(), 1);
    EXPECT_EQ(f.device.outputFlag, 0);
    EXPECT_TRUE(f.stream.Pieces().empty());
    EXPECT_EQ(f.Context().stream, &f.stream);
    EXPECT_EQ(f.Context().outputPath, u"a.eps");
    EXPECT_EQ(f.Context().drawingName, u"doc");
  }
  // The page start fails (the driver's attached device has no stream): the
  // output has still started, and the callback says so.
  {
    fixtures::DeviceFixture f;
    HostDevice other{};
    OutputContext otherContext;
    other.context = &otherContext;
    other.outputFlag = 1;
    other.driver = &f.Driver();
    f.Driver().m_device = &other;
    EXPECT_EQ(StartOutput(f, u"a", u"doc", &f.stream), 1);
    EXPECT_EQ(f.device.outputFlag, 1);
    EXPECT_TRUE(f.stream.Pieces().empty());
    f.Driver().m_device = &f.device;
  }
  // No output context: nothing can be named.
  {
    fixtures::DeviceFixture f;
    ASSERT_EQ(f.Call<callback::Context>(callback::kDestroyContext), 1);
    EXPECT_EQ(StartOutput(f, u"a", u"doc", &f.stream), 0);
    EXPECT_EQ(f.stream.OpenCalls(), 0);
    EXPECT_EQ(f.Call<callback::OpenStream>(callback::kOpenStream), nullptr);
  }
}

TEST(OpenStream, OpensOnTheContextsNames) {
  fixtures::DeviceFixture f;
  f.Context().outputPath = u"C:\\out\\x.eps";
  f.Context().drawingName = u"x.dwg";
  EXPECT_EQ(f.Call<callback::OpenStream>(callback::kOpenStream), nullptr);  // no stream yet
  f.Context().stream = &f.stream;
  EXPECT_EQ(f.Call<callback::OpenStream>(callback::kOpenStream), &f.stream);
  EXPECT_EQ(f.stream.OpenedFile(), u"C:\\out\\x.eps");
  EXPECT_EQ(f.stream.OpenedDocument(), u"x.dwg");
  f.stream.SetOpenResult(0);
  EXPECT_EQ(f.Call<callback::OpenStream>(callback::kOpenStream), nullptr);
}

TEST(StartOutput, WholePlotFromRequestToFinishedPage) {
  fixtures::DeviceFixture f;
  ASSERT_EQ(StartOutput(f, u"C:\\out\\plan", u"plan.dwg", &f.stream), 1);
  ASSERT_EQ(f.EndPage(), 1);
  EXPECT_EQ(f.stream.EndPageCalls(), 1);
  EXPECT_EQ(f.stream.Lines().back(), "%%EOF");
  EXPECT_EQ(f.stream.BareLineEnds(), 0);
}

// --- The user chooses the file ("FILE:") -----------------------------------

constexpr UINT kConfirmation = 4012;
constexpr int kDontWarn = 4013;

// What the settings file of the application folder holds under EPSBase.
std::u16string StoredChoice(fixtures::DeviceFixture& f) {
  char16_t buffer[32] = {};
  std::u16string ini = f.Dir().Wide("eps.ini");
  GetPrivateProfileStringW(u"EPSBase", u"EPSSaveNotHint", u"(none)", buffer, 32, ini.c_str());
  return buffer;
}

const ui::ReportEvent* Opened(const ui::Report& report, UINT templateId) {
  for (const auto& event : report.events)
    if (event.kind == ui::ReportEvent::Kind::Opened && event.view && event.view->templateId == templateId)
      return &event;
  return nullptr;
}

int Confirmations(const ui::Report& report) {
  int n = 0;
  for (const auto& event : report.events)
    if (event.kind == ui::ReportEvent::Kind::Opened && event.view && event.view->templateId == kConfirmation) ++n;
  return n;
}

TEST(SaveDialog, AsksWithTheProposedNameAndTheFilter) {
  for (const char16_t* request : {u"FILE:", u"file:", u"File:"}) {
    fixtures::DeviceFixture f;
    auto owner = reinterpret_cast<HWND>(0x5150);
    ASSERT_EQ(f.Call<callback::OwnerWindow>(callback::kSetOwnerWindow, owner), 1);
    std::u16string chosen = f.Dir().Wide("new.eps");
    ui::ScriptedBackend user(ui::Script().AnswerFile(chosen));
    ui::BackendScope scope(user);
    ASSERT_EQ(StartOutput(f, request, u"C:\\dwg\\site.plan.dwg", &f.stream), 1) << user.GetReport().Text();
    EXPECT_FALSE(user.Failed()) << user.GetReport().Text();
    const ui::ReportEvent* file = user.GetReport().LastFileDialog();
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(file->file);
    const ui::FileDialogRequest& r = *file->file;
    EXPECT_TRUE(r.save);
    EXPECT_EQ(r.owner, owner);
    EXPECT_EQ(r.fileName, u"site.plan.eps");
    EXPECT_EQ(r.defaultExtension, u"*.eps");
    EXPECT_EQ(r.flags, OFN_HIDEREADONLY);  // the dialog itself does not ask about overwriting
    EXPECT_EQ(r.title, u"");
    EXPECT_EQ(r.initialFolder, u"");
    ASSERT_EQ(r.filters.size(), 3u);
    EXPECT_EQ(r.filters[0].description, u"*.eps");
    EXPECT_EQ(r.filters[0].pattern, u"*.eps");
    EXPECT_EQ(r.filters[1].description, u"*.ps");
    EXPECT_EQ(r.filters[1].pattern, u"*.ps");
    EXPECT_EQ(r.filters[2].description, u"*.*");
    EXPECT_EQ(r.filters[2].pattern, u"*.*");
    // A new file: no question, the path as the dialog gave it.
    EXPECT_EQ(Confirmations(user.GetReport()), 0);
    EXPECT_EQ(f.Context().outputPath, chosen);
    EXPECT_EQ(f.stream.OpenedFile(), chosen);
    EXPECT_EQ(f.Context().drawingName, u"C:\\dwg\\site.plan.dwg");
    EXPECT_EQ(f.device.outputFlag, 1);
    EXPECT_EQ(f.stream.Lines()[0], "%!PS-Adobe-2.0 EPSF-1.2");
    EXPECT_EQ(StoredChoice(f), u"(none)");
  }
}

TEST(SaveDialog, WithoutAnOwnerTheDesktopIsTheParent) {
  fixtures::DeviceFixture f;
  ui::ScriptedBackend user(ui::Script().CancelFile());
  ui::BackendScope scope(user);
  EXPECT_EQ(StartOutput(f, u"FILE:", nullptr, &f.stream), 0);
  const ui::ReportEvent* file = user.GetReport().LastFileDialog();
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->file->owner, GetDesktopWindow());
  EXPECT_EQ(file->file->fileName, u"Drawing1.eps");
}

TEST(SaveDialog, CancelLeavesFileRequestAndTouchesNothing) {
  fixtures::DeviceFixture f;
  f.Context().drawingName = u"earlier";
  ui::ScriptedBackend user(ui::Script().CancelFile());
  ui::BackendScope scope(user);
  EXPECT_EQ(StartOutput(f, u"FILE:", u"plan.dwg", &f.stream), 0);
  EXPECT_EQ(f.Context().stream, &f.stream);
  EXPECT_EQ(f.Context().outputPath, u"FILE:");
  EXPECT_EQ(f.Context().drawingName, u"earlier");
  EXPECT_EQ(f.stream.OpenCalls(), 0);
  EXPECT_EQ(f.device.outputFlag, 0);
  EXPECT_TRUE(f.stream.Pieces().empty());
}

TEST(SaveDialog, TakesThePathExactlyAsTheDialogReturnsIt) {
  struct Case {
    std::string typed;
    std::string path;  // relative to the fixture's folder
  };
  // The dialog completes a name without extension with its default one;
  // the driver adds nothing of its own.
  const Case cases[] = {{"plan.ps", "plan.ps"}, {"plan", "plan.eps"}, {"plan.EPS", "plan.EPS"}};
  for (const Case& c : cases) {
    fixtures::DeviceFixture f;
    ui::ScriptedBackend user(ui::Script().AnswerFile(f.Dir().Wide(c.typed)));
    ui::BackendScope scope(user);
    ASSERT_EQ(StartOutput(f, u"FILE:", nullptr, &f.stream), 1) << user.GetReport().Text();
    EXPECT_EQ(f.Context().outputPath, f.Dir().Wide(c.path)) << c.typed;
  }
}

TEST(Confirmation, ShownNearThePointerWithTheBoxCleared) {
  fixtures::DeviceFixture f;
  f.Dir().Write("old.eps", "old");
  ui::ScriptedBackend user(ui::Script().AnswerFile(f.Dir().Wide("old.eps")).Close());
  user.SetCursorPos({500, 400});
  ui::BackendScope scope(user);
  EXPECT_EQ(StartOutput(f, u"FILE:", u"plan.dwg", &f.stream), 0) << user.GetReport().Text();
  const ui::ReportEvent* opened = Opened(user.GetReport(), kConfirmation);
  ASSERT_NE(opened, nullptr) << user.GetReport().Text();
  const ui::DialogView& view = *opened->view;
  EXPECT_EQ(view.caption, u"Plot File Exists");
  EXPECT_EQ(view.placement.left, 400);
  EXPECT_EQ(view.placement.top, 300);
  const ui::ControlView* box = view.Find(kDontWarn);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->check, BST_UNCHECKED);
  EXPECT_EQ(box->text, u"Don't warn me before overwriting plot files.");
  // Cancelled: the chosen path stays, nothing else moves.
  EXPECT_EQ(f.Context().outputPath, f.Dir().Wide("old.eps"));
  EXPECT_EQ(f.stream.OpenCalls(), 0);
  EXPECT_EQ(f.device.outputFlag, 0);
  EXPECT_EQ(f.Driver().m_saveNotHint, 0);
  EXPECT_EQ(StoredChoice(f), u"(none)");
  EXPECT_EQ(f.Dir().Read("old.eps"), "old");
}

TEST(Confirmation, NoQuestionWhileTheDriverSaysNotToWarn) {
  fixtures::DeviceOptions options;
  options.saveNotHint = 1;
  fixtures::DeviceFixture f(options);
  ASSERT_EQ(f.Driver().m_saveNotHint, 1);
  f.Dir().Write("old.eps", "old");
  ui::ScriptedBackend user(ui::Script().AnswerFile(f.Dir().Wide("old.eps")));
  ui::BackendScope scope(user);
  EXPECT_EQ(StartOutput(f, u"FILE:", nullptr, &f.stream), 1) << user.GetReport().Text();
  EXPECT_EQ(Confirmations(user.GetReport()), 0);
  EXPECT_EQ(f.stream.OpenedFile(), f.Dir().Wide("old.eps"));
}

// OK with the box checked stores "1" and the driver asks no more; OK with
// it cleared stores "0" and the next choice asks again.
TEST(Confirmation, OkStoresTheChoiceAndLaterChoicesFollowIt) {
  struct Case {
    bool check;
    const char16_t* stored;
    int saveNotHint;
    int confirmationsOnSecondChoice;
  };
  for (const Case& c : {Case{true, u"1", 1, 0}, Case{false, u"0", 0, 1}}) {
    fixtures::DeviceFixture f;
    f.Dir().Write("old.eps", "old");
    ui::Script script;
    script.AnswerFile(f.Dir().Wide("old.eps"));
    if (c.check) script.Check(kDontWarn);
    script.Enter();
    ui::ScriptedBackend user(std::move(script));
    ui::BackendScope scope(user);
    ASSERT_EQ(StartOutput(f, u"FILE:", nullptr, &f.stream), 1) << user.GetReport().Text();
    EXPECT_EQ(Confirmations(user.GetReport()), 1);
    EXPECT_EQ(f.Driver().m_saveNotHint, c.saveNotHint);
    EXPECT_EQ(StoredChoice(f), c.stored);
    // Only EPSBase is written; the driver's own section keeps its value.
    char16_t own[8] = {};
    std::u16string ini = f.Dir().Wide("eps.ini");
    GetPrivateProfileStringW(u"EPS", u"EPSSaveNotHint", u"", own, 8, ini.c_str());
    EXPECT_EQ(std::u16string(own), u"0");
    EXPECT_EQ(f.stream.OpenedFile(), f.Dir().Wide("old.eps"));

    // A second plot in the same driver, onto the same existing file.
    ui::Script again;
    again.AnswerFile(f.Dir().Wide("old.eps"));
    if (c.confirmationsOnSecondChoice > 0) again.Enter();
    user.Append(std::move(again));
    ASSERT_EQ(StartOutput(f, u"FILE:", nullptr, &f.stream), 1) << user.GetReport().Text();
    EXPECT_EQ(Confirmations(user.GetReport()), 1 + c.confirmationsOnSecondChoice);
    EXPECT_EQ(user.ActionsLeft(), 0u);
    EXPECT_FALSE(user.Failed()) << user.GetReport().Text();
  }
}

// The stored choice reaches a driver created later only through its own
// section, which for the base section "EPSBase" is the stored one.
TEST(Confirmation, StoredChoiceIsReadByADriverOfTheBaseSection) {
  fixtures::DeviceOptions options;
  options.section = "EPSBase";
  fixtures::DeviceFixture f(options);
  f.Dir().Write("old.eps", "old");
  {
    ui::ScriptedBackend user(ui::Script().AnswerFile(f.Dir().Wide("old.eps")).Check(kDontWarn).Enter());
    ui::BackendScope scope(user);
    ASSERT_EQ(StartOutput(f, u"FILE:", nullptr, &f.stream), 1) << user.GetReport().Text();
  }
  CEPSDriver later(f.Dir().Wide("eps.ini"), u"EPSBase");
  EXPECT_EQ(later.m_saveNotHint, 1);
  CEPSDriver other(f.Dir().Wide("eps.ini"), u"EPS");
  EXPECT_EQ(other.m_saveNotHint, 0);
}

// A folder of that name counts as existing, as a file search finds it.
TEST(Confirmation, AnythingOfThatNameCounts) {
  fixtures::DeviceFixture f;
  std::filesystem::create_directory(f.Dir().Path() / "taken.eps");
  ui::ScriptedBackend user(ui::Script().AnswerFile(f.Dir().Wide("taken.eps")).Close());
  ui::BackendScope scope(user);
  EXPECT_EQ(StartOutput(f, u"FILE:", nullptr, &f.stream), 0);
  EXPECT_EQ(Confirmations(user.GetReport()), 1);
}

}  // namespace
