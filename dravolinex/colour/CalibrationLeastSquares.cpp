/*
 * Fits the three-row matrix that maps patch term vectors to reference triples, by summing normal
 * equations over the patches and applying an approximate inverse. The two
 * CCKoeffizientenMatrixMitG overloads go channel by channel through FitChannel and stack the
 * results as rows. CCKoeffizientenMatrix_Krl solves for all rows together: derivative vectors
 * become per-patch products, these become blocks and right-hand sides, and the joined system is
 * solved and cut back into rows. The solvers check shapes first and then drop the building blocks'
 * return codes, so a new refusal in a block needs a matching check in its callers.
 */
#include "dravolinex/colour/CalibrationLeastSquares.h"

#include "dravolinex/foundation/ColourVectorFunctions.h"
#include "dravolinex/foundation/LinearAlgebra.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <initializer_list>

namespace {

inline std::size_t At(int r, int c, int columns) {
    return static_cast<std::size_t>(r) * static_cast<std::size_t>(columns) + static_cast<std::size_t>(c);
}

bool AllFinite(const double* v, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (!std::isfinite(v[i]))
            return false;
    return true;
}

// A normal matrix that carries information: some non-zero element and nothing infinite or NaN. An all-zero A
// would make MInvers scale by an infinite factor.
bool Informative(DMatrix* A) {
    // A NaN norm already fails norm > 0.0; isfinite is there for infinity.
    const double norm = MNorm(A);
    return norm > 0.0 && std::isfinite(norm);
}

// solution := inverse(A) b through MInvers, or false (solution unspecified) when A has no information or the
// result is not finite.
bool Solve(DMatrix* A, DVektor* b, double tolerance, DVektor* solution) {
    if (!Informative(A))
        return false;
    DMatrix inverse(A->rows, A->columns);
    MInvers(A, &inverse, tolerance, 1000);
    MatrixVektorMultiplikation(&inverse, b, solution);
    return AllFinite(solution->data, solution->ElementCount());
}

// One channel of the weighted fit on the term list t: k := the coefficients, zeros when the channel cannot be
// fitted. False in that case.
bool FitChannel(FarbTripelVektor* y, RGBErweiterungVektor* t, XYZGewichtVektor* w, int c, DVektor* k) {
    const int L = t->GetRGBLen();
    DMatrix A(L, L);
    DVektor b(L);
    // Sized before anything can fail, because the caller copies k into K whether or not the fit
    // succeeds.
    k->Create(L);
    CCStatistikMatrixMitG(t, w, c, &A);
    CCStatistikVektorMitG(y, t, w, c, &b);
    if (Solve(&A, &b, 1e-6, k))
        return true;
    std::fill_n(k->data, k->ElementCount(), 0.0);
    return false;
}

bool ValidChannel(int c) {
    return c >= 0 && c <= 2;
}

// The per-patch factors g of the three right-hand sides, read for i < N.
bool LongEnough(const DVektor* g, int N) {
    return g->n >= N;
}

} // namespace

// Adds one weighted outer product of the term vector with itself per patch, so A comes out
// symmetric up to rounding. With terms (1, 2) and weight 0.5, a patch adds 0.5 and 1 to row 0, and
// 1 and 2 to row 1.
int CCStatistikMatrixMitG(RGBErweiterungVektor* t, XYZGewichtVektor* w, int c, DMatrix* A) {
    if (A->rows != A->columns)
        return -1;
    const int L = t->GetRGBLen();
    if (A->rows != L)
        return -2;
    if (!ValidChannel(c))
        return -3;
    std::fill_n(A->data, A->ElementCount(), 0.0);
    for (int i = 0; i < t->AnzElemente; ++i) {
        const double* ti = t->GetRGBErweiterung(i)->Terme;
        const double wi = w->GetElement(i)->Channel(c);
        for (int j = 0; j < L; ++j) {
            const double wt = wi * ti[j];
            double* row = A->data + At(j, 0, L);
            for (int k = 0; k < L; ++k)
                row[k] += wt * ti[k];
        }
    }
    return 1;
}

