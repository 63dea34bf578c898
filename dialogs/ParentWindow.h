// The parent of the module's modal dialogs: a window of the host, borrowed
// for the dialogs' time. A handle the dialog framework does not know is
// attached to a wrapper before the dialogs run and detached afterwards; the
// host's window is never destroyed or changed. A window the framework
// already knows (one of its own dialogs), or none, is its own parent object.
#pragma once

#include "platform/ui/Window.h"
#include "platform/win/WinTypes.h"

namespace dialogs {

class ParentWindow {
 public:
  explicit ParentWindow(HWND handle) {
    m_attached = m_wrapper.Attach(handle);
    m_parent = m_attached ? &m_wrapper : ui::CWnd::FromHandle(handle);
  }
  ~ParentWindow() {
    if (m_attached) m_wrapper.Detach();
  }
  ParentWindow(const ParentWindow&) = delete;
  ParentWindow& operator=(const ParentWindow&) = delete;

  ui::CWnd* Get() const { return m_parent; }

 private:
  ui::CWnd m_wrapper;
  ui::CWnd* m_parent = nullptr;
  bool m_attached = false;
};

}  // namespace dialogs
