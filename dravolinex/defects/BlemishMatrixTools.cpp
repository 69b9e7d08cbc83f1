/*
 * Moves defects between typed defect lists and a 16-bit mark image, and between the lists
 * themselves. The painting functions bounds-check each record and then write base defects,
 * clusters and double columns in that order, so later kinds win where they overlap. The sorting
 * functions share one walk that hands each cluster to a callback and deletes it once the callback
 * has taken it. The functions that get bare vectors change only those, so their caller must bring
 * an owning object's count fields back in step before using a function that reads these fields.
 */
#include "dravolinex/defects/BlemishMatrixTools.h"

#include <algorithm>
#include <vector>

namespace {

// How many records of a list an owner's count field names, never more than the storage holds.
template <class V> int fieldCount(int field, const V& v) {
    // The inner max keeps the upper bound from falling below 0, which std::clamp requires. A field
    // of 5 with a capacity of 3 gives 3, and a field of -1 gives 0.
    return std::clamp(field, 0, std::max(v.capacity(), 0));
}

// Sums of caller coordinates formed wide and narrowed (modular) back: no signed overflow for any input.
int sum(long long a, long long b) {
    return static_cast<int>(a + b);
}

// Both ends are inclusive, and first > last paints nothing. The caller must have checked the
// column and both rows against the matrix.
void paintColumn(CI2Matrix* m, int col, int first, int last, uint16_t v) {
    for (int r = first; r <= last; ++r)
        m->row(r)[col] = v;
}

// Points go first, then columns, then rows, so a cell where a column and a row defect cross ends
// up with the row mark. A record that fails its bounds test is skipped whole, not clipped.
void paintBase(CBlemishPixel* list, CI2Matrix* m, int pointMark, int columnMark, int rowMark) {
    const int rows = m->rows, cols = m->columns;
    const PunktDefekt* p = list->PunktDefektListe->data();
    for (int i = 0, n = fieldCount(list->AnzPunktDefekte, *list->PunktDefektListe); i < n; ++i)
        if (p[i].row >= 0 && p[i].col >= 0 && p[i].row < rows && p[i].col < cols)
            m->row(p[i].row)[p[i].col] = static_cast<uint16_t>(pointMark);
    const SpaltenDefekt* s = list->SpaltenDefektListe->data();
    for (int i = 0, n = fieldCount(list->AnzSpaltenDefekte, *list->SpaltenDefektListe); i < n; ++i)
        if (s[i].col >= 0 && s[i].firstRow >= 0 && s[i].lastRow >= 0 && s[i].col < cols && s[i].firstRow < rows &&
            s[i].lastRow < rows)
            paintColumn(m, s[i].col, s[i].firstRow, s[i].lastRow, static_cast<uint16_t>(columnMark));
    const ZeilenDefekt* z = list->ZeilenDefektListe->data();
    // Unlike the column case, the order of the two ends is tested here, because std::fill on a
    // reversed range is undefined, whereas the loop in paintColumn simply does not run.
    for (int i = 0, n = fieldCount(list->AnzZeilenDefekte, *list->ZeilenDefektListe); i < n; ++i)
        if (z[i].row >= 0 && z[i].firstCol >= 0 && z[i].lastCol >= 0 && z[i].row < rows && z[i].firstCol < cols &&
            z[i].lastCol < cols && z[i].firstCol <= z[i].lastCol)
            std::fill(m->row(z[i].row) + z[i].firstCol, m->row(z[i].row) + z[i].lastCol + 1,
                      static_cast<uint16_t>(rowMark));
}

// Runs after paintBase, so its marks replace point, column and row marks. With a background of 0
// or more, the zero cells of a mask also wipe base marks inside the box.
void paintClusters(CBlemishPixel1* list, CI2Matrix* m, int clusterMark, int background) {
    const ClusterDefekt* c = list->ClusterDefektListe->data();
    const auto mark = static_cast<uint16_t>(clusterMark), back = static_cast<uint16_t>(background);
    for (int i = 0, n = fieldCount(list->AnzClusterDefekte, *list->ClusterDefektListe); i < n; ++i) {
        const ClusterDefekt& k = c[i];
        if (k.row < 0 || k.col < 0 || k.height < 1 || k.width < 1 || !k.mask)
            continue;
        // Widened so that a large position plus size cannot overflow and pass the test. With 100
        // columns, column 98 and width 2 fits (100), while width 3 (101) is skipped.
        if ((long long)k.col + k.width > m->columns || (long long)k.row + k.height > m->rows)
            continue;
        for (int y = 0; y < k.height; ++y) {
            uint16_t* out = m->row(k.row + y) + k.col;
            // The mask holds height x width bytes row by row without padding, so its stride is the
            // cluster's width, not the matrix's.
            const unsigned char* in = k.mask + (ptrdiff_t)y * k.width;
            // The sign is tested on the int, since the narrowed copy has lost it: -1 would be
            // stored as 65535.
            if (background < 0) {
                for (int x = 0; x < k.width; ++x)
                    if (in[x])
                        out[x] = mark;
            } else {
                for (int x = 0; x < k.width; ++x)
                    out[x] = in[x] ? mark : back;
            }
        }
    }
}

// Needs room for the column and its right neighbour, so columns - 2 is the last start column
// accepted. A reversed row range paints nothing.
void paintDoubles(CBlemishPixel2* list, CI2Matrix* m, int columnMark) {
    const DoppelSpaltenDefekt* d = list->DoppelSpaltenDefektListe->data();
    const auto v = static_cast<uint16_t>(columnMark);
    for (int i = 0, n = fieldCount(list->AnzDoppelSpaltenDefekte, *list->DoppelSpaltenDefektListe); i < n; ++i)
        if (d[i].col >= 0 && d[i].firstRow >= 0 && d[i].lastRow >= 0 && (long long)d[i].col + 1 < m->columns &&
            d[i].firstRow < m->rows && d[i].lastRow < m->rows)
            for (int r = d[i].firstRow; r <= d[i].lastRow; ++r)
                m->row(r)[d[i].col] = m->row(r)[d[i].col + 1] = v;
}

} // namespace

