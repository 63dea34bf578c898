#include "bench/BenchDevice.h"

#include <stdlib.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "platform/win/WideText.h"
#include "postscript/OutputContext.h"

namespace bench {

ScratchDir::ScratchDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vex-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a scratch folder");
  m_path = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  std::filesystem::remove_all(m_path, ec);
}

BenchDevice::BenchDevice(const DeviceOptions& options) {
  const std::filesystem::path ini = m_dir.Path() / "eps.ini";
  std::ofstream(ini, std::ios::binary) << "[EPSBase]\r\n[EPS]\r\nName=Bench EPS\r\nEPSVER=0\r\nEPSSaveNotHint=1\r\n";
  // The driver reads its settings file beside the application.
  ::setenv("VEXPLOT_APP_DIR", m_dir.Path().c_str(), 1);
  ::setenv("VEXPLOT_DATA_DIR", m_dir.Path().c_str(), 1);
  m_driver = std::make_unique<CEPSDriver>(win::Utf8ToUtf16(ini.string()), u"EPS");
  DriverSettings& s = m_driver->m_devMode;
  s.devMode.dmPrintQuality = static_cast<int16_t>(options.dpi);
  s.paperWidth = options.paperWidth;
  s.paperHeight = options.paperHeight;
  device.driver = m_driver.get();
  if (m_driver->AttachDevice(&device) != 1) throw std::runtime_error("the driver refused the device");
}

BenchDevice::~BenchDevice() { m_driver->DetachDevice(&device); }

int32_t BenchDevice::BeginPage(HostStream* stream) {
  Context().stream = stream;
  device.outputFlag = 1;
  return callback::Get<callback::Page>(&device, callback::kStartPage)(&m_page);
}

int32_t BenchDevice::EndPage() { return callback::Get<callback::Page>(&device, callback::kEndPage)(&m_page); }

uint64_t PeakResidentBytes() {
  FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return 0;
  char line[256];
  unsigned long long kb = 0;
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::sscanf(line, "VmHWM: %llu kB", &kb) == 1) break;
  }
  std::fclose(status);
  return kb * 1024;
}

}  // namespace bench
