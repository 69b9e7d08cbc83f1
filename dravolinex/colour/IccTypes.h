#pragma once

#include <cstdint>

// The enumerations and scalar types of the ICC colour management module interface that the ICC profile
// transform passes through unchanged. Values are those of the module's interface.

using icFloatNumber = float;
using icUInt8Number = uint8_t;
using icUInt32Number = uint32_t;
using icChar = char;

enum icColorSpaceSignature : uint32_t {
    icSigUnknownData = 0x3f3f3f3f, // "????": unspecified data
};

enum icRenderingIntent : uint32_t {
    icPerceptual = 0,
    icRelativeColorimetric = 1,
    icSaturation = 2,
    icAbsoluteColorimetric = 3,
    icUnknownIntent = 0x3f3f3f3f, // the profile header's intent for inputs, the previous one for outputs
};

enum icXformInterp : int {
    icInterpLinear = 0,
    icInterpTetrahedral = 1,
};

enum icXformLutType : int {
    icXformLutColor = 0,
    icXformLutNamedColor = 1,
    icXformLutPreview = 2,
    icXformLutGamut = 3,
};

enum icStatusCMM : int {
    icCmmStatBad = -1,
    icCmmStatOk = 0,
    icCmmStatCantOpenProfile = 1,
    icCmmStatBadSpaceLink = 2,
    icCmmStatInvalidProfile = 3,
    icCmmStatBadXform = 4,
    icCmmStatInvalidLut = 5,
    icCmmStatProfileMissingTag = 6,
    icCmmStatColorNotFound = 7,
    icCmmStatIncorrectApply = 8,
    icCmmStatBadColorEncoding = 9,
    icCmmStatAllocErr = 10,
    icCmmStatBadLutType = 11,
};
