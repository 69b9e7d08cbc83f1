// High-frame-rate interpolation of the processing interface: the entry operations of the readout forms, which
// record the readout geometry and the variants' mode, the core forms' dispatch by method id, the core-and-border
// scheme with the forms' splitters and strips, and the four ten-column forms with their per-call variant.

#include "dravolinex/foundation/ImageFunctions.h"
#include "dravolinex/interfaces/TolunInterpolationsInterface1.h"
#include "dravolinex/interfaces/TolunMethodIds.h"
#include "dravolinex/interpolation/HFFarbinterpolationC000.h"

#include <algorithm>
#include <climits>

using namespace dlx::ifc;
namespace ids = dlx::ids;

using I1 = TolunInterpolationsInterface1;

namespace {

// Marks a field of a table row that an entry operation does not write. The narrow rows carry it in
// both factors, so hfGeometry_ keeps the factors of the last doubled readout there. The narrow
// splitter and the narrow strip sizes do not read them.
constexpr int kUnchanged = -1;
// Index order shared by hfGeometry_ and the geometry column of kHighFrameEntries. The table rows
// are filled by position, so a change of this order has to be made in every row as well.
enum Geometry { kMode, kRowStep, kColumnStep, kRowFactor, kColumnFactor };

// The strips run left, right, top, bottom, each with its step text and id.
constexpr int kStripOrder[4] = {kSideLeft, kSideRight, kSideTop, kSideBottom};
// The left strip has no case of its own; any side value not named here gets its text too.
const char* StripText(int side) {
    switch (side) {
    case kSideRight:
        return "Rechter Rand";
    case kSideTop:
        return "Oberer Rand";
    case kSideBottom:
        return "Unterer Rand";
    default:
        return "Linker Rand";
    }
}
// Ids continue after 1, the core's step: left 2, right 3, top 4, bottom 5. They rise in the order
// of kStripOrder, so a complete run writes its steps in ascending order.
int StripStepId(int side) {
    return side == kSideRight ? 3 : side == kSideTop ? 4 : side == kSideBottom ? 5 : 2;
}

// The form's border splitter over the raw image and the area, its border width set, handed to f. The ten-column
// doubled form has fixed widths (2 columns, 4 rows); the others take the id's variant border.
template <class F>
int WithSplitter(TolunInterpolationsInterface1& self, int form, const int* g, int id, CI2Matrix* raw,
                 CBereich_Offset* area, F&& f) {
    // The number stands for the border geometry, not for the HighFrameForm value: 0 is narrow, 2
    // the ten-column doubled form, anything else doubled or grey. Each splitter is a local of its
    // case, so f runs inside the braces and must not keep the reference after it returns.
    switch (form) {
    case 0: {
        RandBereiche001 split(raw, area, g[kRowStep], g[kColumnStep]);
        split.SetRand(self.GetMaxBMIRand(id));
        return f(split);
    }
    case 2: {
        // Both factors go in beside the steps because result planes of this form differ from the
        // raw cells in both directions. The id has no influence on the widths here.
        RandBereiche003 split(raw, area, g[kRowStep], g[kColumnStep], g[kRowFactor], g[kColumnFactor]);
        split.SetRand(2, 4);
        return f(split);
    }
    default: {
        // Doubled and grey share this branch. For the grey form the id matters only here: its core
        // runs the same variant whatever the id, but the border width still comes from the id.
        RandBereiche002 split(raw, area, g[kRowStep], g[kColumnStep], g[kRowFactor], g[kColumnFactor]);
        split.SetRand(self.GetMaxBMIRand(id));
        return f(split);
    }
    }
}

} // namespace

// Geometry each entry operation writes (kUnchanged leaves a field) and the form it runs.
struct I1::HighFrameEntry {
    // Decides which group of variants receives the mode and which core-and-border operation runs.
    HighFrameForm form;
    // In the order of enum Geometry: mode, row step, column step, row factor, column factor.
    int geometry[5];
};