// The matrix is not cleared here, so cells that no defect covers keep what they held. The result
// is 1 even when the list is null or the matrix unusable, so it does not tell whether anything was
// painted.
int ErzeugeBlemishMatrix(CBlemishPixel* list, CI2Matrix* m, int pointMark, int columnMark, int rowMark) {
    if (!list || !dlx::Usable(m))
        return 1;
    paintBase(list, m, pointMark, columnMark, rowMark);
    return 1;
}

int ErzeugeBlemishMatrix(CBlemishPixel1* list, CI2Matrix* m, int pointMark, int columnMark, int rowMark,
                         int clusterMark, int background) {
    if (!list || !dlx::Usable(m))
        return 1;
    paintBase(list, m, pointMark, columnMark, rowMark);
    paintClusters(list, m, clusterMark, background);
    return 1;
}

// Double columns are painted last and therefore show through clusters that cover the same cells.
int ErzeugeBlemishMatrix(CBlemishPixel2* list, CI2Matrix* m, int pointMark, int columnMark, int rowMark,
                         int clusterMark, int background) {
    if (!list || !dlx::Usable(m))
        return 1;
    paintBase(list, m, pointMark, columnMark, rowMark);
    paintClusters(list, m, clusterMark, background);
    paintDoubles(list, m, columnMark);
    return 1;
}

