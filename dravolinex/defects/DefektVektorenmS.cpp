/*
 * Does set arithmetic on defect lists: a plain list is copied in with a sort key per record,
 * combined with a second list and copied back. Points and runs are sorted and walked side by side
 * into a fresh list, which then replaces this one, so both lists must have been keyed with the
 * same L. Clusters have no such walk; their Sum inserts records one by one and fuses those that
 * overlap. The cluster list also owns raw masks, and each mask must belong to one slot.
 */
#include "dravolinex/defects/DefektVektorenmS.h"

#include "dravolinex/defects/RunMerge.h"

#include <algorithm>
#include <cstdlib>
#include <type_traits>
#include <utility>

using namespace dlx::defects;

namespace {

// Equal keys keep their order, so sorted lists (and the files written from them) are reproducible.
template <class R> void sortValid(R* data, int n) {
    std::stable_sort(data, data + n);
}

// L is long long so that the product is formed in 64 bits. Row 2, column 5 with L = 100 gives
// -205; L must exceed every column, or two positions could share a key.
long long pointKey(int row, int col, long long L) {
    return -(col + L * row);
}

} // namespace

// ---- points ------------------------------------------------------------------------------------------------

int PunktDefektVektormS::Create(const PunktDefektVektor* source, int L) {
    Create(source->capacity());
    // Create(int) only clamps the count, so without this the source's records would land behind
    // the old ones.
    count_ = 0;
    for (int i = 0; i < source->count(); ++i) {
        const PunktDefekt& p = source->data()[i];
        AddPunktDefekt(p.row, p.col, pointKey(p.row, p.col, L));
    }
    return count_;
}

int PunktDefektVektormS::Create(const PunktDefektVektormS* source) {
    // Copying the list onto itself would clear the count before the records are read.
    if (source == this)
        return count_;
    Create(source->capacity());
    count_ = 0;
    for (int i = 0; i < source->count(); ++i)
        append(source->data()[i]);
    return count_;
}

int PunktDefektVektormS::Copy(PunktDefektVektor* target) const {
    target->Create(capacity_);
    target->Reset();
    for (int i = 0; i < count_; ++i)
        target->AddPunktDefekt(storage_[i].row, storage_[i].col);
    return count_;
}

int PunktDefektVektormS::Sort() {
    sortValid(storage_.data(), count_);
    return count_;
}

// Both position sequences ascend, so the smaller front position cannot occur in the rest of the
// other list and is decided at once. Positions 3, 7 against 7, 9 give 3, 7, 9 for Sum, 3, 9 for
// Dif and 7 for Cut. With the list itself as other, both indexes move together and every record
// meets itself.
int PunktDefektVektormS::merge(PunktDefektVektormS* other, Op op) {
    Sort();
    if (other != this)
        other->Sort();
    PunktDefektVektormS result(100);
    const PunktDefektmS* a = storage_.data();
    const PunktDefektmS* b = other->data();
    const int na = count_, nb = other->count();
    int i = 0, j = 0;
    while (i < na && j < nb) {
        const long long pA = -a[i].key, pB = -b[j].key;
        if (pA < pB) {
            if (op != Op::Cut)
                result.append(a[i]);
            ++i;
        } else if (pA > pB) {
            if (op != Op::Cut)
                result.append(b[j]);
            ++j;
        } else {
            if (op != Op::Dif)
                result.append(b[j]);
            ++i;
            ++j;
        }
    }
    if (op != Op::Cut) {
        for (; i < na; ++i)
            result.append(a[i]);
        for (; j < nb; ++j)
            result.append(b[j]);
    }
    // The result also passes on its capacity: 100, or 600 after the first growth.
    return Create(&result);
}

int PunktDefektVektormS::Sum(PunktDefektVektormS* other) {
    return merge(other, Op::Sum);
}
int PunktDefektVektormS::Dif(PunktDefektVektormS* other) {
    return merge(other, Op::Dif);
}
int PunktDefektVektormS::Cut(PunktDefektVektormS* other) {
    return merge(other, Op::Cut);
}

// ---- runs --------------------------------------------------------------------------------------------------

