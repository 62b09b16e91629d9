// Writing a laid-out chart into an image file: the chart is painted again
// on a surface of its own and encoded by the format's encoder.
#ifndef VARNEL_QVPLOT_CHART_EXPORT_H
#define VARNEL_QVPLOT_CHART_EXPORT_H

#include "chart_ctrl.h"

#include <string>

namespace qvplot {

// The format's lower-cased text, or the file name's when the format is
// empty; only what follows the last "." counts.
std::string ExportFormatOf(const std::string& file, const std::string& format);

// Writes the chart to the file in the format. False when no encoder takes
// the format or the file could not be written; why then says which.
bool ExportImage(CPlotChartCtrl& control, const std::string& file, const std::string& format,
                 std::string& why);

// An EMF file of GDI records painted by the chart, texts included; the
// control's recording-metafile flag is set while it paints. dual: EMF+
// records of the GDI+ operations as well ("emf+").
bool RecordMetafile(CPlotChartCtrl& control, const std::string& file, std::string& why,
                    bool dual = false);
// A WMF file of the same paint with that EMF embedded.
bool RecordWindowsMetafile(CPlotChartCtrl& control, const std::string& file, std::string& why);

// A raster image through the encoder whose MIME type is exactly
// "image/" + format (lower case): png, bmp, gif, tiff or jpeg. The picture
// starts black; the chart paints its background only in the opaque mode.
bool ExportRaster(CPlotChartCtrl& control, const std::string& file, const std::string& format,
                  std::string& why);

} // namespace qvplot

#endif
