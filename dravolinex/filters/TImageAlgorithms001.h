#pragma once

#include "dravolinex/filters/TImage.h"
#include "dravolinex/foundation/Export.h"

#include <vector>

// Explicit diffusion steps from one TImage into another of the same width, height and stride. Every pixel c moves
// by a step factor times the sum of the fluxes f(d) of its neighbour differences d = neighbour - c; differences
// above the edge threshold carry a limited flux (floating-point and table forms) or none (integer forms).
// Floating-point forms read and write the double buffers without clamping; integer and table forms the 16-bit
// buffers, clamped to 0 .. 16383. A step does nothing when the images disagree in size or lack the buffer it
// uses; in and out must be different images. Distances count in pixels; the packed green steps work on rows that
// interleave the two greens of a Bayer cell.
class DLX_API TImageAlgorithms001 {
public:
    using Table = std::vector<int>;

    // Four axial neighbours at distance n; factor lambda.
    static void ADDenoiseStep_4NRBDouble(TImage* in, TImage* out, double lambda, double k, unsigned int n);
    static void ADDenoiseStep_4NRBOptStep(TImage* in, TImage* out, double lambda, double k, unsigned int n);
    static void ADDenoiseStep_4NRBOptStepLUT(TImage* in, TImage* out, double unused, Table* table, unsigned int n);
    // Axial and diagonal neighbours at distance n; factor lambda / 2.
    static void ADDenoiseStep_8NRBDouble(TImage* in, TImage* out, double lambda, double k, unsigned int n);
    static void ADDenoiseStep_8NRBOptStep(TImage* in, TImage* out, double lambda, double k, unsigned int n);
    static void ADDenoiseStep_8NRBOptStepLUT(TImage* in, TImage* out, double unused, Table* table, unsigned int n);
    // Four diagonal neighbours at distance n; factor lambda.
    static void ADDenoiseStep_42NRBDouble(TImage* in, TImage* out, double lambda, double k, unsigned int n);
    static void ADDenoiseStep_42NRBOptStep(TImage* in, TImage* out, double lambda, double k, unsigned int n);
    static void ADDenoiseStep_42NRBOptStepLUT(TImage* in, TImage* out, double unused, Table* table, unsigned int n);

    // Shorthands: the forms above with 2k in place of k (the table forms unchanged).
    static void ADDenoiseStep_4NDouble(TImage* in, TImage* out, double lambda, double k, unsigned int n);
    static void ADDenoiseStep_8NDouble(TImage* in, TImage* out, double lambda, double k, unsigned int n);
    static void ADDenoiseStep_42NDouble(TImage* in, TImage* out, double lambda, double k, unsigned int n);
    static void ADDenoiseStep_4NOptStep(TImage* in, TImage* out, double lambda, double k, unsigned int n);
    static void ADDenoiseStep_8NOptStep(TImage* in, TImage* out, double lambda, double k, unsigned int n);
    static void ADDenoiseStep_42NOptStep(TImage* in, TImage* out, double lambda, double k, unsigned int n);
    static void ADDenoiseStep_4NOptStepLUT(TImage* in, TImage* out, double unused, Table* table, unsigned int n);
    static void ADDenoiseStep_8NOptStepLUT(TImage* in, TImage* out, double unused, Table* table, unsigned int n);
    static void ADDenoiseStep_42NOptStepLUT(TImage* in, TImage* out, double unused, Table* table, unsigned int n);

    // Packed greens, eight neighbours: n rows up and down, 2n columns left and right, and the four combinations.
    static void ADDenoiseStep_8NGDouble(TImage* in, TImage* out, double lambda, double k, unsigned int n);
    static void ADDenoiseStep_8NGOptStep(TImage* in, TImage* out, double lambda, double k, unsigned int n);
    static void ADDenoiseStep_8NGOptStepLUT(TImage* in, TImage* out, double unused, Table* table, unsigned int n);
    // Packed greens, the left and right neighbour and the two pixels one column aside in one adjacent row (which
    // one depends on the column parity and the variant); the distance is ignored.
    static void ADDenoiseStep_4NGDouble1(TImage* in, TImage* out, double lambda, double k, unsigned int n);
    static void ADDenoiseStep_4NGDouble2(TImage* in, TImage* out, double lambda, double k, unsigned int n);
    static void ADDenoiseStep_42NGOptStep1(TImage* in, TImage* out, double lambda, double k, unsigned int n);
    static void ADDenoiseStep_42NGOptStep2(TImage* in, TImage* out, double lambda, double k, unsigned int n);
    static void ADDenoiseStep_42NGOptStep1LUT(TImage* in, TImage* out, double unused, Table* table, unsigned int n);
    static void ADDenoiseStep_42NGOptStep2LUT(TImage* in, TImage* out, double unused, Table* table, unsigned int n);

    // Diffusivities of a squared gradient x and an edge parameter k. The steps do not call them; they are the
    // family the table forms are built from. Double forms as their formulas give them (division by zero gives
    // what IEEE arithmetic gives).
    static double C1(double x, double k); // exp(-x / k)
    static double C2(double x, double k); // 1 / (1 + x / k)
    static double C3(double x, double k); // (1 - x / k)² for x < k, else 0
    static double C4(double x, double k); // 1 / sqrt(k) for x < k, else 1 / sqrt(x)
    static double C5(double x, double k); // 1 for x <= 1e-20, else tanh(sqrt(k) sqrt(x)) / (sqrt(x) / sqrt(k))
    static double C6(double x, double k); // k / sqrt(x k + 1)
    static double C7(double x, double k); // 2 sqrt(k) / (sqrt(x) + sqrt(k))²
    static double C1FB(double x, double k); // 2 exp(-2x / k) - exp(-x / k)
    static double C2FB(double x, double k); // 2 / (1 + x / (k / 2)) - 1 / (1 + x / k)
    static double Step(double x, double k); // 0 for x >= k, else 1
    // Integer forms in units of 1/256. Products are formed in 64 bits and results saturate at the int range; an
    // integer division by zero counts as an infinitely large quotient of the numerator's sign (0 for 0 / 0).
    static int C1(int x, int k);   // exp(-x / k) x 256, truncated
    static int C1FB(int x, int k); // (2 exp(-2x / k) - exp(-x / k)) x 256, truncated
    static int C2(int x, int k);   // 256 / ((x >> 8) / k + 1)
    static int C2FB(int x, int k); // 512 / ((256 x) / (k / 2) + 1) - 256 / ((256 x) / k + 1)
    static int C3(int x, int k);   // 0 for x >= k, else ((256 - (256 x) / k)²) >> 8
    static int Step(int x, int k); // 0 for x > k, else 256

    // Fills a diffusion table for the table forms: entry (d mod 65536) holds the flux of difference d, lambda
    // included; the eight-neighbour kind holds the diagonal table in entries 65536 .. 131071. Throws 2 when the
    // table cannot grow.
    static void InitADLUT(Table* table, double lambda, double k, TNBTyp kind, int n, double factor);
};
