// What the module needs of its host: the host plot library's functions,
// its records and the interfaces of its objects, in the slot and member
// order of the binary interface. A host written from this header alone can
// drive the module, and the module can call it.
//
// Contracts:
// - Host objects are abstract classes whose virtual functions stand in slot
//   order. Slots the module never calls are declared as reserved functions in
//   their place. No virtual destructor stands among them: the module never
//   deletes a host object.
// - Host functions are extern "C" and return 1 for success and 0 for failure
//   unless said otherwise; no exception crosses them.
// - Strings are zero-terminated UTF-16 (char16_t). Pointers the host hands to
//   a callback are valid for that call only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win/WinTypes.h"

class HT_Driver;
struct OutputContext;

// One device point: device dots, origin top-left of the printable area, y down.
struct DevicePoint {
  int32_t x;
  int32_t y;
};
static_assert(sizeof(DevicePoint) == 8);

// The host's paper record, 160 bytes. Lengths in tenths of a millimetre.
struct PaperSize {
  int32_t number;
  char16_t name[64];
  int32_t width;
  int32_t height;
  int32_t top;
  int32_t bottom;
  int32_t left;
  int32_t right;
  uint8_t reserved[4];  // kept as the host stored them
};
static_assert(sizeof(PaperSize) == 160);
static_assert(offsetof(PaperSize, name) == 4);
static_assert(offsetof(PaperSize, width) == 132);
static_assert(offsetof(PaperSize, height) == 136);
static_assert(offsetof(PaperSize, top) == 140);
static_assert(offsetof(PaperSize, bottom) == 144);
static_assert(offsetof(PaperSize, left) == 148);
static_assert(offsetof(PaperSize, right) == 152);
static_assert(offsetof(PaperSize, reserved) == 156);

// A device callback as it sits in the table; each slot is cast to its own
// fixed signature (see postscript/Callbacks.h).
using DeviceCallback = void (*)();
inline constexpr int kCallbackSlots = 52;

// The host's record for one plot device: a sequence of pointer-sized members.
// Member n stands at offset 8 * (n - 1). The driver uses members 1, 2, 4, 8
// and 15; the others are the host's.
struct HostDevice {
  HT_Driver* driver;             // 1
  const char16_t* outputName;    // 2: the device's own output file name
  void* hostMember3;             // 3
  OutputContext* context;        // 4: created at attach, freed at detach
  void* hostMember5;             // 5
  void* hostMember6;             // 6
  void* hostMember7;             // 7
  DeviceCallback* callbacks;     // 8: the driver's 52-slot table, lent at attach
  void* hostMember9;             // 9
  void* hostMember10;            // 10
  void* hostMember11;            // 11
  void* hostMember12;            // 12
  void* hostMember13;            // 13
  void* hostMember14;            // 14
  intptr_t outputFlag;           // 15: set to 1 by the driver when output starts
  void* hostMember16;            // 16
};
static_assert(offsetof(HostDevice, outputName) == 8);
static_assert(offsetof(HostDevice, context) == 24);
static_assert(offsetof(HostDevice, callbacks) == 56);
static_assert(offsetof(HostDevice, outputFlag) == 112);

// Page start and end (callback slots 5 and 6) receive a pointer to a record
// whose first member is the device record pointer.
struct HostPage {
  HostDevice* device;
};

// The host's document record handed to the output-file callback (slot 19).
struct HostDocument {
  int32_t reserved;               // not read by the driver
  const char16_t* documentName;   // may be null
  const char16_t* outputName;     // may be null; "FILE:" asks the user
};

// One outline of a clip region: a singly linked list, null-terminated.
struct ClipPolygon {
  int32_t continues;              // not 0: the next outline belongs to the same clip path
  ClipPolygon* next;
  int32_t count;
  const DevicePoint* points;
};

// The host's output stream. The module writes every piece of text through
// slot 2 and never looks at the result.
class HostStream {
 public:
  virtual int32_t Open(const char16_t* fileName, const char16_t* documentName) = 0;  // 0
  virtual void Reserved1() {}                                                       // 1
  virtual int32_t Write(const void* bytes, int32_t count) = 0;                      // 2
  virtual int32_t EndPage() = 0;                                                    // 3

 protected:
  ~HostStream() = default;
};

// The host's driver list object, handed to IT_Driver's load and unload.
class HostDriverList {
 public:
  virtual void Reserved0() {}                       // 0
  virtual void AddDriver(HT_Driver* driver) = 0;    // 1: the host takes the driver over
  virtual void DriverGone(HT_Driver* driver) = 0;   // 2: the driver is already destroyed

 protected:
  ~HostDriverList() = default;
};