namespace {

// make appends through the list's public add, since append is protected and out of reach of this
// free function. It must add to self, whose count is returned.
template <class Keyed, class Plain, class MakeKeyed>
int createFromPlain(Keyed& self, const Plain* source, MakeKeyed make) {
    self.Create(source->capacity());
    self.Reset();
    for (int i = 0; i < source->count(); ++i)
        make(source->data()[i]);
    return self.count();
}

enum class RunOp { Sum, Dif, Cut };

// The merges work on sorted copies of the inputs' arrays in place (the other list keeps its trimmed runs),
// collect into a fresh list of capacity 100 and replace this list by it.
template <class Keyed, class Add> int runMerge(Keyed& self, Keyed* other, int L, RunOp op, Add add) {
    using R = std::remove_reference_t<decltype(self.data()[0])>;
    self.Sort();
    if (other != &self)
        other->Sort();
    Keyed result(100);
    auto emitRun = [&](const R& r) { add(result, r); };
    auto emitPiece = [&](int line, int first, int last) {
        // A piece may start later than the run it was cut from, so its key is computed anew, while
        // whole runs passed to emitRun bring theirs along.
        R r(line, first, last, 0);
        r.key = -runStart(r, L);
        add(result, r);
    };
    if (op == RunOp::Sum)
        runJoinWalk(self.data(), self.count(), other->data(), other->count(), L, emitRun);
    else
        runPieceWalk(self.data(), self.count(), other->data(), other->count(), L,
                     op == RunOp::Dif ? PieceMode::Difference : PieceMode::Intersection, emitPiece);
    return self.Create(&result);
}

} // namespace

int SpaltenDefektVektormS::Create(const SpaltenDefektVektor* source, int L) {
    // The start along the line goes first and the line number second: column 3 from row 10 with L
    // = 100 gets key -310. L must exceed the row numbers for the keys to sort by column first.
    return createFromPlain(*this, source, [&](const SpaltenDefekt& s) {
        AddSpaltenDefekt(s.col, s.firstRow, s.lastRow, -runPos(s.firstRow, s.col, L));
    });
}

int SpaltenDefektVektormS::Create(const SpaltenDefektVektormS* source) {
    if (source == this)
        return count_;
    Create(source->capacity());
    count_ = 0;
    for (int i = 0; i < source->count(); ++i)
        append(source->data()[i]);
    return count_;
}

int SpaltenDefektVektormS::Copy(SpaltenDefektVektor* target) const {
    target->Create(capacity_);
    target->Reset();
    for (int i = 0; i < count_; ++i)
        target->AddSpaltenDefekt(storage_[i].col, storage_[i].firstRow, storage_[i].lastRow);
    return count_;
}

int SpaltenDefektVektormS::Sort() {
    sortValid(storage_.data(), count_);
    return count_;
}

namespace {
auto addColumn = [](SpaltenDefektVektormS& l, const SpaltenDefektmS& r) {
    l.AddSpaltenDefekt(r.col, r.firstRow, r.lastRow, r.key);
};
auto addRow = [](ZeilenDefektVektormS& l, const ZeilenDefektmS& r) {
    l.AddZeilenDefekt(r.row, r.firstCol, r.lastCol, r.key);
};
} // namespace

int SpaltenDefektVektormS::Sum(SpaltenDefektVektormS* o, int L) {
    return runMerge(*this, o, L, RunOp::Sum, addColumn);
}
int SpaltenDefektVektormS::Dif(SpaltenDefektVektormS* o, int L) {
    return runMerge(*this, o, L, RunOp::Dif, addColumn);
}
int SpaltenDefektVektormS::Cut(SpaltenDefektVektormS* o, int L) {
    return runMerge(*this, o, L, RunOp::Cut, addColumn);
}

int ZeilenDefektVektormS::Create(const ZeilenDefektVektor* source, int L) {
    // Here the row is the line and the column the place along it, so L has to be the row length:
    // row 4 from column 7 with L = 100 gives -407.
    return createFromPlain(*this, source, [&](const ZeilenDefekt& z) {
        AddZeilenDefekt(z.row, z.firstCol, z.lastCol, -runPos(z.firstCol, z.row, L));
    });
}

int ZeilenDefektVektormS::Create(const ZeilenDefektVektormS* source) {
    if (source == this)
        return count_;
    Create(source->capacity());
    count_ = 0;
    for (int i = 0; i < source->count(); ++i)
        append(source->data()[i]);
    return count_;
}

int ZeilenDefektVektormS::Copy(ZeilenDefektVektor* target) const {
    target->Create(capacity_);
    target->Reset();
    for (int i = 0; i < count_; ++i)
        target->AddZeilenDefekt(storage_[i].row, storage_[i].firstCol, storage_[i].lastCol);
    return count_;
}

int ZeilenDefektVektormS::Sort() {
    sortValid(storage_.data(), count_);
    return count_;
}

int ZeilenDefektVektormS::Sum(ZeilenDefektVektormS* o, int L) {
    return runMerge(*this, o, L, RunOp::Sum, addRow);
}
int ZeilenDefektVektormS::Dif(ZeilenDefektVektormS* o, int L) {
    return runMerge(*this, o, L, RunOp::Dif, addRow);
}
int ZeilenDefektVektormS::Cut(ZeilenDefektVektormS* o, int L) {
    return runMerge(*this, o, L, RunOp::Cut, addRow);
}

// ---- clusters ----------------------------------------------------------------------------------------------

ClusterDefektVektormS::~ClusterDefektVektormS() {
    Reset();
}

int ClusterDefektVektormS::Reset() noexcept {
    for (int i = 0; i < count_; ++i)
        freeMask(storage_[static_cast<size_t>(i)].mask);
    count_ = 0;
    return 1;
}

