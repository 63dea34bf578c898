// The standard file dialog, in the manner of the framework's CFileDialog.
//
// Contracts:
// - The filter is "description|pattern|...||" (a missing final "|" is
//   tolerated); each pair is one file type.
// - DoModal answers IDOK with the chosen file, IDCANCEL when the user
//   cancelled or no user was there. The path the user gives is completed as
//   the dialog completes it: a relative name is taken in the dialog's
//   folder (the initial folder, else the current one), and a file name
//   without any extension gets the default extension. A default extension
//   written as a pattern ("*.eps") counts as its extension ("eps").
// - Flags are handed to the backend as given; this dialog never asks about
//   overwriting by itself (OFN_OVERWRITEPROMPT is the backend's to honour).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/Backend.h"
#include "platform/ui/Window.h"

namespace ui {

// The file types of a filter string.
VEX_EXPORT std::vector<FileFilter> ParseFileFilter(std::u16string_view filter);

class VEX_EXPORT CFileDialog {
 public:
  CFileDialog(bool openFileDialog, const char16_t* defaultExtension = nullptr, const char16_t* fileName = nullptr,
              DWORD flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, const char16_t* filter = nullptr,
              CWnd* parent = nullptr);
  virtual ~CFileDialog();
  CFileDialog(const CFileDialog&) = delete;
  CFileDialog& operator=(const CFileDialog&) = delete;

  virtual INT_PTR DoModal();

  std::u16string GetPathName() const { return m_path; }
  std::u16string GetFileName() const;   // the last component
  std::u16string GetFileExt() const;    // after the last ".", or empty
  std::u16string GetFileTitle() const;  // the file name without its extension

  // The request as DoModal hands it over; adjustable before DoModal.
  FileDialogRequest m_request;

 private:
  std::u16string m_path;
};

// Completes a path the user gave, as described above.
VEX_EXPORT std::u16string CompleteChosenPath(std::u16string_view chosen, const FileDialogRequest& request);

}  // namespace ui
