/*
 * Corrects isolated outliers in raw Bayer data by comparing samples two pixels apart, which have
 * the same colour. The constructor derives the level limits from the bit depth. Each public call
 * then refills the factor tables, so that the scan looks up a limit per pixel instead of
 * multiplying. The in-place form runs pass once per polarity; pass classifies a pixel as single or
 * paired, asks the matching HomCheck whether the surroundings are even, and writes a mean. The
 * two-image form has its own loop, which votes over eight neighbours and eight directions and
 * writes a median.
 */
#include "dravolinex/defects/CSinBlinkerPixel.h"

#include <algorithm>
#include <cstddef>
#include <cmath>
#include <new>

#include "dravolinex/foundation/Errors.h"

template <class T> CSinBlinkerPixel<T>::CSinBlinkerPixel(unsigned short bits) {
    // Capping at 16 keeps the largest value within an unsigned short. For 12 bits Maximum is 4095,
    // Halb 2047, UntererPegel 204 (from 204.75) and ObererPegel 3890 (from 3890.25).
    const unsigned b = std::min<unsigned>(bits, 16);
    Maximum = T((1u << b) - 1u);
    Halb = T(Maximum >> 1);
    UntererPegel = T(static_cast<int>(double(Maximum) * 0.05));
    ObererPegel = T(static_cast<int>(double(Maximum) * 0.95));
}

template <class T> T CSinBlinkerPixel<T>::median8(T a, T b, T c, T d, T e, T f, T g, T h) {
    T v[8] = {a, b, c, d, e, f, g, h};
    std::sort(v, v + 8);
    return T((unsigned(v[3]) + unsigned(v[4])) / 2);
}

// A group shows structure when min <= table[max], max >= the low level and min <= the high level. Positions are
// taken in the flat buffer (past a row's end is the next row); outside the buffer they are left out.
template <class T>
int CSinBlinkerPixel<T>::groupsWithStructure(const T* image, int w, int h, const T* p, const int* table,
                                             const std::vector<Off>* groups) const {
    const std::ptrdiff_t base = p - image, total = std::ptrdiff_t(w) * h;
    int n = 0;
    for (int g = 0; g < 3; ++g) {
        int lo = 65536, hi = -1;
        for (const Off& o : groups[g]) {
            const std::ptrdiff_t i = base + std::ptrdiff_t(o.dr) * w + o.dc;
            if (i < 0 || i >= total)
                continue;
            lo = std::min<int>(lo, image[i]);
            hi = std::max<int>(hi, image[i]);
        }
        // hi stays -1 when all positions of the group fell outside the buffer; such a group counts
        // as having no structure.
        if (hi < 0)
            continue;
        // With a table factor of 0.5, a group with maximum 1000 and minimum 400 shows structure,
        // since 400 <= 500; a minimum of 501 does not. The two level tests discount groups that
        // are wholly near black or wholly near saturation.
        if (lo <= table[index(T(hi))] && hi >= UntererPegel && lo <= ObererPegel)
            ++n;
    }
    return n;
}

// Variadic because the commas inside the braces would otherwise split the argument. The vectors
// are static, so they are built on the first call and reused.
#define DLX_GROUPS(...) static const std::vector<Off> g[3] = __VA_ARGS__

// The groups are the three row/column parities that differ from p's own: odd/even, odd/odd and
// even/odd. Each variant below covers the surroundings of p and of one particular partner
// position.
template <class T>
int CSinBlinkerPixel<T>::HomCheck10000(const T* image, int w, int h, const T* p, const int* table) const {
    DLX_GROUPS({{{-1, 0}, {-1, 2}, {-1, 4}, {1, 0}, {1, 2}, {1, 4}},
                {{-1, 1}, {-1, 3}, {1, 1}, {1, 3}},
                {{-2, 1}, {-2, 3}, {0, 1}, {0, 3}, {2, 1}, {2, 3}}});
    // A single pixel tolerates one structured group; the pair variants below accept none.
    return groupsWithStructure(image, w, h, p, table, g) < 2 ? 1 : 0;
}

