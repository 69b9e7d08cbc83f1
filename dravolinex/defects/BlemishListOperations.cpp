/*
 * Copies, sorts and combines whole defect lists, and folds points and runs into clusters. The set
 * operations take keyed copies of both inputs, bring them into position order, and write the
 * combined records to the result, which may therefore be one of the inputs. The cluster clean-up
 * is built on them: it turns thin clusters into points and runs, unites these with the list,
 * collects what the remaining clusters cover, and removes that part again. Records are read by the
 * lists' count fields, so these must be brought up to date whenever a vector has been filled
 * directly.
 */
#include "dravolinex/defects/BlemishListOperations.h"

#include "dravolinex/defects/BlemishMatrixTools.h"
#include "dravolinex/defects/DefektVektorenmS.h"
#include "dravolinex/defects/RunMerge.h"

#include <algorithm>
#include <vector>

using namespace dlx::defects;

namespace {

// The records a count field names, read from the storage (never past it).
template <class V> int taken(int field, const V& v) {
    // A field of 12 on a capacity of 10 gives 10, and a negative field gives 0. The inner max
    // keeps the upper bound from falling below 0, which std::clamp does not allow.
    return std::clamp(field, 0, std::max(v.capacity(), 0));
}

// Returns copies, so the source vector may be reset or refilled afterwards.
template <class Rec> std::vector<Rec> firstRecords(const DefektVektorBasis<Rec>& v, int field) {
    const int n = taken(field, v);
    return std::vector<Rec>(v.data(), v.data() + n);
}

// The key is the negated row-major position: with L = 100, row 2 and column 5 give -205. L must be
// the image width, or different pixels could share a key; as a long long it also makes the product
// 64 bits wide.
void keyedPoints(PunktDefektVektormS& k, const CBlemishPixel* o, long long L) {
    for (const PunktDefekt& p : firstRecords(*o->PunktDefektListe, o->AnzPunktDefekte))
        k.AddPunktDefekt(p.row, p.col, -(p.col + L * p.row));
}
// Runs are keyed by their start, with L as the length of the line they lie on: image rows here,
// image columns for row runs.
void keyedColumns(SpaltenDefektVektormS& k, const CBlemishPixel* o, long long L) {
    for (const SpaltenDefekt& s : firstRecords(*o->SpaltenDefektListe, o->AnzSpaltenDefekte))
        k.AddSpaltenDefekt(s.col, s.firstRow, s.lastRow, -runPos(s.firstRow, s.col, L));
}
void keyedRows(ZeilenDefektVektormS& k, const CBlemishPixel* o, long long L) {
    for (const ZeilenDefekt& z : firstRecords(*o->ZeilenDefektListe, o->AnzZeilenDefekte))
        k.AddZeilenDefekt(z.row, z.firstCol, z.lastCol, -runPos(z.firstCol, z.row, L));
}

int setOperation(CBlemishPixel* a, CBlemishPixel* b, CBlemishPixel* result, PieceMode mode) {
    // Keyed copies first, so that a result that is also an input is read before it is written.
    const long long cols = a->Spaltenanzahl, rows = a->Zeilenanzahl;
    PunktDefektVektormS pa(1), pb(1);
    SpaltenDefektVektormS sa(1), sb(1);
    ZeilenDefektVektormS za(1), zb(1);
    // Keys of two lists compare only when both use the same line length: row 2, column 5 is
    // position 205 at width 100 but 245 at width 120.
    const bool sameSize = a->Zeilenanzahl == b->Zeilenanzahl && a->Spaltenanzahl == b->Spaltenanzahl;
    if (sameSize) {
        keyedPoints(pa, a, cols);
        keyedPoints(pb, b, cols);
        keyedColumns(sa, a, rows);
        keyedColumns(sb, b, rows);
        keyedRows(za, a, cols);
        keyedRows(zb, b, cols);
    }
    // Cleared before the size check, so a mismatch leaves empty counts even when the result is
    // also an input.
    result->AnzPunktDefekte = result->AnzSpaltenDefekte = result->AnzZeilenDefekte = 0;
    if (!sameSize)
        return 0;
    result->Spaltenanzahl = static_cast<int>(cols);
    result->Zeilenanzahl = static_cast<int>(rows);

    // The points of a are combined in place inside the keyed copy pa; only the finished set is
    // copied to the result.
    if (mode == PieceMode::Union)
        pa.Sum(&pb);
    if (mode == PieceMode::Difference)
        pa.Dif(&pb);
    if (mode == PieceMode::Intersection)
        pa.Cut(&pb);
    result->AnzPunktDefekte = pa.Copy(result->PunktDefektListe);

    // The walk steps through both run lists side by side, so both must be in the same order first.
    sa.Sort();
    sb.Sort();
    SpaltenDefektVektor& sOut = *result->SpaltenDefektListe;
    sOut.Reset();
    // The line length passed here has to be the one the column keys were built with, that is, the
    // image rows.
    runPieceWalk(sa.data(), sa.count(), sb.data(), sb.count(), rows, mode,
                 [&](int col, int first, int last) { sOut.AddSpaltenDefekt(col, first, last); });
    result->AnzSpaltenDefekte = sOut.count();

    za.Sort();
    zb.Sort();
    ZeilenDefektVektor& zOut = *result->ZeilenDefektListe;
    zOut.Reset();
    // Same walk for row runs, whose lines are as long as the image is wide.
    runPieceWalk(za.data(), za.count(), zb.data(), zb.count(), cols, mode,
                 [&](int row, int first, int last) { zOut.AddZeilenDefekt(row, first, last); });
    result->AnzZeilenDefekte = zOut.count();
    return 1;
}

// Sorts a list's first records through their keyed twins and writes them back into the same slots.
template <class Rec, class Keyed, class MakeKey, class Back>
void sortInPlace(DefektVektorBasis<Rec>& v, int field, MakeKey makeKey, Back back) {
    // makeKey must add exactly one record per call, because the loop that writes back reads n
    // records from k.
    const int n = taken(field, v);
    Keyed k(1);
    for (int i = 0; i < n; ++i)
        makeKey(k, v.data()[i]);
    k.Sort();
    // All records were copied into k before this loop, so overwriting the slots loses nothing;
    // back drops the key again.
    for (int i = 0; i < n; ++i)
        v.data()[i] = back(k.data()[i]);
}

// A run without its orientation: line is the column of a column run or the row of a row run, and
// first..last includes both ends.
struct R {
    int line, first, last;
};

// Overlapping runs of one line joined into one (a cluster list can hand the same pixels out twice).
template <class Vec, class Get, class Add> void joinOverlaps(Vec& v, Get get, Add add) {
    std::vector<R> runs;
    for (int i = 0; i < v.count(); ++i)
        runs.push_back(get(v[i]));
    // Brings runs of one line together by rising start, so a single pass that looks only at the
    // next run finds every overlap.
    std::sort(runs.begin(), runs.end(),
              [](const R& x, const R& y) { return x.line != y.line ? x.line < y.line : x.first < y.first; });
    v.Reset();
    for (size_t i = 0; i < runs.size();) {
        R cur = runs[i++];
        // Runs 0..5, 3..9 and 10..12 of one line become 0..9 and 10..12: sharing a pixel joins
        // runs, merely touching does not.
        for (; i < runs.size() && runs[i].line == cur.line && runs[i].first <= cur.last; ++i)
            cur.last = std::max(cur.last, runs[i].last);
        add(v, cur.line, cur.first, cur.last);
    }
}

} // namespace

