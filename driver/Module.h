// The module's entry point and its driver registry.
//
// Contracts:
// - IT_Driver is the module's only exported symbol. Request 2 (load):
//   argument is the host's HostDriverList; every driver section of the
//   application folder's "eps.ini" becomes one CEPSDriver handed to the host
//   through AddDriver, after which the host owns it. Request 3 (unload):
//   argument is a DriverReleasePair; its driver (if any) is destroyed, then
//   the host hears of it through DriverGone. Either returns 0 for a null
//   argument, else 1. Every other request does nothing and returns 1.
// - The registry maps driver names to the drivers of the loads so far. It
//   does not own them, nothing but load consults it, and unload leaves it as
//   it is; it is emptied (without destroying a driver) when the module
//   leaves the process.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "driver/HostInterface.h"

extern "C" VEX_EXPORT int32_t IT_Driver(int32_t request, void* argument);

inline constexpr int32_t kRequestLoad = 2;
inline constexpr int32_t kRequestUnload = 3;

// The string after the one that starts at position: null when position is
// null, when the string at position is empty, or when the next one is empty
// (the end of the list). The list must end with an empty string.
const char16_t* NextListEntry(const char16_t* position);

// Ordinal, case-sensitive, ascending by name.
using DriverRegistryTable = std::map<std::u16string, HT_Driver*>;
const DriverRegistryTable& DriverRegistry();
