// The output-file callback: which name the page goes to, when the stream is
// opened, and what a failure leaves behind.
#include <gtest/gtest.h>

#include <string>

#include "driver/EPSDriver.h"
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

std::string Utf8(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) out.push_back(static_cast<char>(c));  // ASCII in these cases
  return out;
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
    ASSERT_EQ(StartOutput(f, c.name, u"C:\\dwg\\site.dwg", &f.stream), 1) << Utf8(c.name);
    EXPECT_EQ(f.Context().outputPath, c.path) << Utf8(c.name);
    EXPECT_EQ(f.stream.OpenCalls(), 1);
    EXPECT_EQ(f.stream.OpenedFile(), c.path);
    EXPECT_EQ(f.stream.OpenedDocument(), u"C:\\dwg\\site.dwg");
    EXPECT_EQ(f.Context().drawingName, u"C:\\dwg\\site.dwg");
    EXPECT_EQ(f.device.outputFlag, 1);
    // The page has started: header and prolog are there before any primitive.
    auto lines = f.stream.Lines();
    ASSERT_GT(lines.size(), 80u);
    EXPECT_EQ(lines[0], "%!PS-Adobe-2.0 EPSF-1.2");
    EXPECT_EQ(lines[4], "%%Title: " + Utf8(c.path));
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

}  // namespace