// The row position is the slot number that the entry operations below pass as a literal, so a new
// row belongs at the end. For the same mode the doubled form has half the narrow form's column
// step and row factor 2: with mode 12, 24 raw columns give 24 / 6 = 4 narrow columns but 24 / 3 =
// 8 doubled ones, on twice the rows.
const I1::HighFrameEntry I1::kHighFrameEntries[] = {
    {HighFrameForm::Narrow, {12, 1, 6, kUnchanged, kUnchanged}}, // HighframeInterpolation1
    {HighFrameForm::Doubled, {12, 1, 3, 2, 1}},                  // HighframeInterpolation2
    {HighFrameForm::Narrow, {16, 1, 8, kUnchanged, kUnchanged}}, // ..1_ICX282AQ_8s
    {HighFrameForm::Doubled, {16, 1, 4, 2, 1}},                  // ..2_ICX282AQ_8s
    {HighFrameForm::Narrow, {4, 1, 2, kUnchanged, kUnchanged}},  // ..1_ICX282AQ_2s
    {HighFrameForm::Doubled, {4, 1, 1, 2, 1}},                   // ..2_ICX282AQ_2s
    {HighFrameForm::Narrow, {8, 1, 4, kUnchanged, kUnchanged}},  // ..1_ICX285AQ_4s
    {HighFrameForm::Doubled, {8, 1, 2, 2, 1}},                   // ..2_ICX285AQ_4s
    {HighFrameForm::Grey, {8, 1, 2, 2, 1}},                      // ..Grau2_ICX285AQ_4s
    {HighFrameForm::Narrow, {10, 1, 5, kUnchanged, kUnchanged}}, // ..1_ICX629CQZ_2_10
    {HighFrameForm::Doubled2x, {10, 2, 10, 4, 4}},               // ..2_ICX629CQZ_2_10
};

// Writes the geometry and the variants' mode, empties the step table and runs the form's core-and-border
// operation. Returns its result, 8 for a missing argument, or the int thrown inside (2 no memory).
int I1::RunHighFrameEntry(int slot, int id, CBereich_Offset* area, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G,
                          CI2Matrix* B) {
    // The slot is used unchecked and must be a valid row index, 0 to 10.
    const HighFrameEntry& e = kHighFrameEntries[slot];
    const bool grey = e.form == HighFrameForm::Grey;
    // The grey entry passes its single plane as R and null for G and B, so those two are demanded
    // only of the colour forms. A refused call changes neither the geometry nor the step table of
    // the call before.
    if (!area || !raw || !R || (!grey && (!G || !B)))
        return dlx::kErrSizeMismatch;
    return CatchInt([&] {
        // The geometry lives in the interface and outlasts the call. Core, core-and-border and
        // strip forms called directly afterwards work with the readout recorded here.
        for (int k = 0; k < 5; ++k)
            if (e.geometry[k] != kUnchanged)
                hfGeometry_[k] = e.geometry[k];
        // Every table row sets the mode, so the value read back is the one just written.
        const int mode = hfGeometry_[kMode];
        // All variants of the form's group get the mode, because the id picks one of them only
        // later, in the core form. hf001_ and hf007_ get none; they are chosen only while the mode
        // is 12.
        switch (e.form) {
        case HighFrameForm::Narrow: {
            HFFarbinterpolationA000* narrow[] = {&hfA001_, &hfA002_, &hfA003_};
            for (HFFarbinterpolationA000* v : narrow)
                v->SetMode(mode);
            break;
        }
        case HighFrameForm::Doubled:
        case HighFrameForm::Grey: {
            HFFarbinterpolationA000* doubled[] = {&hfB001_, &hfB002_, &hfB004_, &hfB006_, &hfB007_, &hfB008_};
            for (HFFarbinterpolationA000* v : doubled)
                v->SetMode(mode);
            break;
        }
        case HighFrameForm::Doubled2x:
            hfD002_.SetMode(mode);
            break;
        }
        // Emptied once per entry operation. The core-and-border form only adds entries, so its
        // steps 1 to 5 follow this Start.
        stepTable_->Reset();
        stepTable_->AddEintrag(0, "Start");
        switch (e.form) {
        case HighFrameForm::Narrow:
            return HighframeInterpolation1MitRand(id, area, raw, R, G, B);
        case HighFrameForm::Doubled:
            return HighframeInterpolation2MitRand(id, area, raw, R, G, B);
        case HighFrameForm::Doubled2x:
            return HighframeInterpolation2xMitRand(id, area, raw, R, G, B);
        case HighFrameForm::Grey:
            // Grey leaves the switch and is handled by the return after it, which gives every path
            // of the lambda a result.
            break;
        }
        return HighframeInterpolationGrau2MitRand(id, area, raw, R);
    });
}

