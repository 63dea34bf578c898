// The module's message texts, from its own string table in the user's
// language (resources/Strings.cpp), and the module handle under which the
// module's resources are registered while it is loaded.
#pragma once

#include <cstdint>
#include <string>

#include "platform/win/WinTypes.h"

// Message `id` of the module's string table in the user's language; the
// empty string when there is no such text.
std::u16string LoadMessage(uint32_t id);

// The handle of this module's registered resources (null if registration
// failed); dialogs make it the current resource module while they run.
HMODULE ModuleResourceHandle();
