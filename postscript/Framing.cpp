// Output context, coordinate transform and document framing.
#include <new>

#include "driver/Boundary.h"
#include "driver/EPSDriver.h"
#include "postscript/Callbacks.h"
#include "postscript/Format.h"
#include "postscript/OutputContext.h"

void WriteText(OutputContext& context, std::string_view text) {
  if (context.stream == nullptr) return;
  context.stream->Write(text.data(), static_cast<int32_t>(text.size()));
}

void WritePiece(OutputContext& context, const ps::Piece& piece) { WriteText(context, piece.View()); }

void EndPendingStroke(OutputContext* context) {
  if (context == nullptr || !context->strokePending) return;
  WriteText(*context, context->compactOperators ? "X\r\n" : "stroke\r\n");
  context->strokePending = false;
  context->currentX = kNoPoint;
  context->currentY = kNoPoint;
}

int32_t EpsCreateContext(HostDevice* device) {
  return vex::Guarded<int32_t>(0, [&] {
    if (device == nullptr) return 0;
    auto* context = new (std::nothrow) OutputContext();
    if (context == nullptr) return 0;
    auto* driver = static_cast<CEPSDriver*>(device->driver);
    context->compactOperators = (driver != nullptr && driver->m_epsVersion == 1) ? 0 : 1;
    device->context = context;
    return 1;
  });
}

int32_t EpsDestroyContext(HostDevice* device) {
  return vex::Guarded<int32_t>(0, [&] {
    if (device == nullptr) return 0;
    delete device->context;
    device->context = nullptr;
    return 1;
  });
}

int32_t EpsNothing(HostDevice*) { return 1; }
int32_t EpsReturnOne(HostDevice*) { return 1; }

// The rest of this file is filled in with the page framing.
int32_t EpsStartPage(HostDevice* const*) { return 0; }
int32_t EpsEndPage(HostDevice* const*) { return 0; }
int32_t EpsDeviceCaps(HostDevice*, int32_t) { return 0; }
int32_t EpsEndOutput(HostDevice*) { return 1; }
int32_t EpsSetOwnerWindow(HostDevice*, HWND) { return 0; }

void CEPSDriver::DeviceToPoints(const DevicePoint&, double* x, double* y) const {
  *x = 0;
  *y = 0;
}
int32_t CEPSDriver::WriteProlog() { return 0; }
int32_t CEPSDriver::WriteTrailer() { return 0; }
