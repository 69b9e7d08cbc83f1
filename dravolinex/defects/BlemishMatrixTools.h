#pragma once

#include "dravolinex/defects/CBlemishPixel2.h"
#include "dravolinex/foundation/CI2Matrix.h"
#include "dravolinex/foundation/Export.h"

// Moving defects between a defect list and a 16-bit mark image, and between the lists of one defect list.
// Lists are walked over their owner's count fields where an object is given, over their own counts otherwise.
// Deleting while walking re-examines the slot the last element moved into.

// Paints the list into the prepared matrix with the given marks (stored as 16-bit values); entries that do not lie
// wholly inside it, or have negative coordinates, are skipped. With background < 0 the cells of a cluster box
// outside its mask keep their value, otherwise they get the background. Double columns get the column mark. 1.
DLX_API int ErzeugeBlemishMatrix(CBlemishPixel* list, CI2Matrix* m, int pointMark, int columnMark, int rowMark);
DLX_API int ErzeugeBlemishMatrix(CBlemishPixel1* list, CI2Matrix* m, int pointMark, int columnMark, int rowMark,
                                 int clusterMark, int background);
DLX_API int ErzeugeBlemishMatrix(CBlemishPixel2* list, CI2Matrix* m, int pointMark, int columnMark, int rowMark,
                                 int clusterMark, int background);

// Fills vertical gaps of 1 to L - 2 cells between marks of one column, and below its last mark when the bottom
// edge is closer than L, with the value of the mark below (or of the last mark); never above a column's first
// mark. 1.
DLX_API int KorreliereBlemishSpalten(CI2Matrix* m, int L);

// Double columns lower than limit become 2-wide all-ones clusters. 0.
DLX_API int KonvertiereDoppelspaltenToCluster(CBlemishPixel2* list, int limit);

// Degenerate clusters out of the cluster list: 1 x 1 into points, 1-wide into column runs, 1-high into row runs.
// With a mark matrix (bytes, the given row length) the marks of what is taken out are cleared, and 1-wide, 1-high
// and 2-wide clusters are split into runs of marked rows (columns). Each returns the number of records added.
DLX_API int ClusterAussortierung(ClusterDefektVektor* clusters, PunktDefektVektor* points);
DLX_API int ClusterAussortierung(ClusterDefektVektor* clusters, PunktDefektVektor* points, unsigned char* marks,
                                 int rowLength);
DLX_API int ClusterAussortierung(ClusterDefektVektor* clusters, SpaltenDefektVektor* columns);
DLX_API int ClusterAussortierung(ClusterDefektVektor* clusters, SpaltenDefektVektor* columns, unsigned char* marks,
                                 int rowLength);
DLX_API int ClusterAussortierung(ClusterDefektVektor* clusters, ZeilenDefektVektor* rows);
DLX_API int ClusterAussortierung(ClusterDefektVektor* clusters, ZeilenDefektVektor* rows, unsigned char* marks,
                                 int rowLength);
DLX_API int ClusterAussortierung(ClusterDefektVektor* clusters, DoppelSpaltenDefektVektor* doubles,
                                 unsigned char* marks, int rowLength);

// Every part of a source defect inside a cluster box is set in that cluster's mask and appended to the target
// (once per cluster it touches). The number appended.
DLX_API int ClusterTrennung(PunktDefektVektor* source, ClusterDefektVektor* clusters, PunktDefektVektor* target);
DLX_API int ClusterTrennung(SpaltenDefektVektor* source, ClusterDefektVektor* clusters, SpaltenDefektVektor* target);
DLX_API int ClusterTrennung(ZeilenDefektVektor* source, ClusterDefektVektor* clusters, ZeilenDefektVektor* target);

// Removes double columns within margin m of the left/right edge or wholly outside rows m .. rows - m - 1, and
// clips the others to those rows. The new element count (the owner's count field is the caller's).
DLX_API int RandBegrenzung(DoppelSpaltenDefektVektor* doubles, int rows, int columns, int m);

// Column defects in the window of column x, row y, width w, height h.
DLX_API int GetSpaBlemishAnz(int x, int y, int w, int h, CBlemishPixel2* list);
// Copies up to n of them (column, first row clipped to the window, length inside it). The number copied.
DLX_API int GetSpaBlemish(int x, int y, int w, int h, CBlemishPixel2* list, int n, unsigned short* columns,
                          unsigned short* firstRows, unsigned short* lengths);
// Appends n column defects (column, first row, first row + length - 1). The new column count.
DLX_API int SetSpaBlemish(int n, unsigned short* columns, unsigned short* firstRows, unsigned short* lengths,
                          CBlemishPixel2* list);
// Empties the target and gives it the source's column defects and each double column as its two columns.
DLX_API void SetSpaBlemish2(CBlemishPixel2* source, CBlemishPixel2* target);