// Row-major walk with one state per column (the last non-zero row and its value), so the image is read in
// memory order; columns do not influence each other, so this equals the column-by-column rule.
int KorreliereBlemishSpalten(CI2Matrix* m, int L) {
    if (!dlx::Usable(m))
        return 1;
    const int rows = m->rows, cols = m->columns;
    // Starting at -L makes the first gap r + L, which is never below L, so nothing is filled above
    // a column's first mark and a column without marks stays untouched.
    std::vector<long long> last(static_cast<size_t>(cols), -(long long)L);
    std::vector<uint16_t> value(static_cast<size_t>(cols), 0);
    for (int r = 0; r < rows; ++r) {
        const uint16_t* row = m->row(r);
        for (int c = 0; c < cols; ++c) {
            if (!row[c])
                continue;
            const long long gap = r - last[c];
            // A gap of 1 means neighbouring rows with nothing between them. With L = 4, marks in
            // rows 2 and 5 give gap 3 and rows 3 and 4 are filled; marks in rows 2 and 6 give gap
            // 4 and stay apart. The fill writes only to rows already walked, so filled cells are
            // not taken for new marks.
            if (gap >= 2 && gap < L)
                for (long long k = last[c] + 1; k < r; ++k)
                    m->row(static_cast<int>(k))[c] = row[c];
            last[c] = r;
            value[c] = row[c];
        }
    }
    // The bottom edge acts as a mark in row `rows`, with the column's last value as fill. With 10
    // rows, L = 4 and the last mark in row 7, the gap is 3 and rows 8 and 9 are filled.
    for (int c = 0; c < cols; ++c) {
        const long long gap = rows - last[c];
        if (gap >= 2 && gap < L)
            for (long long k = last[c] + 1; k < rows; ++k)
                m->row(static_cast<int>(k))[c] = value[c];
    }
    return 1;
}

// Works in two passes: short double columns are first copied to the cluster list and flagged, then
// deleted. The comparison is strict, so with limit 3 a record on rows 5 to 6 (height 2) is
// converted and one on rows 5 to 7 stays.
int KonvertiereDoppelspaltenToCluster(CBlemishPixel2* list, int limit) {
    DoppelSpaltenDefektVektor& d = *list->DoppelSpaltenDefektListe;
    ClusterDefektVektor& clusters = *list->ClusterDefektListe;
    const int n = std::min(std::max(list->AnzDoppelSpaltenDefekte, 0), d.count());
    std::vector<char> flagged(static_cast<size_t>(n), 0);
    for (int j = 0; j < n; ++j) {
        const DoppelSpaltenDefekt& r = *d[j];
        const long long height = (long long)r.lastRow - r.firstRow + 1;
        if (height < limit) {
            clusters.AddClusterDefekt(r.firstRow, r.col, static_cast<int>(height), 2);
            flagged[static_cast<size_t>(j)] = 1;
        }
    }
    // Going backwards keeps the flags valid. A deletion moves the last element into slot j, and
    // that element is either already judged or lies beyond n, so the slots below j still match
    // their flags.
    for (int j = n - 1; j >= 0; --j)
        if (flagged[static_cast<size_t>(j)])
            d.DelSpaltenDefekt(j);
    // Both lists have changed, so both count fields are refreshed for code that walks by them.
    list->AnzClusterDefekte = clusters.count();
    list->AnzDoppelSpaltenDefekte = d.count();
    return 0;
}

namespace {

// The 64-bit row makes the product 64 bits wide, so large matrices do not overflow. There is no
// range check: callers rule out negative positions, and the matrix must cover the cluster.
unsigned char& markAt(unsigned char* marks, int rowLength, long long row, long long col) {
    return marks[row * rowLength + col];
}

// Walks the clusters, re-examining slot i after a deletion. take(cluster) returns the records it added, or -1 to
// keep the cluster.
template <class Take> int sortOut(ClusterDefektVektor* clusters, Take take) {
    int added = 0;
    for (int i = 0; i < clusters->count();) {
        const int n = take((*clusters)[i]);
        if (n < 0) {
            ++i;
            continue;
        }
        added += n;
        clusters->DelClusterDefekt(i);
    }
    return added;
}

// Maximal runs of k in [0, length) where marked(k); each run is handed to emit(first, last) and cleared.
template <class Marked, class Clear, class Emit> int splitRuns(int length, Marked marked, Clear clear, Emit emit) {
    int runs = 0;
    for (int k = 0; k < length;) {
        if (!marked(k)) {
            ++k;
            continue;
        }
        const int first = k;
        for (; k < length && marked(k); ++k)
            clear(k);
        emit(first, k - 1);
        ++runs;
    }
    return runs;
}

} // namespace

int ClusterAussortierung(ClusterDefektVektor* clusters, PunktDefektVektor* points) {
    return sortOut(clusters, [&](const ClusterDefekt& c) {
        if (c.height != 1 || c.width != 1)
            return -1;
        points->AddPunktDefekt(c.row, c.col);
        return 1;
    });
}