// A converted image: pixels of a raster image as a DIB, with its placement.
class ConvertedImage {
 public:
  virtual void Reserved0() {}
  virtual void Reserved1() {}
  virtual void Reserved2() {}
  virtual int32_t Columns() = 0;  // 3
  virtual int32_t Rows() = 0;     // 4
  virtual void Reserved5() {}
  virtual void Reserved6() {}
  virtual void Reserved7() {}
  virtual void Reserved8() {}
  virtual void Reserved9() {}
  virtual const void* Pixels() = 0;  // 10: laid out as Header describes; may be null
  virtual void Reserved11() {}
  // 12: device position of the top-left corner, and the device displacement
  // of one pixel column and one pixel row, each two doubles (x, y).
  virtual void Placement(double* origin, double* columnStep, double* rowStep) = 0;
  virtual void Reserved13() {}
  virtual void Reserved14() {}
  virtual void Reserved15() {}
  virtual void Reserved16() {}
  virtual void Reserved17() {}
  virtual void Reserved18() {}
  // 19: a BITMAPINFOHEADER followed by the colour table, into 1068 bytes.
  virtual void Header(void* buffer1068) = 0;

 protected:
  ~ConvertedImage() = default;
};

// The host's image source for the raster-image callback (slot 51).
class ImageSource {
 public:
  virtual void Reserved0() {}
  virtual void Reserved1() {}
  virtual void Reserved2() {}
  virtual void Reserved3() {}
  virtual void Reserved4() {}
  virtual void Reserved5() {}
  virtual void Reserved6() {}
  virtual void Reserved7() {}
  virtual void Reserved8() {}
  virtual void Reserved9() {}
  virtual void Reserved10() {}
  virtual void Reserved11() {}
  virtual void Reserved12() {}
  virtual void Reserved13() {}
  virtual void Reserved14() {}
  virtual void Reserved15() {}
  virtual void Reserved16() {}
  virtual void Reserved17() {}
  // 18: the picture as a 32-bit or one-bit DIB; the module passes
  // (-2, 50.0, 50.0, 0.0, 0x00FFFFFF, 0). Owned by the image source.
  virtual ConvertedImage* Convert(int32_t mode, double a, double b, double c, uint32_t color,
                                  int32_t flags) = 0;

 protected:
  ~ImageSource() = default;
};

// The driver interface, as the host sees it. HT_IF declares slot 0 only;
// HT_Driver slots 1 to 15 and then its virtual destructor (slot 16). The
// host ends a driver with delete.
class HT_IF {
 public:
  virtual int32_t QueryInterface(const GUID* iid, void** out) = 0;  // 0

 protected:
  ~HT_IF() = default;
};

class HT_Driver : public HT_IF {
 public:
  virtual const char16_t* GetName() = 0;                                           // 1
  virtual int32_t ShowProperties(HWND parent) = 0;                                 // 2
  virtual int32_t Reserved3(int32_t value) = 0;                                    // 3
  virtual int32_t SetDevMode(HGLOBAL block) = 0;                                   // 4
  virtual int32_t GetDevMode(HGLOBAL block) = 0;                                   // 5
  virtual int32_t Reserved6(int32_t value) = 0;                                    // 6
  virtual int32_t Reserved7(int32_t value) = 0;                                    // 7
  virtual int32_t AttachDevice(HostDevice* device) = 0;                            // 8
  virtual int32_t DetachDevice(HostDevice* device) = 0;                            // 9
  virtual HGLOBAL GetDefaultDevMode() = 0;                                         // 10
  virtual int32_t DeviceCapabilities(uint16_t query, void* output, DEVMODEW* devMode) = 0;  // 11
  virtual int32_t CreatePaper(const PaperSize* paper, int32_t* hostResult, DEVMODEW* devMode) = 0;  // 12
  virtual int32_t SetPageParameters(const char16_t* paperName, double width, double height,
                                    double bottom, double top, double left, double right,
                                    int32_t unused) = 0;                           // 13
  virtual int32_t ModifyPaper(const PaperSize* paper, int32_t* hostResult, DEVMODEW* devMode) = 0;  // 14
  virtual int32_t DeletePaper(int32_t paperNumber) = 0;                            // 15
  virtual ~HT_Driver() = default;                                                  // 16
};

// {5B3A4DFA-540C-4EC3-A404-5C51AD31789A}
inline constexpr GUID IID_HT_Driver = {0x5B3A4DFA, 0x540C, 0x4EC3,
                                       {0xA4, 0x04, 0x5C, 0x51, 0xAD, 0x31, 0x78, 0x9A}};

