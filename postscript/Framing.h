// Document framing: the page start and the page end of one output context,
// from the settings record the page is made for. The driver object's
// WriteProlog and WriteTrailer run them on its device's context.
#pragma once

#include <cstdint>

#include "driver/DriverSettings.h"
#include "postscript/OutputContext.h"

namespace ps {

// The header comments (bounding box of the whole paper, title from the
// context's output path), the procedure set in the context's operator
// style, the background and the translation by the margins; then the
// context's page height in dots. 1, or 0 (nothing written) without a
// context or a stream.
int32_t WriteProlog(OutputContext* context, const DriverSettings& settings);

// Finishes an open stroke and writes the trailer. 1, or 0 (nothing
// written) without a context or a stream.
int32_t WriteTrailer(OutputContext* context);

}  // namespace ps