// The ten-column readouts: a fresh variant with block 3001 (border fill) and the maximum grey value, the form's
// operation, whatever the id. Returns 0 (the variant's result is not passed on), 8 for a missing argument, or
// the int thrown inside.
int I1::RunTenColumnEntry(int form, CBereich_Offset* area, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G, CI2Matrix* B) {
    // All three planes are required, as each of the four forms delivers colour. The check comes
    // before the step table is emptied.
    if (!area || !raw || !R || !G || !B)
        return dlx::kErrSizeMismatch;
    return CatchInt([&] {
        stepTable_->Reset();
        stepTable_->AddEintrag(0, "Start");
        // Built anew for each call, so no setting survives from an earlier one and the current
        // contents of both blocks apply without a changed flag. hfGeometry_ is not written on this
        // path; a later core-and-border call still sees the readout recorded before.
        HFFarbinterpolationC000 variant;
        variant.SetParameter(Store(Block::HighFrameBorder).ints, Store(Block::HighFrameBorder).doubles);
        variant.SetParameterA(Store(Block::MaxGrey).ints, Store(Block::MaxGrey).doubles);
        lastRan_ = "HFFarbinterpolationC000";
        // The numbers are the literals passed by the four ICX629CQZ_4_10 and 4_20 operations; 3
        // takes the default branch.
        switch (form) {
        case 0:
            variant.Interpolate_10_4__1_1(area, raw, R, G, B);
            break;
        case 1:
            variant.Interpolate_10_8__1_2(area, raw, R, G, B);
            break;
        case 2:
            variant.Interpolate_10_2__1_1(area, raw, R, G, B);
            break;
        default:
            variant.Interpolate_10_4__1_2(area, raw, R, G, B);
            break;
        }
        // Written only when the variant returns. After a thrown int the table ends with Start,
        // which shows where the run stopped.
        stepTable_->AddEintrag(1, "Kernbereich");
        return 0;
    });
}

// clang-format off
int I1::HighframeInterpolation1(int id, CBereich_Offset* a, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G, CI2Matrix* B) {
    // The first argument is the row of kHighFrameEntries. It alone separates the eleven entry
    // operations that share this path, and it must match the row that carries the operation's
    // name.
    return RunHighFrameEntry(0, id, a, raw, R, G, B);
}
int I1::HighframeInterpolation2(int id, CBereich_Offset* a, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G, CI2Matrix* B) {
    return RunHighFrameEntry(1, id, a, raw, R, G, B);
}
int I1::HighframeInterpolation1_ICX282AQ_8s(int id, CBereich_Offset* a, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G,
                                            CI2Matrix* B) {
    return RunHighFrameEntry(2, id, a, raw, R, G, B);
}
int I1::HighframeInterpolation2_ICX282AQ_8s(int id, CBereich_Offset* a, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G,
                                            CI2Matrix* B) {
    return RunHighFrameEntry(3, id, a, raw, R, G, B);
}
int I1::HighframeInterpolation1_ICX282AQ_2s(int id, CBereich_Offset* a, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G,
                                            CI2Matrix* B) {
    return RunHighFrameEntry(4, id, a, raw, R, G, B);
}
int I1::HighframeInterpolation2_ICX282AQ_2s(int id, CBereich_Offset* a, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G,
                                            CI2Matrix* B) {
    return RunHighFrameEntry(5, id, a, raw, R, G, B);
}
int I1::HighframeInterpolation1_ICX285AQ_4s(int id, CBereich_Offset* a, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G,
                                            CI2Matrix* B) {
    return RunHighFrameEntry(6, id, a, raw, R, G, B);
}
int I1::HighframeInterpolation2_ICX285AQ_4s(int id, CBereich_Offset* a, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G,
                                            CI2Matrix* B) {
    return RunHighFrameEntry(7, id, a, raw, R, G, B);
}
int I1::HighframeInterpolationGrau2_ICX285AQ_4s(int id, CBereich_Offset* a, CI2Matrix* raw, CI2Matrix* grey) {
    // The grey plane travels in the place of R. The two null planes are accepted because row 8 has
    // the grey form.
    return RunHighFrameEntry(8, id, a, raw, grey, nullptr, nullptr);
}
int I1::HighframeInterpolation1_ICX629CQZ_2_10(int id, CBereich_Offset* a, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G,
                                               CI2Matrix* B) {
    return RunHighFrameEntry(9, id, a, raw, R, G, B);
}
int I1::HighframeInterpolation2_ICX629CQZ_2_10(int id, CBereich_Offset* a, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G,
                                               CI2Matrix* B) {
    return RunHighFrameEntry(10, id, a, raw, R, G, B);
}
int I1::HighframeInterpolation1_ICX629CQZ_4_10(int, CBereich_Offset* a, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G,
                                               CI2Matrix* B) {
    // The id is dropped here. The first argument is a form number of RunTenColumnEntry, not a row
    // of kHighFrameEntries.
    return RunTenColumnEntry(0, a, raw, R, G, B);
}
int I1::HighframeInterpolation2_ICX629CQZ_4_10(int, CBereich_Offset* a, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G,
                                               CI2Matrix* B) {
    return RunTenColumnEntry(1, a, raw, R, G, B);
}
int I1::HighframeInterpolation1_ICX629CQZ_4_20(int, CBereich_Offset* a, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G,
                                               CI2Matrix* B) {
    return RunTenColumnEntry(2, a, raw, R, G, B);
}
int I1::HighframeInterpolation2_ICX629CQZ_4_20(int, CBereich_Offset* a, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G,
                                               CI2Matrix* B) {
    return RunTenColumnEntry(3, a, raw, R, G, B);
}
// clang-format on

