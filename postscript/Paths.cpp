// Paths, fills and clipping.
#include "postscript/Callbacks.h"

int32_t EpsPolyline(HostDevice*, const DevicePoint*, int32_t) { return 0; }
int32_t EpsPolygon(HostDevice*, const DevicePoint*, int32_t) { return 0; }
int32_t EpsBezier(HostDevice*, const DevicePoint*, int32_t) { return 0; }
int32_t EpsBeginPath(HostDevice*) { return 0; }
int32_t EpsEndPath(HostDevice*) { return 0; }
int32_t EpsFillPath(HostDevice*) { return 0; }
int32_t EpsSetClip(HostDevice*, const ClipPolygon*) { return 0; }