template <class T>
int CSinBlinkerPixel<T>::HomCheck10001(const T* image, int w, int h, const T* p, const int* table) const {
    DLX_GROUPS({{{-1, 0}, {-1, 2}, {-1, 4}, {1, 0}, {1, 2}, {1, 4}, {3, 0}, {3, 2}, {3, 4}},
                {{-2, 1}, {-2, 3}, {0, 1}, {0, 3}, {2, 1}, {2, 3}, {4, 1}, {4, 3}},
                {{-1, 1}, {-1, 3}, {1, 1}, {1, 3}, {3, 1}, {3, 3}}});
    return groupsWithStructure(image, w, h, p, table, g) == 0 ? 1 : 0;
}

template <class T>
int CSinBlinkerPixel<T>::HomCheck1001(const T* image, int w, int h, const T* p, const int* table) const {
    DLX_GROUPS({{{-1, 0}, {-1, 2}, {-1, 4}, {1, 0}, {1, 2}, {1, 4}, {1, 6}, {3, 2}, {3, 4}, {3, 6}},
                {{-1, 1}, {-1, 3}, {1, 1}, {1, 3}, {1, 5}, {3, 3}, {3, 5}},
                {{-2, 1}, {-2, 3}, {0, 1}, {0, 3}, {0, 5}, {2, 1}, {2, 3}, {2, 5}, {4, 3}, {4, 5}}});
    return groupsWithStructure(image, w, h, p, table, g) == 0 ? 1 : 0;
}

template <class T>
int CSinBlinkerPixel<T>::HomCheck101(const T* image, int w, int h, const T* p, const int* table) const {
    DLX_GROUPS({{{-1, 0}, {-1, 2}, {-1, 4}, {-1, 6}, {1, 0}, {1, 2}, {1, 4}, {1, 6}},
                {{-1, 1}, {-1, 3}, {-1, 5}, {1, 1}, {1, 3}, {1, 5}},
                {{-2, 1}, {-2, 3}, {-2, 5}, {0, 1}, {0, 3}, {0, 5}, {2, 1}, {2, 3}, {2, 5}}});
    return groupsWithStructure(image, w, h, p, table, g) == 0 ? 1 : 0;
}

template <class T>
int CSinBlinkerPixel<T>::HomCheck11(const T* image, int w, int h, const T* p, const int* table) const {
    DLX_GROUPS({{{-3, 2}, {-3, 4}, {-3, 6}, {-1, 0}, {-1, 2}, {-1, 4}, {-1, 6}, {1, 0}, {1, 2}, {1, 4}},
                {{-3, 3}, {-3, 5}, {-1, 1}, {-1, 3}, {-1, 5}, {1, 1}, {1, 3}},
                {{-4, 3}, {-4, 5}, {-2, 1}, {-2, 3}, {-2, 5}, {0, 1}, {0, 3}, {0, 5}, {2, 1}, {2, 3}}});
    return groupsWithStructure(image, w, h, p, table, g) == 0 ? 1 : 0;
}

#undef DLX_GROUPS