int CCStatistikVektorMitG(FarbTripelVektor* y, RGBErweiterungVektor* t, XYZGewichtVektor* w, int c, DVektor* b) {
    const int L = t->GetRGBLen();
    if (t->AnzElemente != y->count || b->n != L)
        return -1;
    if (!ValidChannel(c))
        return -3;
    std::fill_n(b->data, b->ElementCount(), 0.0);
    for (int i = 0; i < t->AnzElemente; ++i) {
        const double* ti = t->GetRGBErweiterung(i)->Terme;
        const double wi = w->GetElement(i)->Channel(c);
        const double yi = y->GetElement(i)->v[c];
        for (int j = 0; j < L; ++j)
            b->data[j] += wi * ti[j] * yi;
    }
    return 1;
}

int CCVektorZusammenfassung(DVektor* k0, DVektor* k1, DVektor* k2, DMatrix* K) {
    const int n = k0->n;
    if (k1->n != n)
        return -1;
    if (k2->n != n)
        return -2;
    if (K->columns != n)
        return -3;
    if (K->rows != 3)
        return -4;
    std::copy_n(k0->data, k0->ElementCount(), K->data + At(0, 0, n));
    std::copy_n(k1->data, k1->ElementCount(), K->data + At(1, 0, n));
    std::copy_n(k2->data, k2->ElementCount(), K->data + At(2, 0, n));
    return 1;
}

int CCVektorZusammenfassung1(DVektor* k0, DVektor* k1, DVektor* k2, DMatrix* K) {
    const int n = k0->n;
    if (k1->n > n)
        return -1;
    if (k2->n != n)
        return -2;
    if (K->columns != n)
        return -3;
    if (K->rows != 3)
        return -4;
    std::copy_n(k0->data, k0->ElementCount(), K->data + At(0, 0, n));
    double* row1 = K->data + At(1, 0, n);
    std::copy_n(k1->data, k1->ElementCount(), row1);
    // Without the padding, row 1 would keep whatever K held before. With lengths 4, 3 and 4,
    // offsets 4 to 6 take k1 and offset 7 becomes 0.
    std::fill(row1 + k1->ElementCount(), row1 + n, 0.0);
    std::copy_n(k2->data, k2->ElementCount(), K->data + At(2, 0, n));
    return 1;
}

int CCWichtungsVektor_Krl(DVektor* a, DVektor* b, DVektor* out) {
    if (b->n < a->n || out->n < a->n)
        return -1;
    for (int i = 0; i < a->n; ++i)
        out->data[i] = a->data[i] * b->data[i];
    return 1;
}

// Same accumulation as CCStatistikMatrixMitG, but the factor comes straight from g, which needs
// one element per patch and may be negative, as the mixed derivative products can be.
int CCStatistikTeilMatrixKrl(RGBErweiterungVektor* t, DVektor* g, DMatrix* M) {
    if (M->rows != M->columns)
        return -1;
    const int L = t->GetRGBLen();
    if (M->rows != L)
        return -2;
    if (!LongEnough(g, t->AnzElemente))
        return -3;
    std::fill_n(M->data, M->ElementCount(), 0.0);
    for (int i = 0; i < t->AnzElemente; ++i) {
        const double* ti = t->GetRGBErweiterung(i)->Terme;
        for (int j = 0; j < L; ++j) {
            const double gt = g->data[i] * ti[j];
            double* row = M->data + At(j, 0, L);
            for (int k = 0; k < L; ++k)
                row[k] += gt * ti[k];
        }
    }
    return 1;
}

namespace {

// out[j] = sum q_i t_i[j], q_i the patch factor of one right-hand side.
template <typename Factor>
int KrlVector(CIE_XYZVektor* xyz, RGBErweiterungVektor* t, std::initializer_list<const DVektor*> g, DVektor* out,
              Factor factor) {
    const int N = t->AnzElemente;
    const int L = t->GetRGBLen();
    if (N != xyz->count || out->n != L)
        return -1;
    // g lists the vectors that factor indexes unchecked, so a vector used by factor must also
    // appear in this list.
    for (const DVektor* v : g)
        if (!LongEnough(v, N))
            return -2;
    std::fill_n(out->data, out->ElementCount(), 0.0);
    for (int i = 0; i < N; ++i) {
        const double* ti = t->GetRGBErweiterung(i)->Terme;
        // factor folds the derivative products and the reference triple of one patch into a single
        // number, so the three public forms differ only in their lambda and their g list.
        const double q = factor(i, xyz->GetElement(i)->v);
        for (int j = 0; j < L; ++j)
            out->data[j] += q * ti[j];
    }
    return 1;
}

} // namespace

