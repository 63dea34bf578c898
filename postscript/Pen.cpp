// Pen and graphic state.
#include "postscript/Callbacks.h"

int32_t EpsSetFillMode(HostDevice*, int32_t) { return 0; }
int32_t EpsSelectPen(HostDevice*, const PenRecord*) { return 0; }
int32_t EpsSelectBrush(HostDevice*, const BrushRecord*) { return 0; }