// ---- Core forms: the variant of the id on the area; 0 whatever the variant gives. ----

int I1::HighframeInterpolation1OhneRand(int id, CBereich_Offset* area, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G,
                                        CI2Matrix* B) {
    // This id has a filter of its own for mode 12 only. With any other mode, such as 16 from the
    // 8s readout, the same id falls through to the table below and runs hfA001_.
    if (id == ids::kHighFrameWindow && hfGeometry_[kMode] == 12) {
        lastRan_ = "HFFarbinterpolation001";
        hf001_.Interpolate(area, raw, R, G, B);
        return 0;
    }
    struct Row {
        int id;
        const char* name;
        HFFarbinterpolationA001* variant;
    };
    // Built on each call since it holds addresses of this object's members. The pointers are of
    // the base type HFFarbinterpolationA001, which lets one call below serve all variants.
    const Row rows[] = {{ids::kHighFrameWindow, "HFFarbinterpolationA001", &hfA001_},
                        {ids::kHighFrameA001, "HFFarbinterpolationA001", &hfA001_},
                        {ids::kHighFrameA002, "HFFarbinterpolationA002", &hfA002_}};
    // The starting value is the fallback: an id that matches no row leaves hfA003_ in place. Its
    // id 0 is never compared.
    Row use{0, "HFFarbinterpolationA003", &hfA003_};
    for (const Row& r : rows)
        if (r.id == id)
            use = r;
    lastRan_ = use.name;
    use.variant->Interpolate(area, raw, R, G, B);
    return 0;
}

int I1::HighframeInterpolation2OhneRand(int id, CBereich_Offset* area, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G,
                                        CI2Matrix* B) {
    // Same scheme as in the narrow form: hf007_ serves this id only in mode 12, otherwise the
    // table sends it to hfB001_.
    if (id == ids::kHighFrameDoubled12 && hfGeometry_[kMode] == 12) {
        lastRan_ = "HFFarbinterpolation007";
        hf007_.Interpolate(area, raw, R, G, B);
        return 0;
    }
    struct Row {
        int id;
        const char* name;
        HFFarbinterpolationB001* variant;
    };
    const Row rows[] = {{ids::kHighFrameDoubled12, "HFFarbinterpolationB001", &hfB001_},
                        {ids::kHighFrameB001, "HFFarbinterpolationB001", &hfB001_},
                        {ids::kHighFrameB002, "HFFarbinterpolationB002", &hfB002_},
                        {ids::kHighFrameB004, "HFFarbinterpolationB004", &hfB004_},
                        {ids::kHighFrameB006, "HFFarbinterpolationB006", &hfB006_},
                        {ids::kHighFrameB007, "HFFarbinterpolationB007", &hfB007_}};
    // Fallback for an id without a row, hfB008_. RunHighFrameEntry sets the mode of this variant
    // too, so it is ready although the table does not list it.
    Row use{0, "HFFarbinterpolationB008", &hfB008_};
    for (const Row& r : rows)
        if (r.id == id)
            use = r;
    lastRan_ = use.name;
    use.variant->Interpolate(area, raw, R, G, B);
    return 0;
}

