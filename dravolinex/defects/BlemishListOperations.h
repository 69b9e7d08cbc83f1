#pragma once

#include "dravolinex/defects/CBlemishPixel.h"
#include "dravolinex/foundation/Export.h"

// Whole-list operations on defect list objects. The count fields decide how many records are taken. Keys use the
// first object's image columns (points, row runs) and image rows (column runs).

// The target gets the source's records; its capacities end equal to the counts. 1.
DLX_API int CopyBlemishPixel(CBlemishPixel* source, CBlemishPixel* target);
DLX_API int CopyBlemishPixel(CBlemishPixel1* source, CBlemishPixel1* target);
// Sorts the records in place (slots, counts and capacities unchanged; clusters by decreasing area). 1.
DLX_API int SortiereBlemishPixel(CBlemishPixel* list);
DLX_API int SortiereBlemishPixel(CBlemishPixel1* list);
// Union, symmetric difference and intersection of the points and runs of a and b into result; runs are split
// at each other's boundaries. 1, or 0 when the image sizes differ (the result's three count fields are then 0).
DLX_API int SummeBlemishPixel(CBlemishPixel* a, CBlemishPixel* b, CBlemishPixel* result);
DLX_API int DifferenzBlemishPixel(CBlemishPixel* a, CBlemishPixel* b, CBlemishPixel* result);
DLX_API int DurchschnittBlemishPixel(CBlemishPixel* a, CBlemishPixel* b, CBlemishPixel* result);
// Thin clusters become points and runs; points and runs inside the remaining clusters are folded into their
// masks and leave the point and run lists. 1.
DLX_API int BlemishClusterReinigung(CBlemishPixel1* list);
