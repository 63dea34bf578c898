// An independent host: it loads the built DEVU.vex with dlopen, knowing only
// the binary interface (driver/HostInterface.h) and the host library
// libVexDriver.so, and drives it as the host plot library would: load and
// unload requests against real settings files, the driver interface, the
// module's messages through the kernel's string loader, and the module
// leaving the process.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "driver/HostInterface.h"
#include "tests/fixtures/TempDir.h"

// The kernel's module and string functions, as a Windows host declares them.
extern "C" HMODULE GetModuleHandleW(const char16_t* moduleName);
extern "C" int32_t LoadStringW(HMODULE module, UINT id, char16_t* buffer, int32_t size);

namespace {

using fixtures::ScopedEnv;
using fixtures::TempDir;

const std::string kModulePath = VEX_BINARY_DIR "/bin/DEVU.vex";

constexpr int32_t kLoad = 2;
constexpr int32_t kUnload = 3;
using EntryPoint = int32_t (*)(int32_t request, void* argument);

// The module, loaded for the object's lifetime.
class Module {
 public:
  Module() : m_handle(dlopen(kModulePath.c_str(), RTLD_NOW | RTLD_LOCAL)) {
    if (m_handle == nullptr) {
      ADD_FAILURE() << "dlopen " << kModulePath << ": " << dlerror();
      return;
    }
    m_entry = reinterpret_cast<EntryPoint>(dlsym(m_handle, "IT_Driver"));
    if (m_entry == nullptr) ADD_FAILURE() << "no IT_Driver in " << kModulePath;
  }
  ~Module() { Close(); }
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  int32_t Request(int32_t request, void* argument) const { return m_entry(request, argument); }
  bool Loaded() const { return m_entry != nullptr; }
  void Close() {
    if (m_handle != nullptr) dlclose(m_handle);
    m_handle = nullptr;
    m_entry = nullptr;
  }

 private:
  void* m_handle;
  EntryPoint m_entry = nullptr;
};

// The host's driver list: it takes the drivers over and hears of their end.
class DriverList final : public HostDriverList {
 public:
  explicit DriverList(const Module& module) : m_module(module) {}
  DriverList(const DriverList&) = delete;
  DriverList& operator=(const DriverList&) = delete;
  ~DriverList() { ReleaseAll(); }

  void AddDriver(HT_Driver* driver) override { drivers.push_back(driver); }
  void DriverGone(HT_Driver* driver) override { gone.push_back(driver); }

  std::vector<std::u16string> Names() const {
    std::vector<std::u16string> names;
    for (HT_Driver* driver : drivers) names.emplace_back(driver->GetName());
    return names;
  }
  int32_t Release(HT_Driver* driver) {
    DriverReleasePair pair{this, driver};
    int32_t result = m_module.Request(kUnload, &pair);
    drivers.erase(std::remove(drivers.begin(), drivers.end(), driver), drivers.end());
    return result;
  }
  void ReleaseAll() {
    while (!drivers.empty()) Release(drivers.back());
  }

  std::vector<HT_Driver*> drivers;
  std::vector<HT_Driver*> gone;

