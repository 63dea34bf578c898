// What the dialog tests share: a temporary application and data folder with
// a real eps.ini and paper file, papers as comparable values, and a scripted
// user who runs one dialog and hands back what was seen.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "driver/HostInterface.h"
#include "platform/ui/Scripted.h"
#include "platform/win/WideText.h"
#include "tests/fixtures/Papers.h"
#include "tests/fixtures/TempDir.h"

namespace dialogtest {

// A paper as the tests compare it.
struct Paper {
  int32_t number = 0;
  std::u16string name;
  int32_t width = 0, height = 0, top = 0, bottom = 0, left = 0, right = 0;
  bool operator==(const Paper&) const = default;

  PaperSize Record() const {
    return fixtures::Paper(number, name, width, height, top, bottom, left, right);
  }
  static Paper Of(const PaperSize& record) {
    return {record.number, std::u16string(win::FixedWideView(record.name, 64)), record.width, record.height,
            record.top, record.bottom, record.left, record.right};
  }
};

inline std::ostream& operator<<(std::ostream& out, const Paper& p) {
  return out << "{" << p.number << " \"" << win::Utf16ToUtf8(p.name) << "\" " << p.width << "x" << p.height
             << " T" << p.top << " B" << p.bottom << " L" << p.left << " R" << p.right << "}";
}

// The application and the data folder are one temporary folder: eps.ini
// names one driver section "EPS" whose paper file is papers.txt there.
class PaperFolder {
 public:
  PaperFolder()
      : m_app("VEXPLOT_APP_DIR", m_dir.Path().string()), m_data("VEXPLOT_DATA_DIR", m_dir.Path().string()) {
    m_dir.Write("eps.ini", "[EPSBase]\n[EPS]\nName=KORV EPS 1.0\nPaperFile=papers.txt\n");
  }

  std::u16string SettingsFile() const { return m_dir.Wide("eps.ini"); }
  std::u16string PaperFile() const { return m_dir.Wide("papers.txt"); }

  void WritePapers(const std::vector<Paper>& papers) const {
    std::vector<PaperSize> records;
    for (const Paper& paper : papers) records.push_back(paper.Record());
    ASSERT_NE(HT_WritePaperFile(PaperFile().c_str(), records.data(), static_cast<int32_t>(records.size())), 0);
  }
  // The list in the paper file, read as the module reads it (through the
  // host library); the file must be there, not the standard papers.
  std::vector<Paper> ReadPapers() const {
    EXPECT_TRUE(std::filesystem::is_regular_file(m_dir.Path() / "papers.txt"));
    const int32_t count = HT_DefaultDeviceCapabilities(DC_PAPER_RECORDS, nullptr, nullptr, PaperFile().c_str());
    std::vector<PaperSize> records(static_cast<size_t>(std::max(count, 0)));
    if (!records.empty())
      records.resize(static_cast<size_t>(std::max(
          HT_DefaultDeviceCapabilities(DC_PAPER_RECORDS, records.data(), nullptr, PaperFile().c_str()), 0)));
    std::vector<Paper> papers;
    for (const PaperSize& record : records) papers.push_back(Paper::Of(record));
    return papers;
  }
  std::string PaperFileText() const { return m_dir.Read("papers.txt"); }
  const fixtures::TempDir& Dir() const { return m_dir; }

 private:
  fixtures::TempDir m_dir;
  fixtures::ScopedEnv m_app;
  fixtures::ScopedEnv m_data;
};

// Runs `dialog` (which runs one modal dialog) with a scripted user doing
// `script`; the script must be done when the dialog is.
inline ui::Report RunScripted(ui::Script script, const std::function<void()>& dialog) {
  ui::ScriptedBackend backend(std::move(script));
  ui::BackendScope scope(backend);
  dialog();
  EXPECT_FALSE(backend.Failed()) << backend.GetReport().Text();
  EXPECT_EQ(backend.ActionsLeft(), 0u) << backend.GetReport().Text();
  return backend.GetReport();
}

// The views that the script's snapshots recorded, in order.
inline std::vector<ui::DialogView> Snapshots(const ui::Report& report) {
  std::vector<ui::DialogView> views;
  for (const ui::ReportEvent& event : report.events)
    if (event.kind == ui::ReportEvent::Kind::Snapshot && event.view) views.push_back(*event.view);
  return views;
}

inline const ui::ControlView& ControlOf(const ui::DialogView& view, int id) {
  static const ui::ControlView kMissing;
  const ui::ControlView* control = view.Find(id);
  EXPECT_NE(control, nullptr) << "no control " << id;
  return control ? *control : kMissing;
}

inline std::u16string TextOf(const ui::DialogView& view, int id) { return ControlOf(view, id).text; }

}  // namespace dialogtest
