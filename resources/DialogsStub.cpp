// Stand-in for the dialog templates until they are written: a weak
// definition, so the real one in Templates.cpp replaces it without a clash.
// Delete this file once Templates.cpp defines FindModuleDialog.
#include "resources/Resources.h"

__attribute__((weak)) const void* FindModuleDialog(win::Language, uint32_t) { return nullptr; }