int CCStatistikVektor_XKrl(CIE_XYZVektor* xyz, RGBErweiterungVektor* t, DVektor* g1, DVektor* g2, DVektor* out) {
    return KrlVector(xyz, t, {g1, g2}, out,
                     [&](int i, const double* p) { return g1->data[i] * p[0] + g2->data[i] * p[1]; });
}

int CCStatistikVektor_YKrl(CIE_XYZVektor* xyz, RGBErweiterungVektor* t, DVektor* g1, DVektor* g2, DVektor* g3,
                           DVektor* out) {
    return KrlVector(xyz, t, {g1, g2, g3}, out, [&](int i, const double* p) {
        return g1->data[i] * p[0] + g2->data[i] * p[1] + g3->data[i] * p[2];
    });
}

int CCStatistikVektor_ZKrl(CIE_XYZVektor* xyz, RGBErweiterungVektor* t, DVektor* g1, DVektor* g2, DVektor* out) {
    return KrlVector(xyz, t, {g1, g2}, out,
                     [&](int i, const double* p) { return g1->data[i] * p[1] + g2->data[i] * p[2]; });
}

// XY and YZ each serve on both sides of the diagonal without transposing, which relies on
// symmetric blocks as CCStatistikTeilMatrixKrl builds them. M must not be one of the inputs, as it
// is resized and cleared before they are copied.
int CCMatrixZusammenbau_Krl(DMatrix* XX, DMatrix* XY, DMatrix* YY, DMatrix* YZ, DMatrix* ZZ, DMatrix* M) {
    if (XX->rows != XX->columns)
        return -1;
    const int L = XX->rows;
    for (const DMatrix* b : {XY, YY, YZ, ZZ})
        if (b->rows != L || b->columns != L)
            return -2;
    const int n = 3 * L;
    M->Create(n, n);
    // Supplies the zero blocks at (0, 2) and (2, 0), which put never writes.
    std::fill_n(M->data, M->ElementCount(), 0.0);
    // Block (row r, column c) of M := B.
    auto put = [&](int r, int c, const DMatrix* B) {
        for (int j = 0; j < L; ++j)
            std::copy_n(B->data + At(j, 0, L), L, M->data + At(r * L + j, c * L, n));
    };
    put(0, 0, XX);
    put(0, 1, XY);
    put(1, 0, XY);
    put(1, 1, YY);
    put(1, 2, YZ);
    put(2, 1, YZ);
    put(2, 2, ZZ);
    return 1;
}

int CCVektorZusammenbau_Krl(DVektor* bX, DVektor* bY, DVektor* bZ, DVektor* out) {
    const int n = bX->n;
    if (bY->n != n || bZ->n != n)
        return -1;
    out->Create(3 * n);
    const std::size_t m = bX->ElementCount();
    std::copy_n(bX->data, m, out->data);
    std::copy_n(bY->data, m, out->data + m);
    std::copy_n(bZ->data, m, out->data + 2 * m);
    return 1;
}

// Cuts the stacked solution into rows: with 4 terms, element 6 becomes row 1, column 2. The row
// check is needed besides the size check, since 12 elements would also match a 4 x 3 matrix.
int CCVektorMatrixTransformation_Krl(DVektor* v, DMatrix* K) {
    if (v->ElementCount() != K->ElementCount())
        return -1;
    if (K->rows != 3)
        return -2;
    std::copy_n(v->data, v->ElementCount(), K->data);
    return 1;
}

int CCKoeffizientenMatrixMitG(FarbTripelVektor* y, RGBErweiterungVektor* t, XYZGewichtVektor* w, DMatrix* K) {
    const int L = t->GetRGBLen();
    if (K->rows != 3 || K->columns != L)
        return -1;
    if (t->AnzElemente != y->count)
        return -2;
    DVektor k[3];
    bool fitted = true;
    // The call stands left of &&, so a failed channel does not stop the later ones from being
    // fitted and their vectors from being sized.
    for (int c = 0; c < 3; ++c)
        fitted = FitChannel(y, t, w, c, &k[c]) && fitted;
    CCVektorZusammenfassung(&k[0], &k[1], &k[2], K);
    return fitted ? 1 : -3;
}

