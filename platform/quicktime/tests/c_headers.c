/* The public headers compile as C, and a C caller walks the exporters through them. */
#include "platform/quicktime/QuickTime.h"
#include "platform/quicktime/QuickTimeStandIn.h"

int quicktime_c_caller_counts_exporters(void) {
    ComponentDescription d = {GraphicsExporterComponentType, 0, 0, 0, graphicsExporterIsBaseExporter};
    Movie m = NULL;
    int n = 0;
    Component c;
    for (c = FindNextComponent(NULL, &d); c; c = FindNextComponent(c, &d))
        ++n;
    return n * 10 + (QTStandInNewMovieFromBytes(&m, "", 0) == invalidMovie && m == NULL);
}
