#include "tools/vexplot/Terminal.h"

#include <unistd.h>

#include "host/Printable.h"
#include "platform/ui/Session.h"
#include "platform/win/WideText.h"
#include "tools/vexplot/Commands.h"

namespace vexplot {
namespace {

constexpr auto kQuietTime = std::chrono::milliseconds(500);

void Put(const std::string& text) {
  const ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
  (void)n;
}

}  // namespace

void Error(const std::string& text) {
  // One write a line, so the lines of parallel plots do not mix.
  // What it names (files, papers, lines of files) may hold anything.
  Put("vexplot: " + host::Printable(text) + "\n");
}

void Warning(const std::string& text) { Error("warning: " + text); }

void Note(const std::string& text) { Error(text); }

void WriteErr(const std::string& text) { Put(text); }

bool StderrIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

void BatchBackend::RunModal(ui::DialogSession& session) {
  Error((m_file.empty() ? std::string() : m_file + ": ") + "a dialog \"" + win::Utf16ToUtf8(session.Caption()) +
        "\" cannot be shown while plotting from the command line");
  session.End(-1);
}

int BatchBackend::MessageBox(const ui::MessageBoxRequest& request) {
  ++m_messages;
  Error((m_file.empty() ? std::string() : m_file + ": ") + win::Utf16ToUtf8(request.text));
  return IDOK;
}

std::optional<std::u16string> BatchBackend::ChooseFile(const ui::FileDialogRequest&) { return std::nullopt; }

Progress::Progress(std::string label, bool enabled)
    : m_label(std::move(label)), m_enabled(enabled && StderrIsTerminal()), m_start(std::chrono::steady_clock::now()) {}

Progress::~Progress() { Clear(); }

void Progress::Update(double fraction) {
  if (!m_enabled) return;
  const int percent = static_cast<int>(fraction * 100);
  if (percent == m_last) return;
  if (!m_shown && std::chrono::steady_clock::now() - m_start < kQuietTime) return;
  m_last = percent;
  Text(std::to_string(percent) + "%");
}

void Progress::Text(const std::string& text) {
  if (!m_enabled) return;
  m_shown = true;
  Put("\r\033[Kvexplot: " + host::Printable(m_label + ": " + text));
}

void Progress::Clear() {
  if (m_shown) Put("\r\033[K");
  m_shown = false;
}

}  // namespace vexplot