int ClusterAussortierung(ClusterDefektVektor* clusters, PunktDefektVektor* points, unsigned char* marks,
                         int rowLength) {
    return sortOut(clusters, [&](const ClusterDefekt& c) {
        if (c.height != 1 || c.width != 1)
            return -1;
        points->AddPunktDefekt(c.row, c.col);
        // A negative position has no mark to clear, but its point is still added. The
        // run-splitting overloads below drop such a cluster without any record.
        if (c.row >= 0 && c.col >= 0)
            markAt(marks, rowLength, c.row, c.col) = 0;
        return 1;
    });
}

// A 1 x 1 cluster is kept, as it belongs to the point overload. Row 10 with height 3 becomes the
// column run 10 to 12.
int ClusterAussortierung(ClusterDefektVektor* clusters, SpaltenDefektVektor* columns) {
    return sortOut(clusters, [&](const ClusterDefekt& c) {
        if (c.width != 1 || c.height < 2)
            return -1;
        columns->AddSpaltenDefekt(c.col, c.row, sum(c.row, c.height - 1LL));
        return 1;
    });
}

int ClusterAussortierung(ClusterDefektVektor* clusters, SpaltenDefektVektor* columns, unsigned char* marks,
                         int rowLength) {
    return sortOut(clusters, [&](const ClusterDefekt& c) {
        if (c.width != 1 || c.height < 2)
            return -1;
        // Returning 0 rather than -1 removes the cluster although nothing was added.
        if (c.row < 0 || c.col < 0)
            return 0;
        auto at = [&](int k) -> unsigned char& { return markAt(marks, rowLength, (long long)c.row + k, c.col); };
        // Runs are relative to the cluster's first row. A cluster at row 10 with marks 1 1 0 1 1
        // yields rows 10 to 11 and 13 to 14; one whose marks are all zero disappears without a
        // record.
        return splitRuns(
            c.height, [&](int k) { return at(k) != 0; }, [&](int k) { at(k) = 0; },
            [&](int f, int l) { columns->AddSpaltenDefekt(c.col, sum(c.row, f), sum(c.row, l)); });
    });
}

// The transposed form of the column overload: height 1 and at least 2 wide.
int ClusterAussortierung(ClusterDefektVektor* clusters, ZeilenDefektVektor* rows) {
    return sortOut(clusters, [&](const ClusterDefekt& c) {
        if (c.height != 1 || c.width < 2)
            return -1;
        rows->AddZeilenDefekt(c.row, c.col, sum(c.col, c.width - 1LL));
        return 1;
    });
}

int ClusterAussortierung(ClusterDefektVektor* clusters, ZeilenDefektVektor* rows, unsigned char* marks, int rowLength) {
    return sortOut(clusters, [&](const ClusterDefekt& c) {
        if (c.height != 1 || c.width < 2)
            return -1;
        if (c.row < 0 || c.col < 0)
            return 0;
        auto at = [&](int k) -> unsigned char& { return markAt(marks, rowLength, c.row, (long long)c.col + k); };
        return splitRuns(
            c.width, [&](int k) { return at(k) != 0; }, [&](int k) { at(k) = 0; },
            [&](int f, int l) { rows->AddZeilenDefekt(c.row, sum(c.col, f), sum(c.col, l)); });
    });
}

int ClusterAussortierung(ClusterDefektVektor* clusters, DoppelSpaltenDefektVektor* doubles, unsigned char* marks,
                         int rowLength) {
    return sortOut(clusters, [&](const ClusterDefekt& c) {
        if (c.width != 2 || c.height < 2)
            return -1;
        if (c.row < 0 || c.col < 0)
            return 0;
        auto at = [&](int k, int x) -> unsigned char& {
            return markAt(marks, rowLength, (long long)c.row + k, (long long)c.col + x);
        };
        // A row counts as marked when either of its two cells is, and both are cleared together.
        // Rows marked (1, 0) and (0, 1) therefore join into one double run.
        return splitRuns(
            c.height, [&](int k) { return at(k, 0) != 0 || at(k, 1) != 0; }, [&](int k) { at(k, 0) = at(k, 1) = 0; },
            [&](int f, int l) { doubles->AddSpaltenDefekt(c.col, sum(c.row, f), sum(c.row, l)); });
    });
}

