#pragma once
// The installed image exporters, as the preferences and their window offer them. Main thread.

#include "capture/framework/CaptureFrameworkExport.h"
#include "platform/carbon/MacTypes.h"

// entry 0 is an exporter's plain form, 1 its 16-bit form; answer false to end the walk.
typedef Boolean (*ImageExportersCallback)(SInt16 entry, ConstStr255Param name, OSType fileType, Boolean is16Bit,
                                          void* userData);

// Reports every graphics exporter that is not a base exporter, in the platform's order, except those
// whose default file type is PNTG, TPIC, .SGI, PICT or qtif; PNG and TIFF get a second, "-16 Bit"
// entry. Nothing is reported for a null callback or null user data.
CAPTURE_EXPORT void GetImageExporters(ImageExportersCallback callback, void* userData);
