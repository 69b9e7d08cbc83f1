#pragma once

// Method ids and parameter ids of the processing interface: one numbering, grouped by family, shared by the
// algorithms, the interface and the camera control library. Within a family x001 names the parameter block and
// the ids after it name variants. The positions inside the blocks are in the index headers included here.

#include "dravolinex/defects/BlinkerParameterIndex.h"
#include "dravolinex/defects/DefectParameterIndex.h"
#include "dravolinex/interpolation/InterpolationParameterIndex.h"

namespace dlx::ids {

// ---- Parameter ids ----
// Defect search block (ids 1, 2, 5, 7, 9, 10 share it).
inline constexpr int kParamDefectSearch = 1;
inline constexpr int kParamDefectSearchIds[] = {1, 2, 5, 7, 9, 10};
// Blinking-pixel search block (251 to 254 share it).
inline constexpr int kParamBlinker = 251;
inline constexpr int kParamBlinkerIds[] = {251, 252, 253, 254};
// Defect correction block (501 and 503 to 509 share it).
inline constexpr int kParamCorrection = 501;
inline constexpr int kParamCorrectionIds[] = {501, 503, 504, 505, 506, 507, 508, 509};
inline constexpr int kParamSieveSwitches = 1001;   // interpolation ints 0 and 1
inline constexpr int kParamProgressFn = 1002;      // int fn(int count, int max)
inline constexpr int kParamReportInterval = 1003;  // units between two reports, at least 1
inline constexpr int kParamProgressFnCtx = 1004;   // int fn(int count, int max, void* context)
inline constexpr int kParamProgressContext = 1005; // the context handed to the 1004 function
inline constexpr int kParamMaxGrey = 1999;
inline constexpr int kParamInterpolation = 2000;
inline constexpr int kParamMaxGrey2 = 2001;
inline constexpr int kParamCurvatureSetting = 2015; // interpolation int 2
inline constexpr int kParamInterpDouble = 2027;     // interpolation double 0
inline constexpr int kParam030Setting = 2031;       // interpolation int 3
inline constexpr int kParamHighFrameBorder = 3001;
inline constexpr int kParamSieve = 4001;
inline constexpr int kParamSieveLow = 4002;  // sieve ints 0 to 3
inline constexpr int kParamSieveHigh = 4008; // sieve ints 4 to 7
inline constexpr int kParamBinning = 5001;
inline constexpr int kParamBinning2 = 5003;
inline constexpr int kParamNoise = 6001;
inline constexpr int kParamBandpass = 7001;
inline constexpr int kParamSigma = 8001;
inline constexpr int kParamSharpening = 11001;
inline constexpr int kParamDesaturation = 12001;
inline constexpr int kParamSmear = 13001;
inline constexpr int kParamDynamics = 14001;
inline constexpr int kParamSeam = 16001;
inline constexpr int kParamSubsampling = 17001;

// ---- Method ids of the algorithm objects the interface holds ----
inline constexpr int kClusterSuche4 = 10;
inline constexpr int kClusterSuche5 = 11;
inline constexpr int kBlinker001 = 252;
inline constexpr int kBlinker002 = 253;
inline constexpr int kBlinker003 = 254;
inline constexpr int kBlinker005 = 256;
inline constexpr int kBlinkerA001 = 257;
inline constexpr int kBlinkerA002 = 258;
inline constexpr int kBlinkerB001 = 259;
inline constexpr int kSpaltenSuche1 = 272;
inline constexpr int kSpaltenSuche2 = 273;
inline constexpr int kDefectCorrect = 504; // in-place correction of the camera control library
inline constexpr int kDefectCorrectFine = 509;
inline constexpr int kBayer017 = 2018;   // the default full-frame variant
inline constexpr int kBayerLine1 = 2019; // 017 line forms: 017's border, a fixed unit count
inline constexpr int kBayerLine2 = 2020;
inline constexpr int kBayerLine3 = 2021;
inline constexpr int kBayer041 = 2042;
inline constexpr int kBayer042 = 2043;
inline constexpr int kBayer043 = 2044;
// The curvature line and the older curvature interpolation.
inline constexpr int kBayer014 = 2015; // also the direct form's default
inline constexpr int kBayer026 = 2027;
inline constexpr int kBayer031 = 2032;
inline constexpr int kBayer033 = 2034;
inline constexpr int kBayer034 = 2035;
inline constexpr int kBayer035 = 2036;
inline constexpr int kBayer036 = 2037;
inline constexpr int kBayer037 = 2038;
inline constexpr int kBayer040 = 2041;
inline constexpr int kBayer14 = 1015; // the direct form only, with its two scratch planes and the mapping
inline constexpr int kBayerD004 = 2105;
inline constexpr int kBayerD008 = 2109;
inline constexpr int kBayerD012 = 2113;
inline constexpr int kBayerD013 = 2114;
inline constexpr int kBayerD016 = 2117;
inline constexpr int kBayerD018 = 2119;
// The hue periphery (integer hue form for data of up to 14 bits).
inline constexpr int kBayerD015 = 2116;
inline constexpr int kBayerD017 = 2118;
inline constexpr int kBayerD019 = 2120;
inline constexpr int kBayerD030 = 2131;
inline constexpr int kBayerD031 = 2132;
inline constexpr int kBayerD032 = 2133; // the colour interpolation of every camera frame
// High-frame-rate interpolations: 3002 to 3004 and 3014 the narrow line, 3008 to 3013 and 3015 the doubled line
// (3014 and 3015 are the camera control library's; other ids take the narrow and doubled defaults).
inline constexpr int kHighFrameWindow = 3002; // HFFarbinterpolation001 in mode 12, else A001
inline constexpr int kHighFrameA001 = 3003;
inline constexpr int kHighFrameA002 = 3004;
inline constexpr int kHighFrameDoubled12 = 3008; // HFFarbinterpolation007 in mode 12, else B001
inline constexpr int kHighFrameB001 = 3009;
inline constexpr int kHighFrameB002 = 3010;
inline constexpr int kHighFrameB004 = 3011;
inline constexpr int kHighFrameB006 = 3012;
inline constexpr int kHighFrameB007 = 3013;
inline constexpr int kHighFrameNarrow = 3014;  // A003
inline constexpr int kHighFrameDoubled = 3015; // B008
// Noise filters (6002 to 6018 form one table; any other id is the SUSAN member).
inline constexpr int kNoiseTolun = 6002;
inline constexpr int kNoiseSusan = 6003;
inline constexpr int kNoiseSusanColourDifference = 6004; // three planes; SUSAN on the others
inline constexpr int kNoiseDiffusion = 6006;             // Bayer and three planes; SUSAN on one plane
inline constexpr int kNoiseSusanAlias[] = {6012, 6013, 6014, 6015};
// Colour-plane defect correction (the RGB correction objects; any other id 000 with the plain double columns).
inline constexpr int kRgbCorrection000 = 803;
inline constexpr int kRgbCorrection001 = 804;
inline constexpr int kRgbCorrectionFourShot = 805; // also the cluster step of the form with a phase
// Noise-blinker marking: 283 the second-image threshold rule, any other id the pair rule.
inline constexpr int kNoiseBlinkerSecond = 283;
// Sieve anti-moire (any other id 006; the interpolation's sieve step runs 4007, or 4008 with the sieve variant) and
// band-pass anti-moire (any other id 013).
inline constexpr int kSieve002 = 4003;
inline constexpr int kSieve003 = 4004;
inline constexpr int kSieve006Alias = 4005;
inline constexpr int kSieve005 = 4006;
inline constexpr int kSieve006 = 4007;
inline constexpr int kSieve007 = 4008;
inline constexpr int kBandpass011 = 7002;
inline constexpr int kBandpass013 = 7003;
// Sigma anti-moire (any other id 004) and hue smoothing (any other id 001).
inline constexpr int kSigma003 = 8004;
inline constexpr int kSigma004 = 8005;
inline constexpr int kHue001 = 9002;
inline constexpr int kHue002 = 9003;
// Smear removal (unbinned: any other id 003; binned: any other id 000) and seam correction (any other id the tile
// correction with its default passes).
inline constexpr int kSmear000 = 13002;
inline constexpr int kSmear003 = 13003; // also the binned column-mean form
inline constexpr int kSmear005 = 13004;
inline constexpr int kSmearKodak = 13005;
inline constexpr int kSeamTilesPasses = 16002; // the tile correction with the passes of seam int 2
inline constexpr int kSeamDual00 = 16003;
inline constexpr int kSeamDual01 = 16004;
// Binning: 5003 takes the reconstruction with sub-sampling every 2f columns, every other id the one with a cell
// per output pixel; the buffer adapter passes 5004 and 5002.
inline constexpr int kBinningEveryOtherCell = 5003;
inline constexpr int kBinningCellPerPixel = 5004;
inline constexpr int kBinningCreate = 5002;
// Dynamic range: 14003 the single-precision variant, every other id the double-precision one.
inline constexpr int kDynamics000 = 14002;
inline constexpr int kDynamics001 = 14003;
// Sharpening (11002 to 11005; any other id 001) and edge smoothing (11006 to 11011) share one operation.
inline constexpr int kSharpen000 = 11002;
inline constexpr int kSharpen001 = 11003;
inline constexpr int kSharpen002 = 11004;
inline constexpr int kSharpen003 = 11005;
inline constexpr int kEdgeSmoothing000 = 11006; // to 11011 for 005
// The low-pass blending family.
inline constexpr int kNoiseBlending000 = 6005;
inline constexpr int kNoiseBlending001 = 6007;
inline constexpr int kNoiseBlending002 = 6008;
inline constexpr int kNoiseBlending003 = 6009; // the camera pipeline's noise filter
inline constexpr int kNoiseBlending010 = 6010;
inline constexpr int kNoiseBlending013 = 6011;
// The curvature-smoothing noise filters.
inline constexpr int kNoiseCurvature000 = 6016;
inline constexpr int kNoiseCurvature001 = 6017;
inline constexpr int kNoiseCurvature002 = 6018;
// Desaturation (any other id 003).
inline constexpr int kDesaturation001 = 12002;
inline constexpr int kDesaturation002 = 12003;
inline constexpr int kDesaturation003 = 12004;
inline constexpr int kDesaturation004 = 12005;
inline constexpr int kDesaturation005 = 12006;
inline constexpr int kDesaturation006 = 12007;
inline constexpr int kDesaturation007 = 12008;
inline constexpr int kDesaturation008 = 12009;
// Bayer channel extraction, low-pass and subsampling of the preview.
inline constexpr int kSamplingSiteHorizontalDiagonal = 17002; // the default
inline constexpr int kSamplingSiteVerticalDiagonal = 17003;
inline constexpr int kSamplingSiteMeanDiagonal = 17004;
inline constexpr int kSamplingGreens = 17005;
inline constexpr int kLowPassBox = 17011; // the default
inline constexpr int kLowPassGauss = 17012;
inline constexpr int kSubsampling = 17031;

} // namespace dlx::ids