// Coefficient j of channel 1 ends up under term j of t2, so K reproduces that fit only if the
// terms of t1 are the leading terms of t2.
int CCKoeffizientenMatrixMitG(FarbTripelVektor* y, RGBErweiterungVektor* t1, RGBErweiterungVektor* t2,
                              XYZGewichtVektor* w, DMatrix* K) {
    const int L1 = t1->GetRGBLen();
    const int L2 = t2->GetRGBLen();
    if (K->rows != 3 || K->columns != L2 || L1 > L2)
        return -1;
    if (t1->AnzElemente != y->count || t2->AnzElemente != y->count)
        return -2;
    DVektor k[3];
    bool fitted = FitChannel(y, t2, w, 0, &k[0]);
    fitted = FitChannel(y, t1, w, 1, &k[1]) && fitted;
    fitted = FitChannel(y, t2, w, 2, &k[2]) && fitted;
    CCVektorZusammenfassung1(&k[0], &k[1], &k[2], K);
    return fitted ? 1 : -3;
}

// Minimises the squared Lab error J (K t_i - y_i) summed over the patches, where J holds the
// derivatives. L depends on Y, a on X and Y, b on Y and Z; the shared Y ties the rows of K
// together, so they cannot be solved one by one.
int CCKoeffizientenMatrix_Krl(CIE_XYZVektor* xyz, RGBErweiterungVektor* t, CIE_XYZ* white, DMatrix* K) {
    const int L = t->GetRGBLen();
    if (K->rows != 3 || K->columns != L)
        return -1;
    const int N = t->AnzElemente;
    if (N != xyz->count)
        return -2;

    DVektor dLY, daX, daY, dbY, dbZ;
    CreateCIE_LabAbleitung_LY(xyz, white, &dLY);
    CreateCIE_LabAbleitung_aX(xyz, white, &daX);
    CreateCIE_LabAbleitung_aY(xyz, white, &daY);
    CreateCIE_LabAbleitung_bY(xyz, white, &dbY);
    CreateCIE_LabAbleitung_bZ(xyz, white, &dbZ);

    DVektor gXX(N), gXY(N), gYY(N), gYZ(N), gZZ(N), square(N);
    // The g vectors hold the elements of J^T J for each patch. With dLY = 1, daX = 2, daY = -2,
    // dbY = 1 and dbZ = -1 they are gXX = 4, gXY = -4, gYY = 4 + 1 + 1 = 6, gYZ = -1 and gZZ = 1.
    CCWichtungsVektor_Krl(&daX, &daX, &gXX);
    CCWichtungsVektor_Krl(&daX, &daY, &gXY);
    CCWichtungsVektor_Krl(&daY, &daY, &gYY);
    // square is scratch space: each square must be added to gYY before the next one overwrites it.
    CCWichtungsVektor_Krl(&dLY, &dLY, &square);
    VektorAddition(&gYY, &square, &gYY);
    CCWichtungsVektor_Krl(&dbY, &dbY, &square);
    VektorAddition(&gYY, &square, &gYY);
    CCWichtungsVektor_Krl(&dbY, &dbZ, &gYZ);
    CCWichtungsVektor_Krl(&dbZ, &dbZ, &gZZ);

    DMatrix XX(L, L), XY(L, L), YY(L, L), YZ(L, L), ZZ(L, L);
    CCStatistikTeilMatrixKrl(t, &gXX, &XX);
    CCStatistikTeilMatrixKrl(t, &gXY, &XY);
    CCStatistikTeilMatrixKrl(t, &gYY, &YY);
    CCStatistikTeilMatrixKrl(t, &gYZ, &YZ);
    CCStatistikTeilMatrixKrl(t, &gZZ, &ZZ);

    DVektor bX(L), bY(L), bZ(L), rhs;
    CCStatistikVektor_XKrl(xyz, t, &gXX, &gXY, &bX);
    CCStatistikVektor_YKrl(xyz, t, &gXY, &gYY, &gYZ, &bY);
    CCStatistikVektor_ZKrl(xyz, t, &gYZ, &gZZ, &bZ);

    DMatrix M;
    CCMatrixZusammenbau_Krl(&XX, &XY, &YY, &YZ, &ZZ, &M);
    CCVektorZusammenbau_Krl(&bX, &bY, &bZ, &rhs);

    DVektor solution(3 * L);
    if (!Solve(&M, &rhs, 1e-4, &solution)) {
        // All rows share one system, so a failure clears the whole of K, unlike the per-channel
        // fits, which lose only the failed row.
        std::fill_n(K->data, K->ElementCount(), 0.0);
        return -3;
    }
    CCVektorMatrixTransformation_Krl(&solution, K);
    return 1;
}