namespace {

// Does nothing for a cluster without a mask. The cell must lie inside the box: in a cluster at row
// 4, column 7 with width 3, cell (5, 9) has index 1 * 3 + 2 = 5.
void setMask(ClusterDefekt& c, long long row, long long col) {
    if (c.mask)
        c.mask[(row - c.row) * c.width + (col - c.col)] = 1;
}

bool insideBox(const ClusterDefekt& c, long long row, long long col) {
    return row >= c.row && row < (long long)c.row + c.height && col >= c.col && col < (long long)c.col + c.width;
}

} // namespace

// Tests each point against every cluster without stopping at the first hit, so a point in two
// overlapping boxes sets both masks and is appended twice. A cluster without a mask still counts
// as touched.
int ClusterTrennung(PunktDefektVektor* source, ClusterDefektVektor* clusters, PunktDefektVektor* target) {
    int added = 0;
    for (int i = 0; i < source->count(); ++i) {
        const PunktDefekt p = (*source)[i];
        for (int k = 0; k < clusters->count(); ++k) {
            ClusterDefekt& c = (*clusters)[k];
            if (!insideBox(c, p.row, p.col))
                continue;
            setMask(c, p.row, p.col);
            target->AddPunktDefekt(p.row, p.col);
            ++added;
        }
    }
    return added;
}

// Cuts each column defect to the rows of every box it crosses and appends the cut piece, not the
// whole record. Rows 2 to 9 against a box at row 5 with height 3 give 5 to 7.
int ClusterTrennung(SpaltenDefektVektor* source, ClusterDefektVektor* clusters, SpaltenDefektVektor* target) {
    int added = 0;
    for (int i = 0; i < source->count(); ++i) {
        const SpaltenDefekt s = (*source)[i];
        for (int k = 0; k < clusters->count(); ++k) {
            ClusterDefekt& c = (*clusters)[k];
            if (s.col < c.col || s.col >= (long long)c.col + c.width)
                continue;
            const int first = std::max(s.firstRow, c.row);
            const int last = static_cast<int>(std::min<long long>(s.lastRow, (long long)c.row + c.height - 1));
            // The column matches, but the defect ends above the box or starts below it.
            if (first > last)
                continue;
            for (int r = first; r <= last; ++r)
                setMask(c, r, s.col);
            target->AddSpaltenDefekt(s.col, first, last);
            ++added;
        }
    }
    return added;
}

// Same as the column form with rows and columns exchanged: the row must lie in the box and the
// column range is cut.
int ClusterTrennung(ZeilenDefektVektor* source, ClusterDefektVektor* clusters, ZeilenDefektVektor* target) {
    int added = 0;
    for (int i = 0; i < source->count(); ++i) {
        const ZeilenDefekt z = (*source)[i];
        for (int k = 0; k < clusters->count(); ++k) {
            ClusterDefekt& c = (*clusters)[k];
            if (z.row < c.row || z.row >= (long long)c.row + c.height)
                continue;
            const int first = std::max(z.firstCol, c.col);
            const int last = static_cast<int>(std::min<long long>(z.lastCol, (long long)c.col + c.width - 1));
            if (first > last)
                continue;
            for (int x = first; x <= last; ++x)
                setMask(c, z.row, x);
            target->AddZeilenDefekt(z.row, first, last);
            ++added;
        }
    }
    return added;
}

// With 100 rows and m = 2 the last permitted row is 97, so a double column on rows 0 to 99 is
// clipped to 2 to 97.
int RandBegrenzung(DoppelSpaltenDefektVektor* doubles, int rows, int columns, int m) {
    const long long lastCol = (long long)columns - m - 1, lastRow = (long long)rows - m - 1;
    for (int i = 0; i < doubles->count();) {
        DoppelSpaltenDefekt& d = *(*doubles)[i];
        if (d.col < m || d.col > lastCol || d.lastRow < m || d.firstRow > lastRow) {
            // The index stays, because another element now sits in this slot and has yet to be
            // tested.
            doubles->DelSpaltenDefekt(i);
            continue;
        }
        d.firstRow = std::max(d.firstRow, m);
        d.lastRow = static_cast<int>(std::min<long long>(d.lastRow, lastRow));
        ++i;
    }
    return doubles->count();
}

