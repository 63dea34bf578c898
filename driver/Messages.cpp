// Message loading and the registration of the module's resources.
//
// The module registers its string table and dialog templates with the
// platform under its file name as soon as it is loaded (a static object of
// the module) and withdraws them when it leaves the process, so that
// GetModuleHandleW(u"DEVU.vex") finds it exactly while it is there.
#include "driver/Messages.h"

#include "driver/Boundary.h"
#include "platform/win/Module.h"
#include "resources/Resources.h"

namespace {

constexpr win::ModuleResources kModuleResources{"DEVU.vex", &FindModuleString, &FindModuleDialog};

class ResourceRegistration {
 public:
  ResourceRegistration() : m_module(win::RegisterModuleResources(&kModuleResources)) {}
  ~ResourceRegistration() {
    if (m_module != nullptr) win::UnregisterModuleResources(m_module);
  }
  ResourceRegistration(const ResourceRegistration&) = delete;
  ResourceRegistration& operator=(const ResourceRegistration&) = delete;
  HMODULE Module() const { return m_module; }

 private:
  HMODULE m_module;
};

const ResourceRegistration g_registration;

}  // namespace

HMODULE ModuleResourceHandle() { return g_registration.Module(); }

std::u16string LoadMessage(uint32_t id) {
  return Guarded<std::u16string>(std::u16string(), [&] {
    // The module is known by its file name, else by its other name
    // "EPS.vex". Without either, the main program answers, which holds no
    // strings.
    HMODULE module = GetModuleHandleW(u"DEVU.vex");
    if (module == nullptr) module = GetModuleHandleW(u"EPS.vex");
    if (module == nullptr) module = GetModuleHandleW(nullptr);
    return win::LoadStringText(module, id);
  });
}
