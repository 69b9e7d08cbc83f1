#pragma once

// The installed graphics exporters, as the entries the application offers for saving images. Main thread.

#include "capture/framework/CaptureFrameworkExport.h"
#include "platform/carbon/MacTypes.h"

// One entry: entry 0 is an exporter's plain entry, 1 its 16-bit entry (name + "-16 Bit", is16Bit true).
// Answers true to go on, false to end the walk.
typedef Boolean (*ImageExporterProc)(SInt16 entry, ConstStr255Param name, OSType fileType, Boolean is16Bit,
                                     void* userData);

// Reports the non-base graphics exporters in the platform's order, leaving out 'PNTG', 'TPIC', '.SGI',
// 'PICT' and 'qtif'; 'PNGf' and 'TIFF' exporters get a 16-bit entry too. Nothing is reported for a NULL
// callback or NULL user data.
CAPTURE_EXPORT void GetImageExporters(ImageExporterProc callback, void* userData);
