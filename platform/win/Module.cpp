// Module handles and string resources.
//
// A module registers its resource tables under its file name while it is
// loaded. A handle names one registration: a slot of a fixed table and the
// slot's generation, so a handle kept after its module left (or a handle
// never issued) is refused instead of reaching another module's tables.
// The table has static storage and no destructor, so it stays usable while
// modules withdraw during process exit, whatever the order of destruction.
#include "platform/win/Module.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <string_view>
#include <type_traits>

#include "platform/win/WideText.h"

namespace {

constexpr size_t kSlots = 32;

struct Registration {
  const win::ModuleResources* resources = nullptr;  // null: slot free
  uintptr_t generation = 0;
};

struct Registry {
  std::mutex lock;
  std::array<Registration, kSlots> slots{};
  uintptr_t nextGeneration = 1;
  HMODULE current = nullptr;
};

static_assert(std::is_trivially_destructible_v<Registry>);
constinit Registry g_registry;

Registry& TheRegistry() { return g_registry; }

// Handle layout: generation above, slot number + 1 in the low byte, so no
// module handle is null and none equals the main program's.
constexpr uintptr_t kSlotBits = 8;
static_assert(kSlots < (uintptr_t{1} << kSlotBits));
// The main program: a valid handle that carries no resources.
const HMODULE kMainProgram = reinterpret_cast<HMODULE>(uintptr_t{1} << kSlotBits);

HMODULE MakeHandle(size_t slot, uintptr_t generation) {
  return reinterpret_cast<HMODULE>((generation << kSlotBits) | (slot + 1));
}

// The resources behind a handle; the registry's lock must be held.
const win::ModuleResources* Resolve(Registry& registry, HMODULE module) {
  const auto value = reinterpret_cast<uintptr_t>(module);
  const uintptr_t slot = value & ((uintptr_t{1} << kSlotBits) - 1);
  if (slot == 0 || slot > kSlots) return nullptr;
  const Registration& entry = registry.slots[slot - 1];
  if (entry.resources == nullptr || entry.generation != (value >> kSlotBits)) return nullptr;
  return entry.resources;
}

// The file-name part of a module name that may be a path.
std::u16string_view FileNamePart(std::u16string_view name) {
  const size_t cut = name.find_last_of(u"\\/");
  return cut == std::u16string_view::npos ? name : name.substr(cut + 1);
}

// Looks `id` up in the user's language, then in English.
template <typename Result>
Result FindInLanguages(Result (*find)(win::Language, uint32_t), uint32_t id) {
  if (find == nullptr) return nullptr;
  const win::Language language = win::UserLanguage();
  Result found = find(language, id);
  if (found == nullptr && language != win::Language::English) found = find(win::Language::English, id);
  return found;
}

}  // namespace

namespace win {

HMODULE RegisterModuleResources(const ModuleResources* resources) {
  if (resources == nullptr || resources->fileName == nullptr) return nullptr;
  Registry& registry = TheRegistry();
  std::lock_guard guard(registry.lock);
  for (size_t i = 0; i < kSlots; ++i) {
    Registration& entry = registry.slots[i];
    if (entry.resources != nullptr) continue;
    entry.resources = resources;
    entry.generation = registry.nextGeneration++;
    return MakeHandle(i, entry.generation);
  }
  return nullptr;
}

void UnregisterModuleResources(HMODULE module) {
  Registry& registry = TheRegistry();
  std::lock_guard guard(registry.lock);
  if (Resolve(registry, module) == nullptr) return;
  const auto slot = (reinterpret_cast<uintptr_t>(module) & ((uintptr_t{1} << kSlotBits) - 1)) - 1;
  registry.slots[slot].resources = nullptr;
  if (registry.current == module) registry.current = nullptr;
}

std::u16string LoadStringText(HMODULE module, uint32_t id) {
  Registry& registry = TheRegistry();
  const char16_t* (*find)(Language, uint32_t) = nullptr;
  {
    std::lock_guard guard(registry.lock);
    const ModuleResources* resources = Resolve(registry, module);
    if (resources == nullptr) return {};
    find = resources->findString;
  }
  const char16_t* text = FindInLanguages(find, id);
  return std::u16string(WideView(text));
}

const void* FindDialogTemplate(HMODULE module, uint32_t id) {
  Registry& registry = TheRegistry();
  const void* (*find)(Language, uint32_t) = nullptr;
  {
    std::lock_guard guard(registry.lock);
    const ModuleResources* resources = Resolve(registry, module);
    if (resources == nullptr) return nullptr;
    find = resources->findDialog;
  }
  return FindInLanguages(find, id);
}

HMODULE CurrentResourceModule() {
  Registry& registry = TheRegistry();
  std::lock_guard guard(registry.lock);
  return registry.current;
}

void SetCurrentResourceModule(HMODULE module) {
  Registry& registry = TheRegistry();
  std::lock_guard guard(registry.lock);
  registry.current = module;
}

}  // namespace win

extern "C" {

HMODULE GetModuleHandleW(const char16_t* moduleName) {
  if (moduleName == nullptr) return kMainProgram;
  // Windows compares module names without regard to case; a path names the
  // module of its file name.
  const std::u16string_view wanted = FileNamePart(win::WideView(moduleName));
  if (wanted.empty()) return nullptr;
  Registry& registry = TheRegistry();
  std::lock_guard guard(registry.lock);
  // The earliest registration of that name still loaded, as the loader
  // would find the first module of a name.
  const Registration* best = nullptr;
  size_t bestSlot = 0;
  for (size_t i = 0; i < kSlots; ++i) {
    const Registration& entry = registry.slots[i];
    if (entry.resources == nullptr) continue;
    if (!win::EqualNoCase(win::Utf8ToUtf16(entry.resources->fileName), wanted)) continue;
    if (best == nullptr || entry.generation < best->generation) {
      best = &entry;
      bestSlot = i;
    }
  }
  return best == nullptr ? nullptr : MakeHandle(bestSlot, best->generation);
}

int32_t LoadStringW(HMODULE module, UINT id, char16_t* buffer, int32_t size) {
  if (buffer == nullptr || size <= 0) return 0;
  buffer[0] = u'\0';
  std::u16string text;
  try {
    text = win::LoadStringText(module, id);
  } catch (...) {
    return 0;
  }
  const size_t count = std::min(text.size(), static_cast<size_t>(size - 1));
  std::copy_n(text.data(), count, buffer);
  buffer[count] = u'\0';
  return static_cast<int32_t>(count);
}

}  // extern "C"
