/*
 * Smooths the three planes of an RGB image, or the colour lattices of a Bayer mosaic, in place by
 * repeated diffusion steps. Both entry points check the input, reset the progress counters, build
 * the lookup tables if the table form is active, and then pass one plane after another through
 * FilterPlane. FilterPlane puts the conversion to and from doubles around Iterate, which chooses
 * the step pair by lattice and number form. Parameters, tables, work images and counters are
 * members, so settings must be in place before an execute call starts. A plane is written back
 * only after its last iteration.
 */
#include "dravolinex/filters/ADProcessing001.h"

#include "dravolinex/filters/TImageAlgorithms001.h"
#include "dravolinex/foundation/Errors.h"

#include <cstring>

namespace {

using Alg = TImageAlgorithms001;

// Position of one colour within the 2 x 2 cell.
struct Site {
    int row, column;
};

// Quarter plane of one site: pixel (i, j) is mosaic pixel (2i + row, 2j + column).
void Gather(const CI2Matrix* m, Site s, TImage& t) {
    for (unsigned i = 0; i < t.height; ++i) {
        // For site {1, 0}, pixel (2, 3) comes from mosaic row 5, column 6. The image may be at
        // most half the mosaic in each direction, since nothing is checked here.
        const uint16_t* __restrict src = m->row(int(2 * i) + s.row) + s.column;
        unsigned short* __restrict dst = t.data + size_t(i) * t.stride;
        for (unsigned j = 0; j < t.width; ++j)
            dst[j] = src[2 * size_t(j)];
    }
}

// Inverse of Gather. It writes only the pixels of site s, so the other three sites of each cell
// keep their values and the sites can be filtered one after the other.
void Scatter(const TImage& t, Site s, CI2Matrix* m) {
    for (unsigned i = 0; i < t.height; ++i) {
        const unsigned short* __restrict src = t.data + size_t(i) * t.stride;
        uint16_t* __restrict dst = m->row(int(2 * i) + s.row) + s.column;
        for (unsigned j = 0; j < t.width; ++j)
            dst[2 * size_t(j)] = src[j];
    }
}

// Packed greens: row i holds the first green of cell (i, j) in column 2j and the second in column 2j + 1.
void GatherGreens(const CI2Matrix* m, Site g1, Site g2, TImage& t) {
    for (unsigned i = 0; i < t.height; ++i) {
        const uint16_t* __restrict a = m->row(int(2 * i) + g1.row) + g1.column;
        const uint16_t* __restrict b = m->row(int(2 * i) + g2.row) + g2.column;
        unsigned short* __restrict dst = t.data + size_t(i) * t.stride;
        // The packed image has two columns per cell, so half its width counts the cells.
        for (unsigned j = 0; j < t.width / 2; ++j) {
            dst[2 * size_t(j)] = a[2 * size_t(j)];
            dst[2 * size_t(j) + 1] = b[2 * size_t(j)];
        }
    }
}

// Needs the same two sites in the same order as GatherGreens; swapped sites would exchange the two
// greens of each cell.
void ScatterGreens(const TImage& t, Site g1, Site g2, CI2Matrix* m) {
    for (unsigned i = 0; i < t.height; ++i) {
        const unsigned short* __restrict src = t.data + size_t(i) * t.stride;
        uint16_t* __restrict a = m->row(int(2 * i) + g1.row) + g1.column;
        uint16_t* __restrict b = m->row(int(2 * i) + g2.row) + g2.column;
        for (unsigned j = 0; j < t.width / 2; ++j) {
            a[2 * size_t(j)] = src[2 * size_t(j)];
            b[2 * size_t(j)] = src[2 * size_t(j) + 1];
        }
    }
}

} // namespace

int ADProcessing001::GetMaxSendCount(CBereich_Offset*, CI2Matrix*) {
    return 3 * iterations_;
}

// Either block may be null and is then skipped, so integers and doubles can be set separately. A
// refused value is not reported; GetParameter shows what is in effect.
int ADProcessing001::SetParameter(int* ints, double* doubles) {
    if (ints) {
        // The count and the distance size the progress total and divide the thresholds: out-of-range values stay out.
        if (ints[kIntIterations] >= 0 && ints[kIntIterations] <= kMaxIterations)
            iterations_ = ints[kIntIterations];
        // Modes are stored unchecked: a non-zero double mode selects doubles, while the table mode
        // and the separate greens count only when they equal 1.
        doubleMode_ = ints[kIntDoubleMode];
        if (ints[kIntDistance] >= 0 && ints[kIntDistance] <= kMaxDistance)
            distance_ = ints[kIntDistance];
        spare_ = ints[kIntSpare];
        tableMode_ = ints[kIntTableMode];
        separateGreens_ = ints[kIntSeparateGreens];
    }
    if (doubles) {
        lambda_ = doubles[kDoubleLambda];
        k_ = doubles[kDoubleK];
    }
    return 0;
}

