// Module handles and resources. A module (DEVU.vex) registers its resource
// tables under its file name when it is loaded and withdraws them when it
// leaves the process; GetModuleHandleW finds a loaded module by that name and
// the string loader reads the module's own string table in the user's
// language. Dialog templates are opaque here: platform/ui reads them.
#pragma once

#include <cstdint>
#include <string>

#include "platform/win/Language.h"
#include "platform/win/WinTypes.h"

namespace win {

struct ModuleResources {
  const char* fileName;  // "DEVU.vex"
  // Text of string `id` in `language`, or null when that language has none.
  const char16_t* (*findString)(Language language, uint32_t id);
  // Dialog template `id` in `language` (a const ui::DialogTemplate*), or null.
  const void* (*findDialog)(Language language, uint32_t id);
};

// Called by a module at load; the tables must outlive the registration.
VEX_EXPORT HMODULE RegisterModuleResources(const ModuleResources* resources);
VEX_EXPORT void UnregisterModuleResources(HMODULE module);

// The text of string `id` of `module` in the user's language (falling back to
// English where a language lacks it); empty when there is none or the module
// is null or unknown.
VEX_EXPORT std::u16string LoadStringText(HMODULE module, uint32_t id);
// The dialog template `id` of `module` in the user's language, or null.
VEX_EXPORT const void* FindDialogTemplate(HMODULE module, uint32_t id);

// The module whose resources dialogs and message boxes use (AfxGetResourceHandle).
VEX_EXPORT HMODULE CurrentResourceModule();
VEX_EXPORT void SetCurrentResourceModule(HMODULE module);

// Makes a module's resources the current ones for the guard's lifetime.
class ResourceScope {
 public:
  explicit ResourceScope(HMODULE module) : m_previous(CurrentResourceModule()) {
    SetCurrentResourceModule(module);
  }
  ~ResourceScope() { SetCurrentResourceModule(m_previous); }
  ResourceScope(const ResourceScope&) = delete;
  ResourceScope& operator=(const ResourceScope&) = delete;

 private:
  HMODULE m_previous;
};

}  // namespace win

extern "C" {
// A loaded module registered under that file name; null for none. A null
// name gives the main program's handle, which carries no strings.
VEX_EXPORT HMODULE GetModuleHandleW(const char16_t* moduleName);
// Copies string `id` into buffer (cut to size - 1, zero-terminated); returns
// the characters copied, 0 when there is none.
VEX_EXPORT int32_t LoadStringW(HMODULE module, UINT id, char16_t* buffer, int32_t size);
}
