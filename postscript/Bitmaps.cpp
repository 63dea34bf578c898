// Device-independent bitmaps rendered off screen.
#include "postscript/Callbacks.h"

int32_t EpsStretchDIBits(HostDevice*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                         int32_t, const void*, const BITMAPINFO*, uint32_t, uint32_t) {
  return 0;
}
