#pragma once
// The step codes of the processing list as data: what each code needs, what image state forbids it, the
// buffer class the plan gives it and which executor runs it. The few rewrite rules that depend on the
// neighbouring codes (folding, DIB output) stay in code.

#include <cstdint>

#include "quillet/api/QuilletRecords.h"

enum class StepClass : uint8_t {
    None,         // no effect; planned like a colour step
    Raw,          // on the raw mosaic
    RawNoise,     // noise filter on the raw plane: never in place
    Interpolation,
    Colour,
    ColourNoise,  // noise filter on the colour planes: never in place
    GreyDib,
    ColourDib,
};

enum StepNeed : uint16_t {
    kNeedShading = 1 << 0,
    kNeedDefects = 1 << 1,
    kNeedMatrix18 = 1 << 2,
    kNeedMatrix9 = 1 << 3,
    kNeedTable1 = 1 << 4,
    kNeedTable2 = 1 << 5,
    kNeedLut = 1 << 6,
};

enum StepForbid : uint16_t {
    kForbidInterpolated = 1 << 0,
    kForbidRawCorrected = 1 << 1,
    kForbidDefectsCorrected = 1 << 2,
    kForbidEarlierRawMatrix = 1 << 3,
};

enum class StepExec : uint8_t {
    Nothing,
    RawFactors,
    Shading,
    Lut,
    Defects,
    Oneshot,
    Factors,
    Copy,
    Matrix18,
    Matrix9,
    RawMatrix,
    Noise,
    Dib,
    FactorsDib,
    Matrix9Dib,
};

struct StepSpec {
    uint32_t code;
    StepClass cls;
    uint16_t needs;
    uint16_t forbids;
    StepExec exec;
};

// The row of a code; codes without a row do nothing (class None, executor Nothing).
const StepSpec& step_spec(uint32_t code);

// High-frame-rate readouts: the interface method, the column step and row factor of the own line
// interpolation, and the border repair widths {top, bottom, left, right} (hasBorder false: no repair).
struct HighFrameMode {
    int mode;
    int method;
    int columnStep;
    int rowFactor;
    bool hasBorder;
    int border[4];
};

// Modes 1 to 14; any other mode gives the row of mode 1.
const HighFrameMode& high_frame_mode(int mode);

// Bayer type of the camera library's own pixel functions: pattern code minus 1, codes outside 1..4 give 1.
int bayer_type(int bayerCode);
