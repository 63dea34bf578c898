// Raster image output.
#include "postscript/Callbacks.h"

int32_t EpsRasterImage(HostDevice*, ImageSource*) { return 0; }