 private:
  const Module& m_module;
};

// An application folder with its settings file, named by VEXPLOT_APP_DIR.
class HostTest : public ::testing::Test {
 protected:
  HostTest()
      : m_app("VEXPLOT_APP_DIR", m_dir.Path().string()), m_data("VEXPLOT_DATA_DIR", m_dir.Path().string()) {}
  TempDir m_dir;
  ScopedEnv m_app;
  ScopedEnv m_data;
};

std::string RunCommand(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  std::array<char, 512> chunk{};
  while (size_t n = fread(chunk.data(), 1, chunk.size(), pipe)) output.append(chunk.data(), n);
  pclose(pipe);
  return output;
}

TEST(ModuleFile, ExportsOnlyItsEntryPointAndFindsItsLibrariesBesideItself) {
  std::set<std::string> defined;
  std::istringstream symbols(RunCommand("nm -D --defined-only '" + kModulePath + "' 2>&1"));
  for (std::string line; std::getline(symbols, line);) {
    const size_t cut = line.find_last_of(' ');
    defined.insert(cut == std::string::npos ? line : line.substr(cut + 1));
  }
  EXPECT_EQ(defined, std::set<std::string>{"IT_Driver"});

  const std::string dynamic = RunCommand("readelf -d '" + kModulePath + "' 2>&1");
  EXPECT_NE(dynamic.find("[$ORIGIN]"), std::string::npos) << dynamic;
  EXPECT_NE(dynamic.find("[libVexDriver.so]"), std::string::npos) << dynamic;
  EXPECT_NE(dynamic.find("Library soname: [DEVU.vex]"), std::string::npos) << dynamic;
}

TEST(ModuleFile, OtherRequestsAndMissingArgumentsTouchNothing) {
  Module module;
  ASSERT_TRUE(module.Loaded());
  DriverList list(module);
  for (int32_t request : {1, 4}) {
    EXPECT_EQ(module.Request(request, &list), 1) << request;
    EXPECT_EQ(module.Request(request, nullptr), 1) << request;
  }
  EXPECT_EQ(module.Request(kLoad, nullptr), 0);
  EXPECT_EQ(module.Request(kUnload, nullptr), 0);
  EXPECT_TRUE(list.drivers.empty());
  EXPECT_TRUE(list.gone.empty());
}

struct LoadCase {
  const char* what;
  const char* ini;
  std::vector<std::u16string> names;
};

TEST_F(HostTest, LoadOffersOneDriverPerSectionButTheBase) {
  const LoadCase cases[] = {
      {"base and two drivers", "[EPSBase]\n[B]\nName=Bee\n[C]\nName=Sea\n", {u"Bee", u"Sea"}},
      {"base only", "[EPSBase]\nEPSSaveNotHint=1\n", {}},
      {"empty file", "", {}},
      {"no base section", "[A]\nName=Ay\n[B]\n", {u"Ay", u"KORV EPS 1.0"}},
      {"base section last", "[B]\nName=Bee\n[EPSBase]\n", {u"Bee"}},
      {"one name twice", "[EPSBase]\n[One]\nName=Twin\n[Two]\nName=Twin\n", {u"Twin", u"Twin"}},
      {"CR LF and comments", "; settings\r\n[EPSBase]\r\n[Plot]\r\nName = Plotter \r\n", {u"Plotter"}},
  };
  Module module;
  ASSERT_TRUE(module.Loaded());
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.what);
    m_dir.Write("eps.ini", c.ini);
    DriverList list(module);
    EXPECT_EQ(module.Request(kLoad, &list), 1);
    EXPECT_EQ(list.Names(), c.names);
    // Each is a driver in its own right.
    std::set<HT_Driver*> distinct(list.drivers.begin(), list.drivers.end());
    EXPECT_EQ(distinct.size(), list.drivers.size());
  }
}

TEST_F(HostTest, ANewInstallationLoadsTheDefaultDriver) {
  // No eps.ini: the host library writes its default settings file.
  Module module;
  ASSERT_TRUE(module.Loaded());
  DriverList list(module);
  EXPECT_EQ(module.Request(kLoad, &list), 1);
  EXPECT_EQ(list.Names(), std::vector<std::u16string>{u"KORV EPS 1.0"});
}

TEST_F(HostTest, EachLoadMakesAFreshSetOfDrivers) {
  m_dir.Write("eps.ini", "[EPSBase]\n[EPS]\nName=Once\n");
  Module module;
  ASSERT_TRUE(module.Loaded());
  DriverList list(module);
  ASSERT_EQ(module.Request(kLoad, &list), 1);
  ASSERT_EQ(module.Request(kLoad, &list), 1);
  ASSERT_EQ(list.drivers.size(), 2u);
  EXPECT_NE(list.drivers[0], list.drivers[1]);
}

TEST_F(HostTest, UnloadReleasesTheDriverAndTellsTheHost) {
  m_dir.Write("eps.ini", "[EPSBase]\n[EPS]\nName=Plot\n");
  Module module;
  ASSERT_TRUE(module.Loaded());
  DriverList list(module);
  ASSERT_EQ(module.Request(kLoad, &list), 1);
  ASSERT_EQ(list.drivers.size(), 1u);
  HT_Driver* driver = list.drivers[0];
  ASSERT_NE(driver->GetDefaultDevMode(), nullptr);  // something the driver must free itself

  EXPECT_EQ(list.Release(driver), 1);
  EXPECT_EQ(list.gone, std::vector<HT_Driver*>{driver});

  // Without a driver the host still hears, with none.
  EXPECT_EQ(list.Release(nullptr), 1);
  EXPECT_EQ(list.gone, (std::vector<HT_Driver*>{driver, nullptr}));
}