// One pass in raster order, writing at once. Every neighbour access is bounds-checked, so the frame rule (tests
// outside the image dropped, partners outside absent, means over the inside neighbours) needs no second loop;
// inside the image the checks always pass. Only pixels whose four left neighbours stand out go further.
template <class T> void CSinBlinkerPixel<T>::pass(int w, int h, T* image, bool bright) {
    const int* tab = table_.data();
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            T* p = image + std::ptrdiff_t(r) * w + c;
            // index clamps samples above Maximum to the last table entry, while pv keeps the raw
            // value. Both are taken once, before anything is written for this pixel.
            const int pv = *p, limit = tab[index(*p)];
            auto inside = [&](int dr, int dc) { return r + dr >= 0 && r + dr < h && c + dc >= 0 && c + dc < w; };
            auto val = [&](int dr, int dc) { return int(p[std::ptrdiff_t(dr) * w + dc]); };
            // The comparison is strict: for a bright pixel of 1000 with factor 0.5 the limit is
            // 500, so a neighbour of 499 passes and one of 500 fails.
            auto out = [&](int dr, int dc) {
                if (!inside(dr, dc))
                    return true;
                return bright ? val(dr, dc) < limit : val(dr, dc) > limit;
            };
            // In these border zones a dark partner must be strictly darker than p; elsewhere an
            // equal one is accepted as well.
            const bool strictDark = r <= 3 || (r <= h - 5 && c <= 1);
            // The partner must be at least as extreme as p. As the tables never decrease,
            // neighbours that pass p's limit then pass the partner's too, so one limit serves the
            // whole pair.
            auto order = [&](int dr, int dc) {
                if (!inside(dr, dc))
                    return false;
                const int x = val(dr, dc);
                return bright ? x > pv : (strictDark ? x < pv : x <= pv);
            };
            auto replace = [&](std::initializer_list<Off> nb, std::initializer_list<Off> targets) {
                long long sum = 0;
                int n = 0;
                for (const Off& o : nb)
                    if (inside(o.dr, o.dc)) {
                        sum += val(o.dr, o.dc);
                        ++n;
                    }
                // In an image of at most 2 x 2 pixels all tests are dropped and no neighbour
                // exists; the pixel keeps its value and a division by zero is avoided.
                if (n == 0)
                    return;
                // The sum is complete before the first write, so both pixels of a pair get the
                // same truncated mean, for example 304 / 3 = 101. Targets are not bounds-checked
                // here: they are p itself or a partner that order has found inside.
                for (const Off& t : targets)
                    p[std::ptrdiff_t(t.dr) * w + t.dc] = T(sum / n);
            };
            if (!(out(-2, -2) && out(-2, 0) && out(0, -2) && out(2, -2)))
                continue;
            // The first failing test in the order ne, e, se, s names the partner. Each branch
            // tests the neighbours after it again, together with the partner's own outer ring, so
            // a second failing neighbour prevents the correction.
            const bool ne = out(-2, 2), e = out(0, 2), se = out(2, 2), s = out(2, 0);
            if (ne && e && se && s) {
                if (HomCheck10000(image, w, h, p, tab))
                    replace({{-2, -2}, {-2, 0}, {-2, 2}, {0, -2}, {0, 2}, {2, -2}, {2, 0}, {2, 2}}, {{0, 0}});
            } else if (ne && e && se) {
                if (order(2, 0) && out(4, -2) && out(4, 0) && out(4, 2) && HomCheck10001(image, w, h, p, tab))
                    replace({{-2, -2}, {-2, 0}, {-2, 2}, {0, -2}, {0, 2}, {2, -2}, {2, 2}, {4, -2}, {4, 0}, {4, 2}},
                            {{0, 0}, {2, 0}});
            } else if (ne && e) {
                if (order(2, 2) && out(2, 0) && out(4, 0) && out(4, 2) && out(4, 4) && out(2, 4) && out(0, 4) &&
                    HomCheck1001(image, w, h, p, tab))
                    replace({{-2, -2}, {-2, 0}, {-2, 2}, {0, -2}, {0, 2}, {0, 4}, {2, -2}, {2, 0}, {2, 4}, {4, 0},
                             {4, 2}, {4, 4}},
                            {{0, 0}, {2, 2}});
            } else if (ne) {
                if (order(0, 2) && out(2, 0) && out(2, 2) && out(2, 4) && out(0, 4) && out(-2, 4) &&
                    HomCheck101(image, w, h, p, tab))
                    replace({{-2, -2}, {-2, 0}, {-2, 2}, {-2, 4}, {0, -2}, {0, 4}, {2, -2}, {2, 0}, {2, 2}, {2, 4}},
                            {{0, 0}, {0, 2}});
            } else {
                if (order(-2, 2) && out(-4, 0) && out(-4, 2) && out(-4, 4) && out(-2, 4) && out(0, 4) && out(0, 2) &&
                    out(2, 2) && out(2, 0) && HomCheck11(image, w, h, p, tab))
                    replace({{-4, 0}, {-4, 2}, {-4, 4}, {-2, -2}, {-2, 0}, {-2, 4}, {0, -2}, {0, 2}, {0, 4}, {2, -2},
                             {2, 0}, {2, 2}},
                            {{0, 0}, {-2, 2}});
            }
        }
}

