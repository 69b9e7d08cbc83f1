/*
 * Derives red and blue from colour quotients held in four row buffers that change roles from one
 * row pair to the next. Set-up sizes the buffers, the area start fills the first pair's A and C,
 * and each row fills B and D while reading all four.
 */
#include "dravolinex/interpolation/BMFarbinterpolation034.h"

#include "dravolinex/foundation/Errors.h"

#include <new>

int BMFarbinterpolation034::ParameterInitUndCheck() {
    if (const int rc = BMFarbinterpolation014::ParameterInitUndCheck(); rc != 0)
        return rc;
    try {
        // The old storage is given up before the new is requested. A buffer left empty by a failed
        // allocation no longer matches the width, so the next call tries again.
        for (auto& b : quotientZeilen_)
            if (b.size() != size_t(outColumns_)) {
                b.clear();
                b.shrink_to_fit();
                b.resize(size_t(outColumns_));
            }
    } catch (const std::bad_alloc&) {
        return dlx::kErrNoMemory;
    }
    return 0;
}

void BMFarbinterpolation034::RotBlauPass() {
    RunSet4(&BMFarbinterpolation034::RotBlauZeile, false);
}

void BMFarbinterpolation034::Abschluss() {
    ParameterExit();
}

// Quotients 0.5 and 0.25 at green 200 give 200 * (0.375 + 1) = 275 before clamping.
void BMFarbinterpolation034::RotBlauZeile() {
    QuotientenZeileT<BMFarbinterpolation034>();
}

void BMFarbinterpolation034::GruenPikIterationZeile() {
    GruenPikIterationZeileT<BMFarbinterpolation034>();
}

void BMFarbinterpolation034::RotBlauPikIterationZeile() {
    RotBlauPikIterationZeileT<BMFarbinterpolation034>();
}

// ---- Pointer set 4

int BMFarbinterpolation034::InitPointerBereich4() {
    BMFarbinterpolation014::InitPointerBereich4();
    for (int k = 0; k < 4; ++k)
        rolle_[k] = quotientZeilen_[k].data();
    if (!MoreRowPairs())
        return 1;
    // One entry per cell of the first row pair plus one: blue quotients of the row above (A) and red quotients
    // of the first row (C), at the cell's red column c_k (blue one row up and one column left).
    const ptrdiff_t S = rawColumns_, T = outColumns_;
    for (int k = 0; k <= arbeitsbereich_.columns / 2; ++k) {
        const ptrdiff_t c = 2 * ptrdiff_t(k);
        rolle_[kA][k] = Quotient(rawZeile_ + c - S - 1, zeileG_ + c - T - 1);
        rolle_[kC][k] = Quotient(rawZeile_ + c, zeileG_ + c);
    }
    return 1;
}

int BMFarbinterpolation034::UpdatePointerUndWerteZeilenanfang4() {
    BMFarbinterpolation014::UpdatePointerUndWerteZeilenanfang4();
    // Cursors start at entry 1 because the cell steps also read entry -1.
    for (int k = 0; k < 4; ++k)
        cursor_[k] = rolle_[k] + 1;
    const ptrdiff_t S = rawColumns_, T = outColumns_;
    rolle_[kB][0] = Quotient(rawZeile_ + S - 1, zeileG_ + T - 1);
    rolle_[kD][0] = Quotient(rawZeile_ + 2 * S, zeileG_ + 2 * T);
    return 1;
}

int BMFarbinterpolation034::UpdatePointerZeilenende4() {
    // Two rows down, the blue row below becomes the one above and the red row below the current
    // one; the buffers now in B and D are overwritten.
    std::swap(rolle_[kA], rolle_[kB]);
    std::swap(rolle_[kC], rolle_[kD]);
    return BMFarbinterpolation014::UpdatePointerZeilenende4();
}