namespace {

// Two inclusive row ranges overlap exactly when neither starts after the other ends. The far edges
// are computed wide so that a window near the int limit does not wrap.
bool inWindow(const SpaltenDefekt& s, int x, int y, int w, int h) {
    return s.col >= x && s.col <= (long long)x + w - 1 && s.firstRow <= (long long)y + h - 1 && s.lastRow >= y;
}

} // namespace

// Uses the same test as GetSpaBlemish, so its result is the array size needed to receive every
// match.
int GetSpaBlemishAnz(int x, int y, int w, int h, CBlemishPixel2* list) {
    int n = 0;
    for (int i = 0; i < list->AnzSpaltenDefekte; ++i)
        n += inWindow((*list->SpaltenDefektListe)[i], x, y, w, h);
    return n;
}

int GetSpaBlemish(int x, int y, int w, int h, CBlemishPixel2* list, int n, unsigned short* columns,
                  unsigned short* firstRows, unsigned short* lengths) {
    if (!columns || !firstRows || !lengths)
        return 0;
    int copied = 0;
    for (int i = 0; i < list->AnzSpaltenDefekte && copied < n; ++i) {
        const SpaltenDefekt& s = (*list->SpaltenDefektListe)[i];
        if (!inWindow(s, x, y, w, h))
            continue;
        // Only the part inside the window is reported. For y = 10, h = 20 and a defect on rows 5
        // to 15, the first row is 10, the last 15 and the length 6. The outputs are 16 bits wide,
        // so larger values are reduced modulo 65536.
        const int first = std::max(s.firstRow, y);
        const long long last = std::min<long long>((long long)y + h - 1, s.lastRow);
        columns[copied] = static_cast<unsigned short>(s.col);
        firstRows[copied] = static_cast<unsigned short>(first);
        lengths[copied] = static_cast<unsigned short>(last - first + 1);
        ++copied;
    }
    return copied;
}

// Takes the encoding GetSpaBlemish writes: first row 10 with length 6 is stored as rows 10 to 15.
// If an array is null nothing is added, but the count field is still brought in line with the list
// and returned.
int SetSpaBlemish(int n, unsigned short* columns, unsigned short* firstRows, unsigned short* lengths,
                  CBlemishPixel2* list) {
    SpaltenDefektVektor& v = *list->SpaltenDefektListe;
    if (columns && firstRows && lengths)
        for (int i = 0; i < n; ++i)
            v.AddSpaltenDefekt(columns[i], firstRows[i], sum(firstRows[i], lengths[i] - 1LL));
    list->AnzSpaltenDefekte = v.count();
    return list->AnzSpaltenDefekte;
}

void SetSpaBlemish2(CBlemishPixel2* source, CBlemishPixel2* target) {
    // Gathered first, so that a source that is also the target is not emptied before it is read.
    std::vector<SpaltenDefekt> columns;
    for (int i = 0; i < source->AnzSpaltenDefekte; ++i)
        columns.push_back((*source->SpaltenDefektListe)[i]);
    for (int i = 0; i < source->AnzDoppelSpaltenDefekte; ++i) {
        const DoppelSpaltenDefekt* d = (*source->DoppelSpaltenDefektListe)[i];
        // A double column at 7 on rows 3 to 9 becomes columns 7 and 8, each on rows 3 to 9.
        columns.emplace_back(d->col, d->firstRow, d->lastRow);
        columns.emplace_back(sum(d->col, 1), d->firstRow, d->lastRow);
    }
    // From here on only column defects are written, so the source's points, rows and clusters do
    // not reach the target.
    target->Reset();
    SpaltenDefektVektor& v = *target->SpaltenDefektListe;
    for (const SpaltenDefekt& s : columns)
        v.AddSpaltenDefekt(s.col, s.firstRow, s.lastRow);
    target->AnzSpaltenDefekte = v.count();
}