int ADProcessing001::GetParameter(int* ints, double* doubles) {
    if (ints) {
        ints[kIntIterations] = iterations_;
        ints[kIntDoubleMode] = doubleMode_;
        ints[kIntDistance] = distance_;
        ints[kIntSpare] = spare_;
        ints[kIntTableMode] = tableMode_;
        ints[kIntSeparateGreens] = separateGreens_;
    }
    if (doubles) {
        doubles[kDoubleLambda] = lambda_;
        doubles[kDoubleK] = k_;
    }
    return 0;
}

// Without a region the green layout stays as it was, but the maximum is still taken.
int ADProcessing001::SetParameter0(CBereich_Offset* region, int maximum) {
    if (region)
        greenLayout_ = (region->phase == 1 || region->phase == 2) ? 1 : 0;
    maximum_ = maximum;
    return 0;
}

// Double mode wins over table mode: with both set, the tables are neither built nor used.
ADProcessing001::Form ADProcessing001::CurrentForm() const noexcept {
    // A negative double mode also takes the floating-point steps, with the conversions they need.
    if (doubleMode_ != 0)
        return Form::Double;
    return tableMode_ == 1 ? Form::Table : Form::Integer;
}

// The throw unwinds through Iterate and FilterPlane, so it skips the write-back of the plane in
// work.
void ADProcessing001::Report() {
    const int done = done_++;
    if (progress_ && progress_(done, total_) != 0)
        throw kCancelled;
}

// The two steps of an iteration swap the images, a to b and then b to a, so the result ends in a
// for any iteration count. Zero iterations leave a as it was loaded.
void ADProcessing001::Iterate(TImage& a, TImage& b, Lattice lattice) {
    // At least 1, since SetParameter refuses negative distances; the default 2 gives 3. The
    // execute methods build eightTable_ with this same value, so the two must stay equal.
    const unsigned n = unsigned(distance_) + 1;
    const Form form = CurrentForm();
    const double l = lambda_, k = k_;
    for (int it = 0; it < iterations_; ++it) {
        switch (lattice) {
        case Lattice::Rgb:
            if (form == Form::Double) {
                Alg::ADDenoiseStep_8NDouble(&a, &b, l, k, 1);
                Alg::ADDenoiseStep_42NDouble(&b, &a, l, k, 1);
            } else if (form == Form::Integer) {
                Alg::ADDenoiseStep_8NOptStep(&a, &b, l, k, n);
                Alg::ADDenoiseStep_42NOptStep(&b, &a, l, k, 1);
            } else {
                Alg::ADDenoiseStep_8NOptStepLUT(&a, &b, k, &eightTable_, n);
                Alg::ADDenoiseStep_42NOptStepLUT(&b, &a, k, &diagonalTable_, 1);
            }
            break;
        case Lattice::BayerPlane:
            if (form == Form::Double) {
                Alg::ADDenoiseStep_8NRBDouble(&a, &b, l, k, n);
                Alg::ADDenoiseStep_42NRBDouble(&b, &a, l, k, 1);
            } else if (form == Form::Integer) {
                Alg::ADDenoiseStep_8NRBOptStep(&a, &b, l, k, n);
                Alg::ADDenoiseStep_42NRBOptStep(&b, &a, l, k, 1);
            } else {
                Alg::ADDenoiseStep_8NRBOptStepLUT(&a, &b, k, &eightTable_, n);
                Alg::ADDenoiseStep_42NRBOptStepLUT(&b, &a, k, &diagonalTable_, 1);
            }
            break;
        case Lattice::PackedGreens:
            if (form == Form::Double) {
                Alg::ADDenoiseStep_8NGDouble(&a, &b, l, k, n);
                // With layout 0 the second green of a cell lies one row down and to the left of
                // the first, with layout 1 down and to the right, hence two versions of the
                // diagonal step.
                if (greenLayout_ == 0)
                    Alg::ADDenoiseStep_4NGDouble1(&b, &a, l, k, 1);
                else
                    Alg::ADDenoiseStep_4NGDouble2(&b, &a, l, k, 1);
            } else if (form == Form::Integer) {
                Alg::ADDenoiseStep_8NGOptStep(&a, &b, l, k, n);
                if (greenLayout_ == 0)
                    Alg::ADDenoiseStep_42NGOptStep1(&b, &a, l, k, 1);
                else
                    Alg::ADDenoiseStep_42NGOptStep2(&b, &a, l, k, 1);
            } else {
                Alg::ADDenoiseStep_8NGOptStepLUT(&a, &b, k, &eightTable_, n);
                if (greenLayout_ == 0)
                    Alg::ADDenoiseStep_42NGOptStep1LUT(&b, &a, k, &diagonalTable_, 1);
                else
                    Alg::ADDenoiseStep_42NGOptStep2LUT(&b, &a, k, &diagonalTable_, 1);
            }
            break;
        }
        Report();
    }
}

// Only a is converted, because b gets its content from the first step. The clamp acts in double
// mode only; the other forms return what their steps left in a.
void ADProcessing001::FilterPlane(TImage& a, TImage& b, Lattice lattice, unsigned short clamp) {
    const bool doubles = CurrentForm() == Form::Double;
    if (doubles)
        a.Short2Double();
    Iterate(a, b, lattice);
    if (doubles)
        a.Double2Short(clamp);
}

