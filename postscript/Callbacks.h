// The device callbacks that the driver lends the host in its 52-slot table.
// Each has the fixed signature of its slot (driver/HostInterface.h,
// namespace callback) and runs inside the boundary guard.
#pragma once

#include <cstdint>

#include "driver/HostInterface.h"

// Output context and framing.
int32_t EpsCreateContext(HostDevice* device);                       // 0
int32_t EpsDestroyContext(HostDevice* device);                      // 1
int32_t EpsNothing(HostDevice* device);                             // 2
int32_t EpsStartPage(HostDevice* const* page);                      // 5
int32_t EpsEndPage(HostDevice* const* page);                        // 6
int32_t EpsDeviceCaps(HostDevice* device, int32_t index);           // 18
int32_t EpsEndOutput(HostDevice* device);                           // 20
int32_t EpsReturnOne(HostDevice* device);                           // 21, 22
int32_t EpsSetOwnerWindow(HostDevice* device, HWND window);         // 49

// Output file selection.
HostStream* EpsOpenStream(HostDevice* device);                                            // 7
int32_t EpsStartOutput(HostDevice* device, const HostDocument* document, HostStream* stream);  // 19

// Paths, fills and clipping.
int32_t EpsPolyline(HostDevice* device, const DevicePoint* points, int32_t count);  // 24
int32_t EpsPolygon(HostDevice* device, const DevicePoint* points, int32_t count);   // 25
int32_t EpsBezier(HostDevice* device, const DevicePoint* points, int32_t count);    // 26
int32_t EpsBeginPath(HostDevice* device);                                            // 27
int32_t EpsEndPath(HostDevice* device);                                              // 28
int32_t EpsFillPath(HostDevice* device);                                             // 29, 30
int32_t EpsSetClip(HostDevice* device, const ClipPolygon* region);                   // 38

// Pen and graphic state.
int32_t EpsSetFillMode(HostDevice* device, int32_t mode);          // 31
int32_t EpsSelectPen(HostDevice* device, const PenRecord* pen);    // 33
int32_t EpsSelectBrush(HostDevice* device, const BrushRecord* brush);  // 34

// Pictures.
int32_t EpsPlayMetafile(HostDevice* device, HENHMETAFILE metafile, const double* xform6,
                        const RECT* destination);                  // 40
int32_t EpsStretchDIBits(HostDevice* device, int32_t dx, int32_t dy, int32_t dw, int32_t dh,
                         int32_t sx, int32_t sy, int32_t sw, int32_t sh, const void* bits,
                         const BITMAPINFO* info, uint32_t usage, uint32_t rop);  // 45, 46
int32_t EpsRasterImage(HostDevice* device, ImageSource* source);   // 51