// The unload request's argument: the host's driver list and the driver to release.
struct DriverReleasePair {
  HostDriverList* list;
  HT_Driver* driver;
};

// Host library functions, exported by libVexDriver.so.
extern "C" {
// No buffer and size 0: the size needed in wide characters. With a buffer:
// zero-terminated strings ended by an empty one; the first is "EPSBase" (no
// driver), each later one a driver section of listFile, in file order.
VEX_EXPORT int32_t HT_ListCloseDriver(char16_t* buffer, int32_t size, const char16_t* listFile);
// Query 19 with no buffer: the number of papers; with a buffer of n * 160
// bytes: n PaperSize records. Other queries follow DeviceCapabilities.
VEX_EXPORT int32_t HT_DefaultDeviceCapabilities(uint16_t query, void* output, const DEVMODEW* devMode,
                                                const char16_t* paperFile);
VEX_EXPORT int32_t HT_DefaultCreatePaper(DEVMODEW* devMode, const PaperSize* paper, const char16_t* paperFile);
VEX_EXPORT int32_t HT_DefaultModifyPaper(DEVMODEW* devMode, const PaperSize* paper, const char16_t* paperFile);
VEX_EXPORT int32_t HT_DefaultDeletePaper(DEVMODEW* devMode, int32_t* paperNumber, const char16_t* paperFile);
// Replaces the paper list; nonzero on success.
VEX_EXPORT int32_t HT_WritePaperFile(const char16_t* paperFile, const PaperSize* papers, int32_t count);
VEX_EXPORT int32_t HT_GetDIBColorCount(const BITMAPINFOHEADER* header);
VEX_EXPORT int32_t HT_GetDIBPixelSize(const BITMAPINFOHEADER* header);
// Application folder and application data folder, without a final separator.
// Owned by the host library, valid until the next call of the same function.
VEX_EXPORT const char16_t* KorvGetAppFullPath();
VEX_EXPORT const char16_t* KorvGetAppDataPath();
}

// The fixed signature of each device-callback slot, for hosts that call them.
namespace callback {
using Context = int32_t (*)(HostDevice*);                                   // 0, 1, 2, 20, 21, 22, 27..30
using Page = int32_t (*)(HostDevice* const* page);                           // 5, 6
using OpenStream = HostStream* (*)(HostDevice*);                              // 7
using DeviceCaps = int32_t (*)(HostDevice*, int32_t index);                   // 18
using StartOutput = int32_t (*)(HostDevice*, const HostDocument*, HostStream*);  // 19
using Points = int32_t (*)(HostDevice*, const DevicePoint* points, int32_t count);  // 24, 25, 26
using FillMode = int32_t (*)(HostDevice*, int32_t mode);                      // 31
using SelectPen = int32_t (*)(HostDevice*, const PenRecord*);                 // 33
using SelectBrush = int32_t (*)(HostDevice*, const BrushRecord*);             // 34
using SetClip = int32_t (*)(HostDevice*, const ClipPolygon*);                 // 38
using PlayMetafile = int32_t (*)(HostDevice*, HENHMETAFILE, const double* xform6, const RECT*);  // 40
using StretchBits = int32_t (*)(HostDevice*, int32_t dx, int32_t dy, int32_t dw, int32_t dh,
                                int32_t sx, int32_t sy, int32_t sw, int32_t sh, const void* bits,
                                const BITMAPINFO* info, uint32_t usage, uint32_t rop);  // 45, 46
using OwnerWindow = int32_t (*)(HostDevice*, HWND);                           // 49
using RasterImage = int32_t (*)(HostDevice*, ImageSource*);                   // 51

enum Slot : int {
  kCreateContext = 0,
  kDestroyContext = 1,
  kNothing = 2,
  kStartPage = 5,
  kEndPage = 6,
  kOpenStream = 7,
  kDeviceCaps = 18,
  kStartOutput = 19,
  kEndOutput = 20,
  kReturnOne21 = 21,
  kReturnOne22 = 22,
  kPolyline = 24,
  kPolygon = 25,
  kBezier = 26,
  kBeginPath = 27,
  kEndPath = 28,
  kFillPath = 29,
  kFillPath30 = 30,
  kSetFillMode = 31,
  kSelectPen = 33,
  kSelectBrush = 34,
  kSetClip = 38,
  kPlayMetafile = 40,
  kStretchDIBits = 45,
  kStretchDIBits46 = 46,
  kSetOwnerWindow = 49,
  kRasterImage = 51,
};

template <typename Fn>
inline Fn Get(const HostDevice* device, int slot) {
  return reinterpret_cast<Fn>(device->callbacks[slot]);
}
}  // namespace callback
