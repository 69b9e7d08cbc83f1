/*
 * Builds integer tables for soft class membership. CFuzzySet2 stores a curve of 2N entries centred
 * on N, with a plateau in the middle and a ramp on either side. CIPPxlKls gives each value one or
 * two of three classes with weights; its sums run over the first Anzahl entries of Klasse and
 * Gewicht, which SetKlassenWerte empties.
 */
#include "dravolinex/filters/FuzzyKlassen.h"

#include <algorithm>
#include <new>

CFuzzySet2::CFuzzySet2(int n) noexcept {
    // Beyond 2^30 entries the table's index would leave int; such a set has no table.
    if (n >= 1 && n <= (1 << 29)) {
        // A throwing new would terminate the program in this noexcept constructor; on failure the
        // table stays null and Init does nothing.
        table_.reset(new (std::nothrow) int32_t[size_t(2) * size_t(n)]);
        if (table_)
            N = n;
    }
}

CFuzzySet2::CFuzzySet2(int n, int a0, int b0) noexcept : CFuzzySet2(n) {
    if (table_)
        Init(a0, b0, 0, 128, 256);
}

int CFuzzySet2::Init(int a0, int b0, int v0, int v1, int v2) noexcept {
    if (!table_)
        return 1;
    // Gives 0 <= a <= b <= N, which keeps all the loops below inside the 2N entries.
    a = std::clamp(a0, 0, N);
    b = std::clamp(b0, a, N);
    y0 = v0;
    y1 = v1;
    y2 = v2;
    int32_t* t = table_.get();
    const long long n = N;
    for (long long i = 0; i < n - b; ++i)
        t[i] = y0;
    // With N = 8, a = 2, b = 4 and levels 0, 128, 256 the left ramp is t[4] = 0, t[5] = 64 and the
    // right one t[10] = 128, t[11] = 192.
    const long long ramp = static_cast<long long>(b) - a;
    if (ramp > 0)
        for (long long j = 0; j < ramp; ++j)
            t[n - b + j] = static_cast<int32_t>(y0 + (static_cast<long long>(y1) - y0) * j / ramp);
    for (long long i = n - a; i < n + a; ++i)
        t[i] = y1;
    if (ramp > 0)
        for (long long j = 0; j < ramp; ++j)
            t[n + a + j] = static_cast<int32_t>(y1 + (static_cast<long long>(y2) - y1) * j / ramp);
    for (long long i = n + b; i < 2 * n; ++i)
        t[i] = y2;
    return 1;
}

int CIPPxlKls::SetKlassenWerte(int m, int M) noexcept {
    // M is limited first because the range of m depends on it.
    M = std::clamp(M, 2, kTabelle - 1);
    m = std::clamp(m, 1, M - 1);
    MittelWert = m;
    MaxWert = M;
    for (int v = 0; v < kTabelle; ++v) {
        KlassenAnzahl[v] = 1;
        ErsteKlasse[v] = 0;
        ZweiteKlasse[v] = -1;
        ErstesGewicht[v] = 0;
        ZweitesGewicht[v] = 0;
    }
    // With m = 100 and M = 300, value 40 gets class 0 with weight 60 and class 1 with 40. Values
    // above M keep the defaults.
    for (int v = 0; v <= M; ++v) {
        if (v == 0) {
            ErsteKlasse[v] = 0;
            ErstesGewicht[v] = m;
        } else if (v < m) {
            KlassenAnzahl[v] = 2;
            ErsteKlasse[v] = 0;
            ErstesGewicht[v] = m - v;
            ZweiteKlasse[v] = 1;
            ZweitesGewicht[v] = v;
        } else if (v == m) {
            ErsteKlasse[v] = 1;
            ErstesGewicht[v] = M - m;
        } else if (v < M) {
            KlassenAnzahl[v] = 2;
            ErsteKlasse[v] = 1;
            ErstesGewicht[v] = M - v;
            ZweiteKlasse[v] = 2;
            ZweitesGewicht[v] = v - m;
        } else {
            ErsteKlasse[v] = 2;
            ErstesGewicht[v] = m;
        }
    }
    Anzahl = 0;
    return 1;
}

int CIPPxlKls::GetKlsOrdnung(const RtgTabZeile* rows) const noexcept {
    int sum = 0;
    for (int i = 0; i < Anzahl; ++i)
        sum += rows[Klasse[i]].second * Gewicht[i];
    return sum;
}

int CIPPxlKls::InterpolationsGuete(const int* values) const noexcept {
    int sum = 0;
    for (int i = 0; i < Anzahl; ++i)
        sum += values[Klasse[i]] * Gewicht[i];
    return sum;
}

// The weights play no part here.
int CIPPxlKls::KrlNotwendig(const RtgTabZeile* rows) const noexcept {
    int sum = 0;
    for (int i = 0; i < Anzahl; ++i)
        sum += rows[Klasse[i]].fourth;
    return sum > 0 ? 1 : 0;
}
