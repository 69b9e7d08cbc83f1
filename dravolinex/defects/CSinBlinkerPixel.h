#pragma once

#include "dravolinex/foundation/Export.h"

#include <cstdint>
#include <vector>

// Passes of the single-image blinker removal: 0 bright, 1 dark, 2 both (bright first).
enum blinkertype : int { BlinkerHell = 0, BlinkerDunkel = 1, BlinkerHellUndDunkel = 2 };

// Isolated hot and cold pixels (alone or with one same-colour partner) removed from one raw Bayer image without
// a defect list: a pixel far brighter (darker) than its same-colour neighbours two pixels away, whose
// differently coloured surroundings show no structure, gets the mean of its same-colour neighbours. Near the
// edges (and everywhere in images under 8 x 8) only the neighbours inside the image are tested and averaged.
// The second form writes the median of the eight same-colour neighbours for bright pixels into an output image.
// The factor tables are kept between calls. One caller at a time.
template <class T> class DLX_API CSinBlinkerPixel {
public:
    explicit CSinBlinkerPixel(unsigned short bits);

    // In place. 0, also for a type other than 0, 1, 2 (nothing changes); 3 (nothing changes) for a null image
    // or a factor not above 0.
    int RemoveBlinkerPixelOnBayerImage(unsigned short w, unsigned short h, T* image, blinkertype type, float f);
    // From in into the inner pixels of out (the three outer rows and columns are not written). 0; 3 (nothing
    // written) for a null image, f1 or f2 not above 0, or q1 or q2 above 8.
    int RemoveBlinkerPixelOnBayerImage(unsigned short w, unsigned short h, T* in, T* out, unsigned short q1, float f1,
                                       unsigned short q2, float f2);
    // floor((4th smallest + 5th smallest) / 2).
    static T median8(T a, T b, T c, T d, T e, T f, T g, T h);

    // Homogeneity of the differently coloured pixels right of p: 1 (correct) or 0 (leave).
    int HomCheck10000(const T* image, int w, int h, const T* p, const int* table) const;
    int HomCheck10001(const T* image, int w, int h, const T* p, const int* table) const;
    int HomCheck1001(const T* image, int w, int h, const T* p, const int* table) const;
    int HomCheck101(const T* image, int w, int h, const T* p, const int* table) const;
    int HomCheck11(const T* image, int w, int h, const T* p, const int* table) const;

    T Maximum;
    T Halb;
    T UntererPegel;
    T ObererPegel;

private:
    struct Off {
        int dr, dc;
    };
    void pass(int w, int h, T* image, bool bright);
    int index(T v) const noexcept { return v > Maximum ? Maximum : v; }
    int groupsWithStructure(const T* image, int w, int h, const T* p, const int* table,
                            const std::vector<Off>* groups) const;

    std::vector<int> table_, table2_;
};
