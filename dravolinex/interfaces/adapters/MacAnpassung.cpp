/*
 * Runs two fixed paths, one over a processing interface and one over a colour management
 * interface, each created in the constructor. The raw-frame path reads a parameter block,
 * overwrites a few entries, writes it back and then starts the operation. The colour path pushes
 * its public settings before each calibration and copies the fitted result into its members. Its
 * conversions push those members back first, so they follow whatever the members hold at that
 * moment.
 */
#include "dravolinex/interfaces/adapters/MacAnpassung.h"

#include "dravolinex/defects/BlinkerParameterIndex.h"
#include "dravolinex/interfaces/TolunMethodIds.h"
#include "dravolinex/interfaces/adapters/CentreWidthPairs.h"
#include "dravolinex/interpolation/InterpolationParameterIndex.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace ids = dlx::ids;
namespace di = dlx::interp;
namespace dd = dlx::defects;
namespace da = dlx::adapters;

namespace {

void View(CI2Matrix& image, int columns, int rows, unsigned short* pixels) {
    image.rows = rows;
    image.columns = columns;
    image.data = pixels;
}

// A transformed value as a 16-bit sample: truncated toward zero, held to 0 .. 65535, NaN 0.
uint16_t Sample(double v) {
    // Written as a negated test because comparisons with NaN are false, which sends NaN here
    // together with zero and negative values.
    if (!(v > 0.0))
        return 0;
    // The upper limit is tested before the cast, since converting a double outside the target
    // range is undefined.
    return v >= 65535.0 ? uint16_t{65535} : static_cast<uint16_t>(v);
}

} // namespace

MacAnpassung::MacAnpassung(unsigned short* rawPixels, unsigned short* r, unsigned short* g, unsigned short* b,
                           CBereich_Offset* given, int width, int height) {
    View(raw, width, height, rawPixels);
    if (given) {
        area = *given;
    } else {
        area.lastRow = -1;
        area.lastColumn = -1;
    }
    area.flag = false;
    // The extents are held in 64 bits and tested before narrowing to int. An empty or oversized
    // area gives 0 x 0 planes.
    const long long rows = area.height(), columns = area.width();
    const bool fits = rows > 0 && columns > 0 && rows <= INT32_MAX && columns <= INT32_MAX;
    const int planeRows = fits ? static_cast<int>(rows) : 0, planeColumns = fits ? static_cast<int>(columns) : 0;
    View(red, planeColumns, planeRows, r);
    View(green, planeColumns, planeRows, g);
    View(blue, planeColumns, planeRows, b);
    iface.reset(CreateTolunInterpolationsInterface(16383));
}

MacAnpassung::~MacAnpassung() = default;

void MacAnpassung::Read(int id) {
    // The scratch arrays serve every block, so they are cleared first; entries the interface does
    // not fill are then 0 and not left over from the block before.
    std::fill(std::begin(ints_), std::end(ints_), 0);
    std::fill(std::begin(doubles_), std::end(doubles_), 0.0);
    iface->GetParameter(id, ints_, doubles_);
}

int MacAnpassung::Interpolate() {
    Read(ids::kParamInterpolation);
    ints_[di::kInterpSieveOn] = sieveSwitch;
    ints_[di::kInterpSieveVariant] = sieveVariant;
    ints_[di::kInterpIterations] = 10;
    ints_[di::kInterpHueOffset] = 8;
    ints_[di::kInterpPeakThreshold] = 100;
    ints_[di::kInterpSecondGreenRuns] = 1;
    iface->SetParameter(ids::kParamInterpolation, ints_, doubles_);
    Read(ids::kParamSieve);
    // Converts all four pairs: the default (10, 20) becomes 0 and 20, and (4500, 1000) becomes
    // 4000 and 5000.
    da::PairsToLowHigh(pairs, ints_, 0, da::kSievePairs);
    iface->SetParameter(ids::kParamSieve, ints_, doubles_);
    return iface->BayermaskenInterpolation(ids::kBayerD032, &area, &raw, &red, &green, &blue);
}

int MacAnpassung::RemoveBadPixels() {
    const auto found = std::make_unique<CBlemishPixel2>(10000);
    Read(ids::kParamBlinker);
    ints_[dd::kBlkOffset] = 100;
    ints_[dd::kBlkOffset + 1] = 500;
    iface->SetParameter(ids::kParamBlinker, ints_, doubles_);
    // The search fills the list that the correction then works through, so this order is fixed.
    // The list lives only for this call.
    iface->BlinkerSuchen(ids::kBlinkerB001, &raw, found.get());
    iface->BlemishKorrektur(ids::kDefectCorrectFine, &raw, found.get());
    return 0;
}

