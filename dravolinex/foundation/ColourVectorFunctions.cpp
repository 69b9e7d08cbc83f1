/*
 * Works on lists of colour triples: colour space conversion, differences of Lab components,
 * matrices from primaries, filtering and grouping. The functions size the caller's output first
 * and then fill it by walking the source by index. The five derivative functions only choose a
 * component and a varied input for LabDerivative, and both matrix functions end in
 * PrimariesMatrix, which solves one row at a time. The two filters go through SourceView, so they
 * can work in place. Nothing is kept between calls.
 */
#include "dravolinex/foundation/ColourVectorFunctions.h"

#include "dravolinex/foundation/LinearAlgebra.h"
#include "dravolinex/foundation/SafeMath.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using LabComponent = double CIE_Lab::*;

// The member pointer picks the Lab component to read, and varied picks the input to shift: 0 for
// X, 1 for Y, 2 for Z. With a sample (50, 40, 30) and varied 1, the results for Y = 41 and Y = 39
// are subtracted.
int LabDerivative(CIE_XYZVektor* samples, const CIE_XYZ* white, DVektor* out, LabComponent component, int varied) {
    const int n = samples->count;
    out->Create(n);
    for (int i = 0; i < n; ++i) {
        const FarbTripel* t = samples->GetElement(i);
        // Both arrays start as full copies, so the two inputs that are not varied cancel out of
        // the difference.
        double lower[3] = {t->v[0], t->v[1], t->v[2]};
        double upper[3] = {t->v[0], t->v[1], t->v[2]};
        lower[varied] -= 1.0;
        upper[varied] += 1.0;
        CIE_Lab minus, plus;
        minus.XYZInit(lower[0], lower[1], lower[2], white);
        plus.XYZInit(upper[0], upper[1], upper[2], white);
        out->data[i] = plus.*component - minus.*component;
    }
    return 1;
}

// The vector v with v . p0 = e0, v . p1 = e1, v . p2 = e2, where e is level times unit vector `unit`: the
// rows p0..p2 are inverted and the inverse applied to e.
void SolveRow(const CIE_XYZ& p0, const CIE_XYZ& p1, const CIE_XYZ& p2, int unit, double level, double* row) {
    DMatrix conditions(3, 3), inverse(3, 3);
    const CIE_XYZ* rows[3] = {&p0, &p1, &p2};
    for (int i = 0; i < 3; ++i) {
        conditions.data[3 * i + 0] = rows[i]->X;
        conditions.data[3 * i + 1] = rows[i]->Y;
        conditions.data[3 * i + 2] = rows[i]->Z;
    }
    MInvers(&conditions, &inverse, 0.001, 1000);
    // Since e is a multiple of a unit vector, the product is level times column `unit` of the
    // inverse.
    DVektor e(3), solution(3);
    for (int j = 0; j < 3; ++j)
        e.data[j] = level * (j == unit ? 1.0 : 0.0);
    MatrixVektorMultiplikation(&inverse, &e, &solution);
    std::copy_n(solution.data, 3, row);
}

// Row i is solved with the white in place of primary i. For row 0 this asks for 0 on green, 0 on
// blue and level on white, so the red channel ignores the other two primaries and the white fixes
// its scale.
void PrimariesMatrix(const CIE_XYZ* R, const CIE_XYZ* G, const CIE_XYZ* B, const CIE_XYZ& W, double level,
                     DMatrix* out) {
    // A matrix of the right shape keeps its storage, so pointers to its data stay valid; the three
    // rows overwrite all nine elements.
    if (out->rows != 3 || out->columns != 3)
        out->Create(3, 3);
    SolveRow(W, *G, *B, 0, level, out->data + 0);
    SolveRow(*R, W, *B, 1, level, out->data + 3);
    SolveRow(*R, *G, W, 2, level, out->data + 6);
}

