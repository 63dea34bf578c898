// Output file selection and overwrite confirmation.
#include "postscript/Callbacks.h"

HostStream* EpsOpenStream(HostDevice*) { return nullptr; }
int32_t EpsStartOutput(HostDevice*, const HostDocument*, HostStream*) { return 0; }
