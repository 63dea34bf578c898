// Enhanced metafiles rendered off screen.
#include "postscript/Callbacks.h"

int32_t EpsPlayMetafile(HostDevice*, HENHMETAFILE, const double*, const RECT*) { return 0; }