int I1::HighframeInterpolation2xOhneRand(int, CBereich_Offset* area, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G,
                                         CI2Matrix* B) {
    // One variant serves every id, and the doubled form's splitter has fixed widths, so the id
    // changes nothing in this form's core or border width.
    lastRan_ = "HFFarbinterpolationD002";
    hfD002_.Interpolate(area, raw, R, G, B);
    return 0;
}

int I1::HighframeInterpolationGrau2OhneRand(int, CBereich_Offset* area, CI2Matrix* raw, CI2Matrix* grey) {
    lastRan_ = "HFFarbinterpolationB001";
    // Uses the same object as the doubled colour form, with the mode that the grey entry hands to
    // the whole doubled group.
    hfB001_.InterpolateGrau(area, raw, grey);
    return 0;
}

int I1::HighFrameCore(HighFrameForm form, int id, CBereich_Offset* area, CI2Matrix* raw, CI2Matrix* const* planes) {
    // Used twice: by HighFrameMitRand on the caller's raw image and planes, and by HighFrameStrip
    // on its work images. Core and border therefore run the same variant for the same id. For grey
    // only planes[0] is read.
    switch (form) {
    case HighFrameForm::Narrow:
        return HighframeInterpolation1OhneRand(id, area, raw, planes[0], planes[1], planes[2]);
    case HighFrameForm::Doubled:
        return HighframeInterpolation2OhneRand(id, area, raw, planes[0], planes[1], planes[2]);
    case HighFrameForm::Doubled2x:
        return HighframeInterpolation2xOhneRand(id, area, raw, planes[0], planes[1], planes[2]);
    case HighFrameForm::Grey:
        break;
    }
    return HighframeInterpolationGrau2OhneRand(id, area, raw, planes[0]);
}

// ---- Core-and-border forms ----

// The strip form of the form through its virtual slot, so that a derived interface's strip form is used.
int I1::StripThroughSlot(HighFrameForm form, int side, int id, CBereich_Offset* area, CI2Matrix* raw,
                         CI2Matrix* const* planes) {
    // The strip forms come back to HighFrameStrip unless they are overridden. An override gets the
    // fitted area, not the area the caller passed.
    switch (form) {
    case HighFrameForm::Narrow:
        return HighframeInterpolation1Rand(side, id, area, raw, planes[0], planes[1], planes[2]);
    case HighFrameForm::Doubled:
        return HighframeInterpolation2Rand(side, id, area, raw, planes[0], planes[1], planes[2]);
    case HighFrameForm::Doubled2x:
        return HighframeInterpolation2xRand(side, id, area, raw, planes[0], planes[1], planes[2]);
    case HighFrameForm::Grey:
        break;
    }
    return HighframeInterpolationGrau2Rand(side, id, area, raw, planes[0]);
}

// The core on the splitter's fitted area, then the border: with the high-frame border value 0 zeros outside the
// core (the grey form leaves its border as the core wrote it), else the four strips. Returns the core's result
// (border 0) or the bottom strip's.
int I1::HighFrameMitRand(HighFrameForm form, int id, CBereich_Offset* area, CI2Matrix* raw, CI2Matrix* const* planes) {
    // The planes are not checked here. The zero border tests them before it writes, and each strip
    // refuses missing ones itself.
    if (!area || !raw)
        return dlx::kErrSizeMismatch;
    return WithSplitter(*this,
                        int(form == HighFrameForm::Narrow      ? 0
                            : form == HighFrameForm::Doubled2x ? 2
                                                               : 1),
                        hfGeometry_, id, raw, area, [&](RandBereiche000& split) {
                            // A copy, so the core and the strips get a pointer they may write
                            // through without reaching the splitter's own area. The strips start
                            // from the same fitted area as the core.
                            CBereich_Offset fitted = split.area;
                            const int core = HighFrameCore(form, id, &fitted, raw, planes);
                            if (highFrameBorder_ == 0) {
                                // SetMatrixRand takes all three planes at once, so the zero border
                                // is skipped as a whole if one of them is missing.
                                if (form != HighFrameForm::Grey && planes[0] && planes[1] && planes[2]) {
                                    CBereich inner;
                                    split.SetKernBrc(&inner);
                                    SetMatrixRand(&inner, 0, planes[0], planes[1], planes[2]);
                                }
                                stepTable_->AddEintrag(1, "Kernbereich");
                                return core;
                            }
                            stepTable_->AddEintrag(1, "Kernbereich");
                            // On this path the core's result is dropped. All four strips run even
                            // when one of them returns an error code.
                            int result = 0;
                            for (const int side : kStripOrder) {
                                result = StripThroughSlot(form, side, id, &fitted, raw, planes);
                                stepTable_->AddEintrag(StripStepId(side), StripText(side));
                            }
                            return result;
                        });
}

