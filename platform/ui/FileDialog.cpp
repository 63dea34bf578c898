// The standard file dialog: the request, the backend's answer, and the
// completion of the chosen name into a full path.
#include "platform/ui/FileDialog.h"

#include <filesystem>
#include <system_error>

#include "platform/win/WideText.h"

namespace ui {
namespace {

bool IsSeparator(char16_t c) { return c == u'/' || c == u'\\'; }

bool IsAbsolute(std::u16string_view path) {
  if (!path.empty() && IsSeparator(path[0])) return true;
  return path.size() >= 2 && path[1] == u':';
}

// "*.eps", ".eps" and "eps" all mean the extension "eps"; a pattern that
// stays a pattern ("*.*") means none.
std::u16string ExtensionOf(std::u16string_view defaultExtension) {
  std::u16string_view extension = defaultExtension.substr(0, defaultExtension.find(u';'));
  while (!extension.empty() && (extension.front() == u'*' || extension.front() == u'.')) extension.remove_prefix(1);
  if (extension.find_first_of(u"*?/\\") != std::u16string_view::npos) return {};
  return std::u16string(extension);
}

}  // namespace

std::vector<FileFilter> ParseFileFilter(std::u16string_view filter) {
  std::vector<FileFilter> filters;
  std::vector<std::u16string_view> pieces;
  while (!filter.empty()) {
    const size_t bar = filter.find(u'|');
    pieces.push_back(filter.substr(0, bar));
    if (bar == std::u16string_view::npos) break;
    filter.remove_prefix(bar + 1);
  }
  for (size_t i = 0; i + 1 < pieces.size(); i += 2) {
    if (pieces[i].empty() && pieces[i + 1].empty()) break;  // "||" ends the list
    filters.push_back(FileFilter{std::u16string(pieces[i]), std::u16string(pieces[i + 1])});
  }
  return filters;
}

std::u16string CompleteChosenPath(std::u16string_view chosen, const FileDialogRequest& request) {
  std::u16string path(chosen);
  if (!IsAbsolute(path)) {
    std::u16string folder = request.initialFolder;
    if (folder.empty()) {
      std::error_code error;
      folder = win::Utf8ToUtf16(std::filesystem::current_path(error).string());
    }
    if (!folder.empty() && !IsSeparator(folder.back())) {
      const bool windowsStyle = folder.find(u'\\') != std::u16string::npos && folder.find(u'/') == std::u16string::npos;
      folder.push_back(windowsStyle ? u'\\' : u'/');
    }
    path = folder + path;
  }
  size_t nameStart = path.size();
  while (nameStart > 0 && !IsSeparator(path[nameStart - 1])) --nameStart;
  const std::u16string_view name = std::u16string_view(path).substr(nameStart);
  const std::u16string extension = ExtensionOf(request.defaultExtension);
  if (!name.empty() && name.find(u'.') == std::u16string_view::npos && !extension.empty())
    path += u"." + extension;
  return path;
}

CFileDialog::CFileDialog(bool openFileDialog, const char16_t* defaultExtension, const char16_t* fileName,
                         DWORD flags, const char16_t* filter, CWnd* parent) {
  m_request.save = !openFileDialog;
  m_request.owner = parent ? parent->GetSafeHwnd() : nullptr;
  m_request.defaultExtension = win::WideView(defaultExtension);
  m_request.fileName = win::WideView(fileName);
  m_request.flags = flags;
  m_request.filters = ParseFileFilter(win::WideView(filter));
  m_request.language = win::UserLanguage();
}

CFileDialog::~CFileDialog() = default;

INT_PTR CFileDialog::DoModal() {
  const std::optional<std::u16string> answer = CurrentBackend().ChooseFile(m_request);
  if (!answer || answer->empty()) return IDCANCEL;
  m_path = CompleteChosenPath(*answer, m_request);
  return IDOK;
}

std::u16string CFileDialog::GetFileName() const {
  size_t start = m_path.size();
  while (start > 0 && !IsSeparator(m_path[start - 1])) --start;
  return m_path.substr(start);
}

std::u16string CFileDialog::GetFileExt() const {
  const std::u16string name = GetFileName();
  const size_t dot = name.rfind(u'.');
  return dot == std::u16string::npos ? std::u16string() : name.substr(dot + 1);
}

std::u16string CFileDialog::GetFileTitle() const {
  const std::u16string name = GetFileName();
  return name.substr(0, name.rfind(u'.'));
}

}  // namespace ui