int MacAnpassung::RemoveBadPixelsNew() {
    return RemoveBadPixels();
}

int MacAnpassung::RemoveBlemishes(CBlemishPixel2* list) {
    return iface->BlemishKorrektur(ids::kDefectCorrectFine, &raw, list);
}

int MacAnpassung::SetProgressFunction(void* fn) {
    // What is handed over is the address of the function pointer, not the pointer itself.
    iface->SetParameter(ids::kParamProgressFn, &fn);
    int ints[64] = {1};
    double doubles[16] = {};
    return iface->SetParameter(ids::kParamReportInterval, ints, doubles);
}

MacAnpassungFM::MacAnpassungFM() {
    // The first patch runs from 100 to 800 and the next starts at 900, a pitch of 800; the same
    // numbers hold across.
    search.patchTop = 100;
    search.patchBottom = 800;
    search.nextPatchTop = 900;
    search.patchesDown = 4;
    search.patchLeft = 100;
    search.patchRight = 800;
    search.nextPatchLeft = 900;
    search.patchesAcross = 4;
    chartXYZ.count = chartXYZ.capacity;
    // Elements 0, 4 and 8 are the diagonal of the 3 x 3 matrix.
    for (int k = 0; k < 3; ++k)
        matrix.data[k * 3 + k] = 1.0;
    iface.reset(CreateTolunFarbmanagementInterface(16383));
}

MacAnpassungFM::~MacAnpassungFM() = default;

// Both calibrations call this first, so changed chart settings take effect at the next
// calibration.
void MacAnpassungFM::PushChart() {
    iface->SetColorCheckerXYZVektor(&chartXYZ, chartType, whiteIndex);
    iface->SetCalibrationExcludeRange(&exclusion);
    iface->SetCalibrationColor(&calibrationColour);
}

// The record's Bayer phase is set to 0: the chart images this path takes start on the first colour.
int MacAnpassungFM::FarbkalibrierungAusBild(CI2Matrix* chartImage) {
    if (!iface)
        return 0;
    PushChart();
    search.bayerPhase = 0;
    iface->SetCC240FarbtafelSuchePrm(&search);
    iface->Kalibrierung(model, chartImage, &lab, nullptr);
    iface->GetTransformationsMatrix(model, &matrix, &white, &sensorWhite);
    return 0;
}

int MacAnpassungFM::FarbkalibrierungAusVektor(Sensor_RGBVektor* patches) {
    if (!iface)
        return 0;
    PushChart();
    iface->Kalibrierung(model, patches, &lab, nullptr);
    iface->GetTransformationsMatrix(model, &matrix, &white, &sensorWhite);
    return 0;
}

// Planes that cannot hold r's pixels are refused whole (nothing written).
int MacAnpassungFM::FarbtransformationRGBnachXYZ(CI2Matrix* r, CI2Matrix* g, CI2Matrix* b, CI2Matrix* x, CI2Matrix* y,
                                                 CI2Matrix* z) {
    if (!iface || !r || !g || !b || !x || !y || !z)
        return 0;
    iface->SetTransformationsMatrix(model, &matrix, &white, &sensorWhite);
    const size_t n = r->pixelCount();
    // Only pixel counts are compared, not rows and columns: the loop below runs over a flat index.
    for (const CI2Matrix* p : {g, b, x, y, z})
        if (p->pixelCount() < n)
            return 0;
    for (size_t i = 0; i < n; ++i) {
        double X = 0.0, Y = 0.0, Z = 0.0;
        // The three inputs are read before any output is written at the same index, so the output
        // planes may be the input planes.
        iface->TransformationXYZ(r->data[i], g->data[i], b->data[i], X, Y, Z);
        x->data[i] = Sample(X);
        y->data[i] = Sample(Y);
        z->data[i] = Sample(Z);
    }
    return 0;
}

int MacAnpassungFM::FarbtransformationRGBnachMonitor(CI2Matrix* r, CI2Matrix* g, CI2Matrix* b) {
    if (!iface)
        return 0;
    iface->SetTransformationsMatrix(model, &matrix, &white, &sensorWhite);
    iface->SetMonitorColor(&monitorRed, &monitorGreen, &monitorBlue, &monitorWhite);
    iface->Transformation(r, g, b);
    return 0;
}

int MacAnpassungFM::InitAusblendVektor(int n) {
    // A negative n counts as 0. The fill uses the vector's own count after Create, not the
    // argument.
    exclusion.Create(std::max(0, n));
    std::fill_n(exclusion.data, exclusion.n, 0);
    return 0;
}