template <class T>
int CSinBlinkerPixel<T>::RemoveBlinkerPixelOnBayerImage(unsigned short w, unsigned short h, T* image,
                                                        blinkertype type, float f) {
    // Written as !(f > 0) so that NaN is refused too; isfinite catches infinity.
    if (!image || !(f > 0.0f) || !std::isfinite(f))
        return 3;
    if (type != BlinkerHell && type != BlinkerDunkel && type != BlinkerHellUndDunkel)
        return 0;
    try {
        table_.resize(size_t(Maximum) + 1);
    } catch (const std::bad_alloc&) {
        throw dlx::kErrNoMemory;
    }
    if (type == BlinkerHell || type == BlinkerHellUndDunkel) {
        // The cap keeps the product inside the int range before the cast: 4095 with factor 1e6
        // would give 4.095e9. The int counter also lets the loop end when Maximum is 65535.
        for (int i = 0; i <= Maximum; ++i)
            table_[size_t(i)] = static_cast<int>(std::min(float(i) * f, 2.0e9f));
        pass(w, h, image, true);
    }
    // When both passes run, this one refills the same table and works on the image the bright pass
    // has already changed.
    if (type == BlinkerDunkel || type == BlinkerHellUndDunkel) {
        const float inv = 1.0f / f;
        // With f = 0.5 a pixel of 100 gets the limit 200, and its neighbours must exceed that. For
        // 12 bits a pixel of 3000 is capped at 4095.
        for (int i = 0; i <= Maximum; ++i)
            table_[size_t(i)] = static_cast<int>(std::min(float(i) * inv, float(Maximum)));
        pass(w, h, image, false);
    }
    return 0;
}

template <class T>
int CSinBlinkerPixel<T>::RemoveBlinkerPixelOnBayerImage(unsigned short w, unsigned short h, T* in, T* out,
                                                        unsigned short q1, float f1, unsigned short q2, float f2) {
    if (!in || !out || !(f1 > 0.0f) || !(f2 > 0.0f) || !std::isfinite(f1) || !std::isfinite(f2) || q1 > 8 || q2 > 8)
        return 3;
    // No pixel has the margin of three that the direction test needs; out is left untouched. A
    // width of 7 gives exactly one column, c = 3.
    if (w <= 6 || h <= 6)
        return 0;
    try {
        table_.resize(size_t(Maximum) + 1);
        table2_.resize(size_t(Maximum) + 1);
    } catch (const std::bad_alloc&) {
        throw dlx::kErrNoMemory;
    }
    for (int i = 0; i <= Maximum; ++i) {
        table_[size_t(i)] = static_cast<int>(std::min(float(i) * f1, 2.0e9f));
        table2_[size_t(i)] = static_cast<int>(std::min(float(i) * f2, 2.0e9f));
    }
    const int* A = table_.data();
    const int* B = table2_.data();
    static const Off kNb[8] = {{-2, -2}, {-2, 0}, {-2, 2}, {0, -2}, {0, 2}, {2, -2}, {2, 0}, {2, 2}};
    // Each direction pairs the adjacent pixel with the one three steps out. The distances 1 and 3
    // are both odd, so the two have the same colour.
    static const Off kDir[8] = {{-1, -1}, {-1, 0}, {-1, 1}, {0, -1}, {0, 1}, {1, -1}, {1, 0}, {1, 1}};
    for (int r = 3; r <= h - 4; ++r)
        for (int c = 3; c <= w - 4; ++c) {
            const T* p = in + std::ptrdiff_t(r) * w + c;
            T n[8];
            int k1 = 0;
            for (int k = 0; k < 8; ++k) {
                n[k] = p[std::ptrdiff_t(kNb[k].dr) * w + kNb[k].dc];
                // Here the factor scales the neighbour, not the pixel: with f1 = 1.5 a neighbour
                // of 200 gives the limit 300, and a pixel of 301 gets its vote.
                if (int(*p) > A[index(n[k])])
                    ++k1;
            }
            T v = *p;
            // At least q1 votes make the pixel a candidate. If more than q2 directions have an
            // adjacent pixel well above its outer counterpart, the brightness spreads into the
            // other colours, and the sample is copied unchanged.
            if (k1 >= q1) {
                int k2 = 0;
                for (const Off& d : kDir)
                    if (int(p[std::ptrdiff_t(d.dr) * w + d.dc]) > B[index(p[std::ptrdiff_t(3 * d.dr) * w + 3 * d.dc])])
                        ++k2;
                if (k2 <= q2)
                    v = median8(n[0], n[1], n[2], n[3], n[4], n[5], n[6], n[7]);
            }
            out[std::ptrdiff_t(r) * w + c] = v;
        }
    return 0;
}

// The member bodies are in this source file, so another pixel type needs its own instantiation
// here to link elsewhere.
template class DLX_API CSinBlinkerPixel<unsigned short>;