int CopyBlemishPixel(CBlemishPixel* source, CBlemishPixel* target) {
    // All three kinds are read out before the target is touched, so source and target may be the
    // same object.
    const auto p = firstRecords(*source->PunktDefektListe, source->AnzPunktDefekte);
    const auto s = firstRecords(*source->SpaltenDefektListe, source->AnzSpaltenDefekte);
    const auto z = firstRecords(*source->ZeilenDefektListe, source->AnzZeilenDefekte);
    PunktDefektVektor& tp = *target->PunktDefektListe;
    tp.Create(static_cast<int>(p.size()));
    tp.Reset();
    for (const auto& r : p)
        tp.AddPunktDefekt(r.row, r.col);
    SpaltenDefektVektor& ts = *target->SpaltenDefektListe;
    ts.Create(static_cast<int>(s.size()));
    ts.Reset();
    for (const auto& r : s)
        ts.AddSpaltenDefekt(r.col, r.firstRow, r.lastRow);
    ZeilenDefektVektor& tz = *target->ZeilenDefektListe;
    tz.Create(static_cast<int>(z.size()));
    tz.Reset();
    for (const auto& r : z)
        tz.AddZeilenDefekt(r.row, r.firstCol, r.lastCol);
    target->AnzPunktDefekte = tp.count();
    target->AnzSpaltenDefekte = ts.count();
    target->AnzZeilenDefekte = tz.count();
    target->Spaltenanzahl = source->Spaltenanzahl;
    target->Zeilenanzahl = source->Zeilenanzahl;
    return 1;
}