// Owns the mask from the call on: either the new record holds it or it is freed before the
// exception travels on. The key is worked out here from the box, so a source record's own key is
// not carried over.
int ClusterDefektVektormS::appendOwned(int row, int col, int height, int width, unsigned char* mask) {
    try {
        if (count_ >= capacity_)
            grow();
    } catch (...) {
        std::free(mask);
        throw;
    }
    ClusterDefektmS& slot = storage_[static_cast<size_t>(count_)];
    freeMask(slot.mask);
    slot.row = row;
    slot.col = col;
    slot.height = height;
    slot.width = width;
    slot.mask = mask;
    slot.key = boxArea(height, width);
    return ++count_;
}

int ClusterDefektVektormS::AddClusterDefektEnd(const ClusterDefekt* c) {
    return appendOwned(c->row, c->col, c->height, c->width, copyMask(c->mask, c->height, c->width));
}

int ClusterDefektVektormS::AddClusterDefektEnd(const ClusterDefektmS* c) {
    return appendOwned(c->row, c->col, c->height, c->width, copyMask(c->mask, c->height, c->width));
}

int ClusterDefektVektormS::AddClusterDefekt(int row, int col, int height, int width, const unsigned char* source,
                                            int stride) {
    unsigned char* m = allocMask(height, width, 0);
    if (m && source)
        for (long long r = 0; r < height; ++r)
            for (long long c = 0; c < width; ++c)
                m[r * width + c] = source[r * stride + c] != 0;
    return appendOwned(row, col, height, width, m);
}

// Works in one pass: w starts as a copy of c and takes in each stored record it overlaps, so later
// records are tested against the larger w. If it overlaps the first and third of three records,
// the list ends as the second record followed by the union.
int ClusterDefektVektormS::AddClusterDefekt(const ClusterDefektmS* c) {
    if (count_ == 0)
        return AddClusterDefektEnd(c);
    ClusterDefektmS w; // working copy; its mask is ours until handed to the list
    // An exception in the loop must still release w's mask, which this guard does on leaving the
    // function.
    struct MaskGuard {
        ClusterDefektmS& r;
        ~MaskGuard() { freeMask(r.mask); }
    } guard{w};
    w.Init(c);
    int i = 0;
    while (i < count_) {
        if (storage_[static_cast<size_t>(i)].Ueberlagerung(&w)) {
            w.Vereinigung(&storage_[static_cast<size_t>(i)]);
            Delete(i); // the next record moves into slot i and is tested at once
        } else {
            ++i;
        }
    }
    // The exchange leaves w without a mask, so the guard has nothing left to free and appendOwned
    // alone answers for it.
    return appendOwned(w.row, w.col, w.height, w.width, std::exchange(w.mask, nullptr));
}

int ClusterDefektVektormS::Sum(const ClusterDefektVektormS* other) {
    // Inserting would delete and move the very records being read.
    if (other == this)
        return count_;
    for (int i = 0; i < other->count(); ++i)
        AddClusterDefekt(&other->data()[i]);
    return count_;
}

// Shifts the tail down by one to keep the order, unlike DelClusterDefekt, which moves the last
// record into the gap.
int ClusterDefektVektormS::Delete(int i) noexcept {
    if (!valid(i))
        return -1;
    freeMask(storage_[static_cast<size_t>(i)].mask);
    // Moving the records keeps their masks: the content is the same as fresh copies would be.
    for (int k = i; k + 1 < count_; ++k) {
        storage_[static_cast<size_t>(k)] = storage_[static_cast<size_t>(k) + 1];
        ClusterDefektmS& r = storage_[static_cast<size_t>(k)];
        r.key = boxArea(r.height, r.width);
    }
    --count_;
    // The last slot still holds a pointer that now belongs to the slot before it, or the one just
    // freed; the next append here would free it again.
    storage_[static_cast<size_t>(count_)].mask = nullptr;
    return count_;
}

int ClusterDefektVektormS::Sort() {
    sortValid(storage_.data(), count_);
    return count_;
}

int ClusterDefektVektormS::Create(const ClusterDefektVektor* source) {
    for (int i = 0; i < source->count(); ++i)
        AddClusterDefektEnd(&source->data()[i]);
    return count_;
}

int ClusterDefektVektormS::Copy(ClusterDefektVektor* target) const {
    target->Create(capacity_);
    for (int i = 0; i < count_; ++i) {
        const ClusterDefektmS& r = storage_[static_cast<size_t>(i)];
        // plain only borrows the mask; AppendCopy gives the target its own copy, so each list
        // frees its own.
        ClusterDefekt plain;
        plain.row = r.row;
        plain.col = r.col;
        plain.height = r.height;
        plain.width = r.width;
        plain.mask = r.mask;
        target->AppendCopy(plain);
    }
    return count_;
}