// One border strip: the strip's raw source (mirrored beyond the raw image) on a work image, the core form on it,
// and each result plane copied into the strip's target rectangle. Returns the core form's result; 8 for a
// missing argument or an empty strip; 2 when the work images cannot be had.
int I1::HighFrameStrip(HighFrameForm form, int side, int id, CBereich_Offset* area, CI2Matrix* raw,
                       CI2Matrix* const* planes) {
    // The number of planes to check, to allocate and to copy. The grey form's other two entries
    // are null and must not be touched.
    const int count = form == HighFrameForm::Grey ? 1 : 3;
    if (!area || !raw)
        return dlx::kErrSizeMismatch;
    for (int k = 0; k < count; ++k)
        if (!planes[k])
            return dlx::kErrSizeMismatch;
    const int* g = hfGeometry_;
    // The splitter is built again from the arguments, so a strip form also works when called on
    // its own, provided hfGeometry_ already holds the wanted readout.
    return WithSplitter(*this,
                        int(form == HighFrameForm::Narrow      ? 0
                            : form == HighFrameForm::Doubled2x ? 2
                                                               : 1),
                        g, id, raw, area, [&](RandBereiche000& split) {
                            // Source is the strip's rectangle in raw cells, target its rectangle
                            // in the result planes, and work the area of the strip on its own
                            // small raw image, counted from 0.
                            CBereich_Offset source, target, work;
                            StripRects(split, side, source, target);
                            if (!StripWorkArea(source, work))
                                return int(dlx::kErrSizeMismatch);
                            // Held as long long so that the products with the factors below cannot
                            // wrap before they are compared with INT_MAX.
                            const long long h = work.lastRow + 1, w = work.lastColumn + 1;
                            // A step below 1 counts as 1, which keeps the divisions below from
                            // dividing by zero when no readout has been recorded yet.
                            const long long rowStep = std::max(g[kRowStep], 1),
                                            columnStep = std::max(g[kColumnStep], 1);
                            // Narrow: one result row per raw row and one column per column step.
                            // In mode 12 with step 6, a strip of 8 x 24 raw cells needs planes of
                            // 8 x 4.
                            long long ph = h, pw = w / columnStep;
                            // Doubled and grey multiply only the rows: with steps 1, 3 and factor
                            // 2, 8 x 24 raw cells give 16 x 8. The ten-column doubled form scales
                            // both ways and multiplies before it divides, so less is lost to
                            // rounding: with row factor 4 and row step 2, 5 rows give 20 / 2 = 10,
                            // while 5 / 2 * 4 would give 8.
                            if (form == HighFrameForm::Doubled || form == HighFrameForm::Grey)
                                ph = h * g[kRowFactor];
                            else if (form == HighFrameForm::Doubled2x)
                                ph = h * g[kRowFactor] / rowStep, pw = w * g[kColumnFactor] / columnStep;
                            // Plane takes int sizes, hence the upper bound. The lower one refuses
                            // a strip narrower than one column step, and also a factor of 0, which
                            // makes a size 0.
                            if (ph < 1 || pw < 1 || ph > INT_MAX || pw > INT_MAX)
                                return int(dlx::kErrSizeMismatch);
                            CI2Matrix* rawWork = nullptr;
                            CI2Matrix* out[3] = {};
                            // The work images come from hfStripWork_ under the side and an index,
                            // 0 for raw and 1 to 3 for the planes, and are not released here. The
                            // call has its own CatchInt so that a failed allocation becomes this
                            // strip's return code before a result plane is touched.
                            if (const int rc = CatchInt([&] {
                                    rawWork = hfStripWork_.Plane(side, 0, int(h), int(w));
                                    for (int k = 0; k < count; ++k)
                                        out[k] = hfStripWork_.Plane(side, k + 1, int(ph), int(pw));
                                    return 0;
                                });
                                rc != 0)
                                return rc;
                            // Only 1 counts as success. Anything else ends the strip before the
                            // core could run on an incompletely filled raw image.
                            if (split.CreateBrcAlgRandCopy(&source, raw, rawWork) != 1)
                                return int(dlx::kErrSizeMismatch);
                            // The core writes only the part of its planes the strip's raw cells give and reads
                            // just beyond it; cleared planes make that read the same whatever strip ran before.
                            for (int k = 0; k < count; ++k)
                                std::fill_n(out[k]->data, size_t(ph) * size_t(pw), uint16_t(0));
                            // The core form sees the strip as a small image of its own, with work
                            // as its area. It sets lastRan_ again, to the same name as for the
                            // main area when the id is the same.
                            const int result = HighFrameCore(form, id, &work, rawWork, out);
                            // Only this form cuts the target to the plane size: a last row of 101
                            // becomes 99 in a plane of 100 rows. The size is taken from the first
                            // plane and applied to all three.
                            if (form == HighFrameForm::Doubled2x) {
                                target.lastRow = std::min(target.lastRow, planes[0]->rows - 1);
                                target.lastColumn = std::min(target.lastColumn, planes[0]->columns - 1);
                            }
                            int copied = 1;
                            for (int k = 0; k < count; ++k)
                                copied = split.CopyBrc(&target, out[k], planes[k]);
                            // The code 2 leaves only a text in the step table; the return value
                            // stays that of the core form. The entry has the same id as the left
                            // strip's step, so the text tells them apart.
                            if (copied == 2)
                                stepTable_->AddEintrag(2, "Randcopy - Fehler");
                            return result;
                        });
}