// Clusters are set aside first, then the base part is copied, then the target's clusters are
// rebuilt.
int CopyBlemishPixel(CBlemishPixel1* source, CBlemishPixel1* target) {
    ClusterDefektVektor copies(1); // masks as 0/1 with row stride = width
    const ClusterDefektVektor& sc = *source->ClusterDefektListe;
    for (int i = 0, n = taken(source->AnzClusterDefekte, sc); i < n; ++i) {
        const ClusterDefekt& c = sc.data()[i];
        copies.AddClusterDefekt(c.row, c.col, c.height, c.width, c.mask, c.width);
    }
    // The casts choose the overload for points and runs; without them this call would be to the
    // function itself, without end.
    CopyBlemishPixel(static_cast<CBlemishPixel*>(source), static_cast<CBlemishPixel*>(target));
    ClusterDefektVektor& tc = *target->ClusterDefektListe;
    tc.Reset();
    for (int i = 0; i < copies.count(); ++i)
        tc.AppendCopy(copies[i]);
    target->AnzClusterDefekte = tc.count();
    return 1;
}

int SortiereBlemishPixel(CBlemishPixel* list) {
    // Keys use the list's own image size, so both size fields must be set before sorting.
    const long long cols = list->Spaltenanzahl, rows = list->Zeilenanzahl;
    sortInPlace<PunktDefekt, PunktDefektVektormS>(
        *list->PunktDefektListe, list->AnzPunktDefekte,
        [&](PunktDefektVektormS& k, const PunktDefekt& p) { k.AddPunktDefekt(p.row, p.col, -(p.col + cols * p.row)); },
        [](const PunktDefektmS& k) { return PunktDefekt(k.row, k.col); });
    sortInPlace<SpaltenDefekt, SpaltenDefektVektormS>(
        *list->SpaltenDefektListe, list->AnzSpaltenDefekte,
        [&](SpaltenDefektVektormS& k, const SpaltenDefekt& s) {
            k.AddSpaltenDefekt(s.col, s.firstRow, s.lastRow, -runPos(s.firstRow, s.col, rows));
        },
        [](const SpaltenDefektmS& k) { return SpaltenDefekt(k.col, k.firstRow, k.lastRow); });
    sortInPlace<ZeilenDefekt, ZeilenDefektVektormS>(
        *list->ZeilenDefektListe, list->AnzZeilenDefekte,
        [&](ZeilenDefektVektormS& k, const ZeilenDefekt& z) {
            k.AddZeilenDefekt(z.row, z.firstCol, z.lastCol, -runPos(z.firstCol, z.row, cols));
        },
        [](const ZeilenDefektmS& k) { return ZeilenDefekt(k.row, k.firstCol, k.lastCol); });
    return 1;
}

// Points and runs go through the base overload, chosen by the cast. Clusters are gathered in a
// keyed vector, sorted there and appended again, since their vector is emptied in between.
int SortiereBlemishPixel(CBlemishPixel1* list) {
    SortiereBlemishPixel(static_cast<CBlemishPixel*>(list));
    ClusterDefektVektor& c = *list->ClusterDefektListe;
    ClusterDefektVektormS k(1);
    for (int i = 0, n = taken(list->AnzClusterDefekte, c); i < n; ++i)
        k.AddClusterDefektEnd(&c.data()[i]);
    k.Sort();
    c.Reset();
    for (int i = 0; i < k.count(); ++i) {
        const ClusterDefektmS& r = k[i];
        ClusterDefekt plain;
        plain.row = r.row;
        plain.col = r.col;
        plain.height = r.height;
        plain.width = r.width;
        plain.mask = r.mask;
        c.AppendCopy(plain);
    }
    return 1;
}

int SummeBlemishPixel(CBlemishPixel* a, CBlemishPixel* b, CBlemishPixel* result) {
    return setOperation(a, b, result, PieceMode::Union);
}

// Symmetric: what lies in exactly one of the two lists remains. It acts as plain removal only when
// b is wholly contained in a.
int DifferenzBlemishPixel(CBlemishPixel* a, CBlemishPixel* b, CBlemishPixel* result) {
    return setOperation(a, b, result, PieceMode::Difference);
}