// Keeps a private copy of the source when it is also the destination, which Create would otherwise cut.
struct SourceView {
    FarbTripelVektor copy;
    // In the aliased case this points at the view's own member, so the view must outlive the reads
    // and must not itself be copied.
    const FarbTripelVektor* source;
    SourceView(FarbTripelVektor* s, const FarbTripelVektor* d) : copy(0), source(s) {
        if (s == d) {
            copy = *s;
            source = &copy;
        }
    }
};

// The caller subtracts in 64 bits, and this brings the result back into the range Create can take:
// a negative size becomes 0.
int ClampToInt(int64_t v) {
    return static_cast<int>(std::clamp<int64_t>(v, 0, INT_MAX));
}

} // namespace

// The loop holds no colour formula of its own: it hands raw X, Y, Z to AddXYZ of the destination.
int ConvertCIEXYZToCIExYy(CIE_XYZVektor* source, CIE_xYyVektor* destination) {
    const int n = source->count;
    destination->Create(n);
    for (int i = 0; i < n; ++i) {
        const FarbTripel* t = source->GetElement(i);
        destination->AddXYZ(t->v[0], t->v[1], t->v[2]);
    }
    return 1;
}

int ConvertCIEXYZToCIExIy(CIE_XYZVektor* source, CIE_xIyVektor* destination) {
    const int n = source->count;
    destination->Create(n);
    for (int i = 0; i < n; ++i) {
        const FarbTripel* t = source->GetElement(i);
        destination->AddXYZ(t->v[0], t->v[1], t->v[2]);
    }
    return 1;
}

int ConvertCIExYyToCIEXYZ(CIE_xYyVektor* source, CIE_XYZVektor* destination) {
    const int n = source->count;
    destination->Create(n);
    for (int i = 0; i < n; ++i) {
        const FarbTripel* t = source->GetElement(i);
        destination->AddxYy(t->v[0], t->v[1], t->v[2]);
    }
    return 1;
}

int ConvertCIExIyToCIEXYZ(CIE_xIyVektor* source, CIE_XYZVektor* destination) {
    const int n = source->count;
    destination->Create(n);
    for (int i = 0; i < n; ++i) {
        const FarbTripel* t = source->GetElement(i);
        // The intensity sits in the middle of the triple, not at its end. For (0.3, 100, 0.4) the
        // result is X = 30, Y = 40, Z = 30.
        const double x = t->v[0], I = t->v[1], y = t->v[2];
        destination->AddXYZ(x * I, y * I, (1 - x - y) * I);
    }
    return 1;
}

int CreateCIE_LabAbleitung_LY(CIE_XYZVektor* samples, const CIE_XYZ* white, DVektor* out) {
    return LabDerivative(samples, white, out, &CIE_Lab::L, 1);
}
int CreateCIE_LabAbleitung_aX(CIE_XYZVektor* samples, const CIE_XYZ* white, DVektor* out) {
    return LabDerivative(samples, white, out, &CIE_Lab::a, 0);
}
int CreateCIE_LabAbleitung_aY(CIE_XYZVektor* samples, const CIE_XYZ* white, DVektor* out) {
    return LabDerivative(samples, white, out, &CIE_Lab::a, 1);
}
int CreateCIE_LabAbleitung_bY(CIE_XYZVektor* samples, const CIE_XYZ* white, DVektor* out) {
    return LabDerivative(samples, white, out, &CIE_Lab::b, 1);
}
int CreateCIE_LabAbleitung_bZ(CIE_XYZVektor* samples, const CIE_XYZ* white, DVektor* out) {
    return LabDerivative(samples, white, out, &CIE_Lab::b, 2);
}

int TM_EBU_von_XYZ_nach_RGB(const CIE_XYZ* red, const CIE_XYZ* green, const CIE_XYZ* blue, const CIE_XYZ* white,
                            DMatrix* out) {
    PrimariesMatrix(red, green, blue, *white, 1.0, out);
    return 1;
}

