#pragma once

#include "dravolinex/foundation/Export.h"

#include <cstdint>
#include <memory>

// Fuzzy classification of a signed local measure (a curvature): a membership table with a trapezoid ramp, the
// class list of one pixel with its joint classes over several measures, and one row of a rule table.
//
// Sound behaviour where the plain design relies on its callers: Init clamps its limits to 0 <= a <= b <= N, so
// the fill never writes outside the table; membership values outside 0 ... M are clamped before a class-table
// read; an AddKlassifizierung that would pass the 20 pairs of a list leaves the list unchanged.

// One row of a rule table.
class DLX_API RtgTabZeile {
public:
    RtgTabZeile() noexcept = default;
    virtual ~RtgTabZeile() = default;
    // Stores the four values in order. Returns 1.
    int Set(int a, int b, int c, int d) noexcept {
        first = a;
        second = b;
        third = c;
        fourth = d;
        return 1;
    }

    int32_t first = 0;
    int32_t second = 0;
    int32_t third = 0;
    int32_t fourth = 0;
};

// Membership table over x = -N ... N - 1: y0 below -b, a linear rise to y1 on -b ... -a - 1, the plateau y1 on
// -a ... a - 1, a linear rise to y2 on a ... b - 1 and y2 from b on. Entry i holds x = i - N.
class DLX_API CFuzzySet2 {
public:
    // Allocates the table of 2N entries (none when N < 1 or the allocation fails); limits and values unset.
    explicit CFuzzySet2(int n) noexcept;
    // As above, then Init(a, b, 0, 128, 256) when a table was allocated.
    CFuzzySet2(int n, int a, int b) noexcept;
    virtual ~CFuzzySet2() = default;
    CFuzzySet2(const CFuzzySet2&) = delete;
    CFuzzySet2& operator=(const CFuzzySet2&) = delete;

    // Stores the limits (clamped to 0 <= a <= b <= N) and values and refills the table. Returns 1, at once when
    // there is no table.
    int Init(int a, int b, int y0, int y1, int y2) noexcept;

    // The entry of x = 0, indexed by the signed measure (-N ... N - 1); null without a table.
    const int32_t* Mitte() const noexcept { return table_ ? table_.get() + N : nullptr; }
    const int32_t* Tabelle() const noexcept { return table_.get(); }
    // The value of x, x clamped to -N ... N - 1 (0 without a table).
    int Wert(int x) const noexcept {
        if (!table_)
            return 0;
        return table_[size_t(x < -N ? 0 : (x > N - 1 ? 2 * N - 1 : x + N))];
    }

    int32_t N = 0;  // half size
    int32_t a = 0;  // end of the middle plateau
    int32_t b = 0;  // end of the ramp
    int32_t y0 = 0; // below -b
    int32_t y1 = 0; // on the plateau
    int32_t y2 = 0; // from b on

private:
    std::unique_ptr<int32_t[]> table_;
};

// The fuzzy class list of one pixel: up to 20 (class, weight) pairs. A single membership value v gives classes
// 0 (low), 1 (middle) and 2 (high); a joint class of several values has the single classes as base-4 digits,
// the first value in the highest digit.
class DLX_API CIPPxlKls {
public:
    static constexpr int kMaxPaare = 20;
    static constexpr int kTabelle = 257;

    CIPPxlKls() noexcept { SetKlassenWerte(128, 256); }
    virtual ~CIPPxlKls() = default;

    // Stores m and M (M clamped to 2 ... 256, m to 1 ... M - 1) and rebuilds the class tables for 0 ... M.
    // Returns 1.
    int SetKlassenWerte(int m, int M) noexcept;
    int Clear() noexcept {
        Anzahl = 0;
        return 1;
    }
    // The list of the single value v (clamped to 0 ... M). Returns 1.
    int InitKlassifizierung(int v) noexcept {
        v = Clamp(v);
        Anzahl = KlassenAnzahl[v];
        Klasse[0] = ErsteKlasse[v];
        Gewicht[0] = ErstesGewicht[v];
        if (Anzahl == 2) {
            Klasse[1] = ZweiteKlasse[v];
            Gewicht[1] = ZweitesGewicht[v];
        }
        return 1;
    }
    // Joins every pair with the classes of a further value v (clamped to 0 ... M); a value of two classes doubles
    // the list, the new pairs after the old ones. A list that would pass 20 pairs stays as it is. Returns 1.
    int AddKlassifizierung(int v) noexcept {
        v = Clamp(v);
        const int n = Anzahl;
        const int c1 = ErsteKlasse[v], w1 = ErstesGewicht[v];
        if (KlassenAnzahl[v] == 1) {
            for (int i = 0; i < n; ++i) {
                Klasse[i] = 4 * Klasse[i] + c1;
                Gewicht[i] = (Gewicht[i] * w1) >> 7;
            }
            return 1;
        }
        if (2 * n > kMaxPaare)
            return 1;
        const int c2 = ZweiteKlasse[v], w2 = ZweitesGewicht[v];
        for (int i = 0; i < n; ++i) {
            const int k = Klasse[i], u = Gewicht[i];
            Klasse[i] = 4 * k + c1;
            Gewicht[i] = (u * w1) >> 7;
            Klasse[n + i] = 4 * k + c2;
            Gewicht[n + i] = (u * w2) >> 7;
        }
        Anzahl = 2 * n;
        return 1;
    }
    // Sum over the pairs of rows[class].second x weight; the caller's table covers every class of the list.
    int GetKlsOrdnung(const RtgTabZeile* rows) const noexcept;
    // Sum over the pairs of values[class] x weight.
    int InterpolationsGuete(const int* values) const noexcept;
    // 1 when the sum over the pairs of rows[class].fourth is positive, else 0.
    int KrlNotwendig(const RtgTabZeile* rows) const noexcept;

    int32_t Anzahl = 0;
    int32_t Klasse[kMaxPaare] = {};
    int32_t Gewicht[kMaxPaare] = {};
    int32_t MittelWert = 128; // m
    int32_t MaxWert = 256;    // M
    int32_t KlassenAnzahl[kTabelle] = {};
    int32_t ErsteKlasse[kTabelle] = {};
    int32_t ZweiteKlasse[kTabelle] = {};
    int32_t ErstesGewicht[kTabelle] = {};
    int32_t ZweitesGewicht[kTabelle] = {};

private:
    int Clamp(int v) const noexcept { return v < 0 ? 0 : (v > MaxWert ? MaxWert : v); }
};