int DurchschnittBlemishPixel(CBlemishPixel* a, CBlemishPixel* b, CBlemishPixel* result) {
    return setOperation(a, b, result, PieceMode::Intersection);
}

int BlemishClusterReinigung(CBlemishPixel1* list) {
    ClusterDefektVektor& clusters = *list->ClusterDefektListe;
    CBlemishPixel t1(1000);
    // The temporary list needs the same image size as the input, otherwise the union below would
    // refuse to combine them and give empty lists.
    t1.Zeilenanzahl = list->Zeilenanzahl;
    t1.Spaltenanzahl = list->Spaltenanzahl;
    // The type of the target vector selects which shape is taken out of the clusters. This comes
    // before the absorbing step, so that only the remaining clusters take in points and runs.
    ClusterAussortierung(&clusters, t1.PunktDefektListe.get());
    ClusterAussortierung(&clusters, t1.SpaltenDefektListe.get());
    ClusterAussortierung(&clusters, t1.ZeilenDefektListe.get());
    t1.AnzPunktDefekte = t1.PunktDefektListe->count();
    t1.AnzSpaltenDefekte = t1.SpaltenDefektListe->count();
    t1.AnzZeilenDefekte = t1.ZeilenDefektListe->count();

    CBlemishPixel t2(1000);
    // Forming the union, rather than appending, keeps a pixel that is both in the list and in a
    // thin cluster from standing twice.
    SummeBlemishPixel(list, &t1, &t2);

    // What the remaining clusters absorb. T3 is a set: a point inside two overlapping clusters is taken once,
    // and run parts handed out by overlapping clusters are joined, so the difference removes them wholly.
    CBlemishPixel t3(1000);
    t3.Zeilenanzahl = list->Zeilenanzahl;
    t3.Spaltenanzahl = list->Spaltenanzahl;
    for (int i = 0; i < t2.AnzPunktDefekte; ++i) {
        const PunktDefekt p = (*t2.PunktDefektListe)[i];
        bool absorbed = false;
        for (int k = 0; k < clusters.count(); ++k) {
            ClusterDefekt& c = clusters[k];
            // The box is half open: row 10 with height 3 covers rows 10 to 12. The sums are formed
            // in long long so that they cannot overflow int.
            if (p.row < c.row || p.row >= (long long)c.row + c.height || p.col < c.col ||
                p.col >= (long long)c.col + c.width)
                continue;
            // For a cluster at row 10, column 20 with width 4, the point (11, 22) sets mask entry
            // 1 * 4 + 2 = 6. A cluster without a mask still absorbs the point.
            if (c.mask)
                c.mask[((long long)p.row - c.row) * c.width + (p.col - c.col)] = 1;
            // The search goes on after a hit, so every cluster that covers the point gets its mask
            // entry set.
            absorbed = true;
        }
        if (absorbed)
            t3.PunktDefektListe->AddPunktDefekt(p.row, p.col);
    }
    // Collects the parts of the runs that lie inside clusters; parts outside stay in t2 alone and
    // so survive the difference.
    ClusterTrennung(t2.SpaltenDefektListe.get(), &clusters, t3.SpaltenDefektListe.get());
    ClusterTrennung(t2.ZeilenDefektListe.get(), &clusters, t3.ZeilenDefektListe.get());
    joinOverlaps(
        *t3.SpaltenDefektListe,
        [](const SpaltenDefekt& s) {
            return R{s.col, s.firstRow, s.lastRow};
        },
        [](SpaltenDefektVektor& v, int line, int f, int l) { v.AddSpaltenDefekt(line, f, l); });
    joinOverlaps(
        *t3.ZeilenDefektListe,
        [](const ZeilenDefekt& z) {
            return R{z.row, z.firstCol, z.lastCol};
        },
        [](ZeilenDefektVektor& v, int line, int f, int l) { v.AddZeilenDefekt(line, f, l); });
    // The set operation reads the count fields, not the vectors' counts, so without these lines
    // nothing would be removed.
    t3.AnzPunktDefekte = t3.PunktDefektListe->count();
    t3.AnzSpaltenDefekte = t3.SpaltenDefektListe->count();
    t3.AnzZeilenDefekte = t3.ZeilenDefektListe->count();

    // Everything in t3 also lies in t2, so the symmetric difference leaves exactly the records
    // outside the clusters.
    DifferenzBlemishPixel(&t2, &t3, list);
    // The cluster vector was changed in place above, so its count field has to follow.
    list->AnzClusterDefekte = clusters.count();
    return 1;
}
