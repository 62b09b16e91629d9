// A PNG writer for cairo image surfaces tuned for speed: charts are large
// areas of flat colour and long horizontal lines, which the "up" filter
// turns into runs of zeros and zlib's run-length matching packs about as
// well as its default level with adaptive filters, in a quarter of the time.
// The file decodes to the pixels cairo's own writer gives.
#ifndef VARNEL_QVPLOT_PNG_WRITER_H
#define VARNEL_QVPLOT_PNG_WRITER_H

#include <cairo.h>

#include <string>

namespace qvplot {

// Writes the image surface to the file: RGB24 as 8-bit RGB, ARGB32 as 8-bit
// RGBA with the premultiplied colour divided out as cairo does; other
// formats go through cairo's writer. False with why set when the file
// cannot be written.
bool WritePng(cairo_surface_t* surface, const std::string& file, std::string& why);

} // namespace qvplot

#endif