int TM_EBU_von_XYZ_nach_RGB(const CIE_XYZ* red, const CIE_XYZ* green, const CIE_XYZ* blue, const CIE_XYZ* white,
                            double whiteScale, double level, DMatrix* out) {
    // One factor for all three components keeps the white's chromaticity. A white (50, 60, 40)
    // with whiteScale 100 gives k = 2 and (100, 120, 80). X is the divisor here, so it must not be
    // 0.
    const double k = whiteScale / white->X;
    const CIE_XYZ scaled(k * white->X, k * white->Y, k * white->Z);
    PrimariesMatrix(red, green, blue, scaled, level, out);
    return 1;
}

int RGBBereichsAusblendung(FarbTripelVektor* source, FarbTripelVektor* destination, int from, int to) {
    const SourceView view(source, destination);
    const FarbTripelVektor& s = *view.source;
    // Room for what remains: 10 triples without [2, 5) need 7 places.
    destination->Create(ClampToInt(static_cast<int64_t>(s.count) - (static_cast<int64_t>(to) - from)));
    // The appends below must start at the first place, whatever count Create leaves.
    destination->count = 0;
    for (int i = 0; i < s.count; ++i) {
        if (i >= from && i < to)
            continue;
        const FarbTripel* t = s.GetElement(i);
        destination->AddFarbTripel(t->v[0], t->v[1], t->v[2]);
    }
    return 1;
}

int RGBBereichsAusblendung(FarbTripelVektor* source, FarbTripelVektor* destination, IVektor* flags) {
    const SourceView view(source, destination);
    const FarbTripelVektor& s = *view.source;
    // The shorter list sets the length, so triples without a flag are dropped: with 5 triples and
    // 3 flags, triples 3 and 4 never reach the destination.
    const int m = std::max(0, std::min(s.count, flags->n));
    destination->Create(m);
    destination->count = 0;
    for (int i = 0; i < m; ++i) {
        if (flags->data[i] != 0)
            continue;
        const FarbTripel* t = s.GetElement(i);
        destination->AddFarbTripel(t->v[0], t->v[1], t->v[2]);
    }
    return 1;
}

// A greedy single pass in list order: the first triple still unlabelled becomes a leader and
// claims the later ones of its colour. The order of the input therefore decides who leads, and a
// claimed triple is never compared again.
int RGBVektorKorrelation(FarbTripelVektor* triples, double darkness, IVektor* labels) {
    const int n = std::max(triples->count, 0);
    labels->Create(n);
    int* label = labels->data;
    std::vector<double> sum(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const FarbTripel* t = triples->GetElement(i);
        label[i] = 0;
        sum[i] = t->v[0] + t->v[1] + t->v[2];
    }
    // The threshold is a whole number: darkness 10.5 gives 31, so a sum of 31 is still kept.
    const int limit = dlx::SaturateToInt(3 * darkness);
    for (int i = 0; i < n; ++i)
        if (sum[i] < limit)
            label[i] = -1;

    for (int i = 0; i < n; ++i) {
        if (label[i] != 0)
            continue;
        const FarbTripel* lead = triples->GetElement(i);
        const double norm = std::sqrt(lead->v[0] * lead->v[0] + lead->v[1] * lead->v[1] + lead->v[2] * lead->v[2]);
        for (int j = i + 1; j < n; ++j) {
            if (label[j] != 0)
                continue;
            const FarbTripel* other = triples->GetElement(j);
            // Scales the other triple to the leader's sum so that only the colour differs. Leader
            // (100, 50, 50) and (50, 25, 25) give q = 2 and distance 0, a match. With (52, 24, 24)
            // the scaled triple is (104, 48, 48), about 4.9 away from a leader of length 122.5,
            // which is 4 % and no match.
            const double q = sum[i] / sum[j];
            double squares = 0.0;
            for (int c = 0; c < 3; ++c) {
                const double d = lead->v[c] - q * other->v[c];
                squares += d * d;
            }
            // For a black triple the quotient is NaN, the comparison is false and the pair stays
            // apart. The stored label is i + 1 because 0 already marks a leader.
            if (std::sqrt(squares) / norm < 0.02)
                label[j] = i + 1;
        }
    }
    int leaders = 0;
    for (int i = 0; i < n; ++i)
        leaders += label[i] == 0 ? 1 : 0;
    return leaders;
}
