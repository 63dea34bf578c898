// The module's resource tables as the platform's module registry reads them
// (platform/win/Module.h): the string table and the dialog templates, each
// in English, Chinese in traditional and in simplified characters, and
// Japanese.
//
// Contracts: both functions return null when `language` has no entry `id`
// (the registry then falls back to English); what they return is static and
// lives as long as the module.
#pragma once

#include <cstdint>

#include "platform/win/Language.h"

// Messages of the driver and its dialogs.
inline constexpr uint32_t IDS_MODIFY_PAPER_FAILED = 4000;
inline constexpr uint32_t IDS_PAPER_NOT_FOUND = 4001;
inline constexpr uint32_t IDS_MARGIN_RANGE = 4002;
inline constexpr uint32_t IDS_PAPER_NAME_TOO_LONG = 4003;
inline constexpr uint32_t IDS_PAPER_NAME_EMPTY = 4004;
inline constexpr uint32_t IDS_RESOLUTION_RANGE = 4005;
inline constexpr uint32_t IDS_CUSTOM_PREFIX = 4006;  // put before a paper name; "Custom " in English
inline constexpr uint32_t IDS_POSITIVE_RANGE = 4009;  // holds %d exactly once
inline constexpr uint32_t IDS_BITMAP_FAILED = 4011;

// The dialog framework's own messages, shown when data exchange fails.
inline constexpr uint32_t IDS_FRAMEWORK_PARSE_INT = 61712;   // a number field whose text does not parse
inline constexpr uint32_t IDS_FRAMEWORK_PARSE_REAL = 61713;  // a decimal-number field whose text does not parse
inline constexpr uint32_t IDS_FRAMEWORK_PARSE_UINT = 61719;  // an unsigned field holding a negative number

// Text of string `id` in `language`, or null.
const char16_t* FindModuleString(win::Language language, uint32_t id);
// Dialog template `id` in `language` (a const ui::DialogTemplate*), or null.
// Defined with the dialog templates.
const void* FindModuleDialog(win::Language language, uint32_t id);
