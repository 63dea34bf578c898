// What a command-line plot shows its user: progress on a terminal, and the
// module's messages (message 4011 when a picture cannot be rendered) on
// stderr with the file being plotted, since no one is there to click OK.
#pragma once

#include <chrono>
#include <string>

#include "platform/ui/Backend.h"

namespace vexplot {

// The dialog framework's backend for plotting: message boxes are written to
// stderr ("vexplot: <file>: <text>") and answered OK at once; a dialog or a
// file dialog is refused (ended, cancelled), as nothing may wait for a user.
class BatchBackend final : public ui::Backend {
 public:
  void SetFile(std::string file) { m_file = std::move(file); }
  int Messages() const { return m_messages; }

  void RunModal(ui::DialogSession& session) override;
  int MessageBox(const ui::MessageBoxRequest& request) override;
  std::optional<std::u16string> ChooseFile(const ui::FileDialogRequest& request) override;
  POINT CursorPos() override { return {0, 0}; }
  RECT DesktopRect() override { return {0, 0, 1920, 1080}; }

 private:
  std::string m_file;
  int m_messages = 0;
};

// "vexplot: <label>: 42%" on one terminal line, shown only when stderr is a
// terminal and the work takes more than a moment; the line is cleared at
// the end.
class Progress {
 public:
  Progress(std::string label, bool enabled);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  void Update(double fraction);
  void Text(const std::string& text);
  void Clear();

 private:
  std::string m_label;
  bool m_enabled;
  bool m_shown = false;
  int m_last = -1;
  std::chrono::steady_clock::time_point m_start;
};

bool StderrIsTerminal();

}  // namespace vexplot
