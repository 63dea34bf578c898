// What the framework's own files share and nobody else uses.
#pragma once

#include "platform/ui/Session.h"
#include "platform/ui/Window.h"

namespace ui::detail {

// Thrown by CDataExchange::Fail, caught by CDialog::UpdateData.
struct VEX_EXPORT DataExchangeFailure {};

// Handles of dialogs and controls.
HWND NewHandle();
void RegisterHandle(HWND handle, DialogSession* dialog, Control* control);
void UnregisterHandle(HWND handle);

// Permanent window objects (a running CDialog, bound controls, attached
// windows) and the temporaries FromHandle makes.
void RegisterPermanent(HWND handle, CWnd* window);
void UnregisterPermanent(HWND handle, const CWnd* window);
// A window of the framework is gone: its bound object lets go of it and its
// temporary is deleted.
void WindowDestroyed(HWND handle);
// The outermost modal dialog ended: temporaries of foreign handles go.
void DropForeignTemporaries();

void PushRunning(DialogSession* session);
void PopRunning(DialogSession* session);

}  // namespace ui::detail