// The planes are filtered in turn, so a cancel during green leaves red filtered and blue
// untouched. With 8 iterations the progress total is 24.
int ADProcessing001::ExecuteADDenoiseFilter(CI2Matrix* red, CI2Matrix* green, CI2Matrix* blue, ProgressFn progress) {
    if (!red || !green || !blue || red->empty() || green->empty() || blue->empty())
        return 1;
    if (!red->sameSize(*green) || !red->sameSize(*blue))
        return dlx::kErrSizeMismatch; // the planes share one pair of work images
    progress_ = progress;
    done_ = 0;
    total_ = 3 * iterations_;
    if (progress_)
        progress_(0, total_);
    // Rebuilt on each call, because lambda, k or the distance may have changed since the last one.
    if (CurrentForm() == Form::Table) {
        Alg::InitADLUT(&diagonalTable_, lambda_, k_, TNB4Diagonal, 1, 1.0);
        Alg::InitADLUT(&eightTable_, lambda_, k_, TNB8Neighbours, distance_ + 1, 1.0);
    }
    const unsigned rows = unsigned(red->rows), cols = unsigned(red->columns);
    TImage& a = images_[4];
    TImage& b = images_[5];
    a.SetImageParams(cols, rows, cols, 1, true);
    b.SetImageParams(cols, rows, cols, 1, true);
    for (CI2Matrix* plane : {red, green, blue}) {
        a.CopyFrom(plane->data);
        FilterPlane(a, b, Lattice::Rgb, static_cast<unsigned short>(maximum_));
        // A single block copy is enough because the work image was set up with a stride equal to
        // its width.
        std::memcpy(plane->data, a.data, plane->pixelCount() * sizeof(uint16_t));
    }
    return 0;
}

int ADProcessing001::ExecuteADDenoiseFilterBayer(CI2Matrix* mosaic, ProgressFn progress) {
    if (!mosaic || mosaic->empty())
        return 1;
    progress_ = progress;
    done_ = 0;
    // One unit per iteration and lattice: 8 iterations give 24 with packed greens and 32 with
    // separate ones.
    total_ = (separateGreens_ == 1 ? 4 : 3) * iterations_;
    if (progress_)
        progress_(0, total_);
    const bool table = CurrentForm() == Form::Table;
    if (table) {
        Alg::InitADLUT(&diagonalTable_, lambda_, k_, TNB4Diagonal, 1, 2.0);
        Alg::InitADLUT(&eightTable_, lambda_, k_, TNB8Neighbours, distance_ + 1, 2.0);
    }
    // A last odd row or column belongs to no complete cell and stays unfiltered.
    const unsigned h = unsigned(mosaic->rows) / 2, w = unsigned(mosaic->columns) / 2;
    // The layout moves the greens between (0, 1), (1, 0) and (0, 0), (1, 1); s1 and s2 take the
    // two sites left over, so the four together cover each cell exactly once.
    const Site s1 = greenLayout_ == 0 ? Site{0, 0} : Site{1, 0};
    const Site s2 = greenLayout_ == 0 ? Site{1, 1} : Site{0, 1};
    const Site g1 = greenLayout_ == 0 ? Site{0, 1} : Site{0, 0};
    const Site g2 = greenLayout_ == 0 ? Site{1, 0} : Site{1, 1};
    const unsigned short clamp = static_cast<unsigned short>(maximum_);

    // Takes one site from gathering to scattering. The mosaic changes only in the last call, so a
    // throw leaves this site as it was.
    auto single = [&](Site s, unsigned short top) {
        TImage& a = images_[0];
        TImage& b = images_[1];
        a.SetImageParams(w, h, w, 1, true);
        b.SetImageParams(w, h, w, 1, true);
        Gather(mosaic, s, a);
        FilterPlane(a, b, Lattice::BayerPlane, top);
        Scatter(a, s, mosaic);
    };
    single(s1, clamp);
    single(s2, clamp);
    if (separateGreens_ == 1) {
        single(g1, 16383);
        single(g2, 16383);
        return 0;
    }
    // The quarter planes used a diagonal table built with 2.0, the packed greens take one built
    // with 1.0. The rebuild must follow the calls above, which still read the old table.
    if (table)
        Alg::InitADLUT(&diagonalTable_, lambda_, k_, TNB4Diagonal, 1, 1.0);
    TImage& a = images_[2];
    TImage& b = images_[3];
    // Twice as wide as a quarter plane but equally high: a mosaic of 80 rows and 100 columns gives
    // 40 rows and 100 columns.
    a.SetImageParams(2 * w, h, 2 * w, 1, true);
    b.SetImageParams(2 * w, h, 2 * w, 1, true);
    GatherGreens(mosaic, g1, g2, a);
    FilterPlane(a, b, Lattice::PackedGreens, clamp);
    ScatterGreens(a, g1, g2, mosaic);
    return 0;
}