// clang-format off
int I1::HighframeInterpolation1MitRand(int id, CBereich_Offset* a, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G,
                                       CI2Matrix* B) {
    // The array order R, G, B is the order in which HighFrameCore and StripThroughSlot unpack the
    // planes again.
    CI2Matrix* p[3] = {R, G, B};
    return HighFrameMitRand(HighFrameForm::Narrow, id, a, raw, p);
}
int I1::HighframeInterpolation2MitRand(int id, CBereich_Offset* a, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G,
                                       CI2Matrix* B) {
    CI2Matrix* p[3] = {R, G, B};
    return HighFrameMitRand(HighFrameForm::Doubled, id, a, raw, p);
}
int I1::HighframeInterpolation2xMitRand(int id, CBereich_Offset* a, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G,
                                        CI2Matrix* B) {
    // Uses the row and column factors, so a readout with this form must have been recorded first.
    // RunHighFrameEntry does that before it calls.
    CI2Matrix* p[3] = {R, G, B};
    return HighFrameMitRand(HighFrameForm::Doubled2x, id, a, raw, p);
}
int I1::HighframeInterpolationGrau2MitRand(int id, CBereich_Offset* a, CI2Matrix* raw, CI2Matrix* grey) {
    // The null entries are never followed: for grey the core form, the zero border and the strips
    // stay with the first plane.
    CI2Matrix* p[3] = {grey, nullptr, nullptr};
    return HighFrameMitRand(HighFrameForm::Grey, id, a, raw, p);
}
int I1::HighframeInterpolation1Rand(int side, int id, CBereich_Offset* a, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G,
                                    CI2Matrix* B) {
    // Reached from HighFrameMitRand through StripThroughSlot, once per side when the border value
    // is not 0.
    CI2Matrix* p[3] = {R, G, B};
    return HighFrameStrip(HighFrameForm::Narrow, side, id, a, raw, p);
}
int I1::HighframeInterpolation2Rand(int side, int id, CBereich_Offset* a, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G,
                                    CI2Matrix* B) {
    CI2Matrix* p[3] = {R, G, B};
    return HighFrameStrip(HighFrameForm::Doubled, side, id, a, raw, p);
}
int I1::HighframeInterpolation2xRand(int side, int id, CBereich_Offset* a, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G,
                                     CI2Matrix* B) {
    // The planes are the caller's full result planes, not strip-sized ones; HighFrameStrip writes
    // only the target rectangle of the given side into them.
    CI2Matrix* p[3] = {R, G, B};
    return HighFrameStrip(HighFrameForm::Doubled2x, side, id, a, raw, p);
}
int I1::HighframeInterpolationGrau2Rand(int side, int id, CBereich_Offset* a, CI2Matrix* raw, CI2Matrix* grey) {
    CI2Matrix* p[3] = {grey, nullptr, nullptr};
    // With the grey readout's steps 1, 2 and row factor 2, a strip of 6 x 12 raw cells is computed
    // on a 12 x 6 work plane and then copied into the grey plane.
    return HighFrameStrip(HighFrameForm::Grey, side, id, a, raw, p);
}
// clang-format on