TEST_F(HostTest, TheDriverInterfaceAnswersThroughItsSlots) {
  m_dir.Write("eps.ini", "[EPSBase]\n[EPS]\nName=Plot\n");
  Module module;
  ASSERT_TRUE(module.Loaded());
  DriverList list(module);
  ASSERT_EQ(module.Request(kLoad, &list), 1);
  ASSERT_EQ(list.drivers.size(), 1u);
  HT_Driver* driver = list.drivers[0];

  void* found = nullptr;
  EXPECT_EQ(driver->QueryInterface(&IID_HT_Driver, &found), 1);
  EXPECT_EQ(found, driver);
  GUID other = IID_HT_Driver;
  other.Data4[7] ^= 0xFF;
  EXPECT_EQ(driver->QueryInterface(&other, &found), 0);

  HostDevice device{};
  device.driver = driver;
  ASSERT_EQ(driver->AttachDevice(&device), 1);
  ASSERT_NE(device.callbacks, nullptr);
  EXPECT_NE(device.callbacks[callback::kCreateContext], nullptr);
  EXPECT_NE(device.callbacks[callback::kPolyline], nullptr);
  EXPECT_EQ(device.callbacks[3], nullptr);
  EXPECT_NE(device.context, nullptr);
  ASSERT_EQ(driver->DetachDevice(&device), 1);
  EXPECT_EQ(device.context, nullptr);
  for (int slot = 0; slot < kCallbackSlots; ++slot) EXPECT_EQ(device.callbacks[slot], nullptr) << slot;
}

std::u16string LoadString(uint32_t id, int32_t size = 512) {
  std::vector<char16_t> buffer(static_cast<size_t>(std::max(size, 1)), u'?');
  const int32_t n = LoadStringW(GetModuleHandleW(u"DEVU.vex"), id, buffer.data(), size);
  if (n <= 0) return {};
  return std::u16string(buffer.data(), static_cast<size_t>(n));
}

struct MessageCase {
  const char* locale;
  std::u16string bitmapFailed;  // 4011
  std::u16string prefix;        // 4006
  std::u16string range;         // 4009
};

TEST(ModuleMessages, InTheUsersLanguage) {
  const MessageCase cases[] = {
      {"en_GB.UTF-8", u"Fail to create bitmap!", u"Custom ", u"Please enter an positive integer between 1~%d"},
      {"zh_TW.UTF-8", u"無法建立點陣圖！", u"自訂", u"請輸入 1~%d 之間的正整數"},
      {"zh_MO", u"無法建立點陣圖！", u"自訂", u"請輸入 1~%d 之間的正整數"},
      {"zh_CN.UTF-8", u"无法创建位图！", u"自定义", u"请输入 1~%d 之间的正整数"},
      {"zh_SG", u"无法创建位图！", u"自定义", u"请输入 1~%d 之间的正整数"},
      {"ja_JP.UTF-8", u"ビットマップを作成できませんでした。", u"カスタム ", u"1~%d の範囲の正の整数を入力してください"},
      {"fr_FR.UTF-8", u"Fail to create bitmap!", u"Custom ", u"Please enter an positive integer between 1~%d"},
  };
  Module module;
  ASSERT_TRUE(module.Loaded());
  for (const MessageCase& c : cases) {
    SCOPED_TRACE(c.locale);
    ScopedEnv language("LANGUAGE", c.locale);
    ScopedEnv all("LC_ALL", c.locale);
    EXPECT_EQ(LoadString(4011), c.bitmapFailed);
    EXPECT_EQ(LoadString(4006), c.prefix);
    EXPECT_EQ(LoadString(4009), c.range);
    EXPECT_EQ(LoadString(4010), u"") << "an id without text";
  }
}

TEST(ModuleMessages, TheStringLoaderCutsToTheBuffer) {
  ScopedEnv language("LANGUAGE", "en");
  Module module;
  ASSERT_TRUE(module.Loaded());
  EXPECT_EQ(LoadString(4004, 6), u"Paper");
  EXPECT_EQ(LoadString(4004, 1), u"");
  EXPECT_EQ(LoadString(4001), u"Specified paper is not existing, can not be deleted");
}

TEST(ModuleMessages, WithdrawnWhenTheModuleLeavesTheProcess) {
  ASSERT_EQ(GetModuleHandleW(u"DEVU.vex"), nullptr) << "not loaded yet";
  {
    Module module;
    ASSERT_TRUE(module.Loaded());
    EXPECT_NE(GetModuleHandleW(u"DEVU.vex"), nullptr);
    module.Close();
    EXPECT_EQ(dlopen(kModulePath.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << "the module stays in the process";
    EXPECT_EQ(GetModuleHandleW(u"DEVU.vex"), nullptr);
  }
  // Loaded again, it registers afresh.
  Module again;
  ASSERT_TRUE(again.Loaded());
  ScopedEnv language("LANGUAGE", "en");
  EXPECT_EQ(LoadString(4011), u"Fail to create bitmap!");
}

}  // namespace
