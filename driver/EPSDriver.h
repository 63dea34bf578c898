// CEPSDriver: one EPS output driver as the host sees it, through HT_Driver.
// It owns its settings record, its default settings block, the output
// context of the device attached to it and the device-callback table that it
// lends the host between attach and detach.
//
// The callbacks of postscript/ reach the driver's members directly (the
// members are the driver's state as the callbacks share it); the host sees
// only the HT_Driver slots.
#pragma once

#include <cstdint>
#include <string>

#include "driver/DriverSettings.h"
#include "driver/HostInterface.h"
#include "postscript/OutputContext.h"

class CEPSDriver : public HT_Driver {
 public:
  // From the path of "eps.ini" and the name of the driver's section.
  CEPSDriver(const std::u16string& settingsFile, const std::u16string& section);
  ~CEPSDriver() override;
  CEPSDriver(const CEPSDriver&) = delete;
  CEPSDriver& operator=(const CEPSDriver&) = delete;

  // HT_Driver, in slot order. Contracts beyond the interface's own:
  // - SetDevMode and GetDevMode exchange the whole 1244-byte record and
  //   refuse (0, both sides unchanged) a block that cannot be locked, is
  //   smaller than the record, or whose dmDriverExtra is not 1024.
  //   GetDevMode without a block answers 1.
  // - GetDefaultDevMode hands out one block, the same on every call; the
  //   driver frees it when it is destroyed, so the host must not.
  // - AttachDevice lends the host m_callbacks through the device record and
  //   creates the device's output context; without a device record it does
  //   nothing and answers 0. DetachDevice frees the context and empties all
  //   52 slots.
  // - The paper slots pass the host library's results on unchanged.
  int32_t QueryInterface(const GUID* iid, void** out) override;
  const char16_t* GetName() override;
  int32_t ShowProperties(HWND parent) override;
  int32_t Reserved3(int32_t value) override;
  int32_t SetDevMode(HGLOBAL block) override;
  int32_t GetDevMode(HGLOBAL block) override;
  int32_t Reserved6(int32_t value) override;
  int32_t Reserved7(int32_t value) override;
  int32_t AttachDevice(HostDevice* device) override;
  int32_t DetachDevice(HostDevice* device) override;
  HGLOBAL GetDefaultDevMode() override;
  int32_t DeviceCapabilities(uint16_t query, void* output, DEVMODEW* devMode) override;
  int32_t CreatePaper(const PaperSize* paper, int32_t* hostResult, DEVMODEW* devMode) override;
  int32_t SetPageParameters(const char16_t* paperName, double width, double height, double bottom,
                            double top, double left, double right, int32_t unused) override;
  int32_t ModifyPaper(const PaperSize* paper, int32_t* hostResult, DEVMODEW* devMode) override;
  int32_t DeletePaper(int32_t paperNumber) override;

  std::u16string GetPaperFile() const { return m_paperFile; }
  // Brings a settings record in line with its paper and orientation.
  void ApplyPaper(DriverSettings* settings);

  // Shared by the writers of postscript/. The transform
  // stands here, inline, because the polyline writer runs it for every point
  // of a plot: x * 72 / dpi and (page height - y) * 72 / dpi, the page
  // height in dots being that of m_device's output context. A writer of
  // many points takes its inputs once (PointTransform) for a whole callback.
  struct Transform {
    double dpi;
    double pageHeightDots;
    void Apply(const DevicePoint& point, double* x, double* y) const {
      if (x != nullptr) *x = static_cast<double>(point.x) * 72.0 / dpi;
      if (y != nullptr) *y = (pageHeightDots - static_cast<double>(point.y)) * 72.0 / dpi;
    }
  };
  Transform PointTransform() const {
    const OutputContext* context = m_device != nullptr ? m_device->context : nullptr;
    return {static_cast<double>(Dpi()), context != nullptr ? context->pageHeightDots : 0.0};
  }
  void DeviceToPoints(const DevicePoint& point, double* x, double* y) const { PointTransform().Apply(point, x, y); }
  // Page start and page end of m_device's output context
  // (postscript/Framing.h); 0 without a context or a stream.
  int32_t WriteProlog();
  int32_t WriteTrailer();
  int32_t Dpi() const { return SettingsDpi(m_devMode); }

  // Members, in this order.
  std::u16string m_name;
  DriverSettings m_devMode{};
  HostDevice* m_device = nullptr;
  PenRecord m_savedPen{};
  BrushRecord m_savedBrush{};
  HGLOBAL m_defaultDevMode = nullptr;
  std::u16string m_paperFile;
  int32_t m_pageParams[6] = {};  // width, height, left, top, right, bottom (tenths of a mm)
  int32_t m_saveNotHint = 0;
  int32_t m_epsVersion = 0;
  DeviceCallback m_callbacks[kCallbackSlots] = {};
};

// What a device record holds for the module's callbacks: its driver and its
// output context. Each is null when the record is null or does not hold it;
// the driver of a record is always the CEPSDriver that attached it.
struct DeviceParts {
  CEPSDriver* driver = nullptr;
  OutputContext* context = nullptr;
};
inline DeviceParts PartsOf(const HostDevice* device) {
  if (device == nullptr) return {};
  return {static_cast<CEPSDriver*>(device->driver), device->context};
}
