// The read-out region on the sensor and the mode geometry (steps, binning, frames per image, sensor mode)
// of an acquisition request, and the Trivane back's region rules.
#include "quillet/api/CKamera.h"
#include "quillet/api/CameraGeometry.h"
#include "quillet/pipeline/ImageRecords.h"

#include <algorithm>

namespace {

// Camera types for which ausschnitt lets OverScan widen the limits to the full sensor.
bool overScanSizesType(int type) {
    return type == 5 || type == 7 || type == 18 || type == 19 || type == kTarviType || type == 21;
}

// Raises v by step until it is above 23 (the dark columns), in one go.
int64_t aboveDark(int64_t v, int64_t step) {
    if (v > 23)
        return v;
    // The added 1 makes the result strictly greater than 23: v = 23 with step 4 gives 27, and v =
    // -5 gives -5 + 4 * 8 = 27. The step must be positive.
    return v + step * ((23 - v) / step + 1);
}

// A row of the mode table; types {0} is any camera type.
struct ModeRow {
    int mode;
    int stepY;
    int binX;
    int extraFrames;
    // A row for a single camera type repeats it three times, since validOn compares all three
    // entries.
    int types[3];
    int interpolatedSensorMode; // 0: nothing changes when interpolated
    bool interpolatedStepY1;
};

constexpr ModeRow kModes[] = {
    {0x101, 6, 6, 0, {1, 3, 4}, 1, false},  {0x102, 6, 6, 0, {1, 3, 4}, 2, false},
    {0x103, 6, 1, 0, {1, 3, 4}, 0, false},  {0x111, 8, 8, 0, {9, 9, 9}, 3, false},
    {0x112, 8, 8, 0, {9, 9, 9}, 4, false},  {0x113, 2, 2, 0, {9, 9, 9}, 5, false},
    {0x114, 2, 2, 0, {9, 9, 9}, 6, false},  {0x115, 4, 4, 0, {10, 10, 10}, 7, false},
    {0x116, 4, 4, 0, {10, 10, 10}, 8, false}, {0x122, 1, 2, 0, {20, 20, 20}, 9, false},
    {0x123, 1, 1, 0, {20, 20, 20}, 10, false}, {0x124, 1, 5, 0, {20, 20, 20}, 11, false},
    {0x125, 2, 2, 0, {20, 20, 20}, 12, true}, {0x134, 1, 1, 0, {20, 20, 20}, 0, false},
    {0x136, 1, 1, 0, {20, 20, 20}, 0, false}, {0x137, 1, 1, 4, {0, 0, 0}, 0, false},
    {0x138, 1, 1, 4, {0, 0, 0}, 0, false},  {0x139, 1, 1, 0, {0, 0, 0}, 0, false},
    {0x140, 1, 1, 0, {0, 0, 0}, 0, false},  {0x141, 5, 1, 0, {0, 0, 0}, 0, false},
    {0x126, 5, 5, 0, {0, 0, 0}, 13, false}, {0x127, 5, 2, 0, {0, 0, 0}, 14, false},
};

// Null for a mode outside the table, which sends ausschnitt to its binning and default branches.
const ModeRow* modeRow(int mode) {
    for (const ModeRow& r : kModes) {
        if (r.mode == mode)
            return &r;
    }
    return nullptr;
}

bool validOn(const ModeRow& r, int type, bool overScan) {
    if (r.types[0] == 0)
        return true;
    // These two modes need OverScan off as well as the right camera type.
    if ((r.mode == 0x134 || r.mode == 0x136) && overScan)
        return false;
    return type == r.types[0] || type == r.types[1] || type == r.types[2];
}

// Modes whose read width and height are rounded up to even.
bool roundsUp(int mode) {
    return mode == 0x101 || mode == 0x102 || mode == 0x111 || mode == 0x112 || mode == 0x115 || mode == 0x116;
}

// Modes whose read height is not checked against the height limit.
bool heightUnchecked(int mode) {
    return (mode >= 0x101 && mode <= 0x103) || (mode >= 0x111 && mode <= 0x116) ||
           (mode >= 0x122 && mode <= 0x127) || mode == 0x141;
}

bool oddSoftBinning(int n) {
    return n >= 3 && n <= 15 && (n & 1) != 0;
}

} // namespace

// Fits a region to whole binning cells. It calculates in sensor columns with the dark columns
// included and takes them off again at the end. All of `in` is read before `out` is written, so
// both may be the same struct, as in groessenkorrektur.
void binningregion_trivane(int binX, int binY, int subSampX, const QLET_IMAGE_PART* in, QLET_IMAGE_PART* out) {
    if (in == nullptr || out == nullptr)
        return;
    int64_t a = std::max(binX, 1);
    int64_t b = std::max(binY, 1);
    const int64_t xs = int64_t(in->X) + kTrivaneDarkColumns;
    const int64_t xe = xs + in->Width - 1;
    const int64_t ye = std::min<int64_t>(int64_t(in->Y) + in->Height, kTrivaneLines);
    const int64_t split = kTrivaneSplitColumn;
    int64_t s = 0;
    int64_t e = 0;
    // Even binning without sub-sampling uses one grid across the whole sensor; the other cases
    // treat the halves on each side of the split separately.
    if (a % 2 == 0 && subSampX == 1) {
        s = aboveDark(a * (xs / a), a);
        e = aboveDark(a * ((xe + 1) / a) - 1, a);
        // Cuts the width to an even number of cells: a = 4, s = 24, e = 43 is 5 cells, cut to 4,
        // so e becomes 24 + 16 - 1 = 39.
        e = s + a * (((e - s + 1) / a) & ~int64_t(1)) - 1;
    } else {
        if (a % 2 != 0)
            a *= 2;
        // The right half is counted from the sensor's right edge.
        if (xs > split - 1) {
            // t is the first column counted from the right edge, moved to the end of a cell. If
            // that lies too close to the split it steps back one cell, so the region stays in its
            // half.
            int64_t t = aboveDark(a * ((kTrivaneColumns - xs) / a) - 1, a);
            if (t > split - a)
                t -= a;
            s = kTrivaneColumns - 1 - t;
        } else {
            s = aboveDark(a * (xs / a), a);
        }
        if (xe > split - 1) {
            // The mirrored last column is kept above 23, which leaves out as many columns at the
            // right edge as aboveDark does at the left.
            const int64_t t = aboveDark(a * ((kTrivaneColumns - 1 - xe) / a), a);
            e = kTrivaneColumns - 1 - t;
        } else {
            e = aboveDark(a * ((xe + 1) / a) - 1, a);
            if (e > split - a)
                e -= a;
        }
    }
    const int64_t y = (int64_t(in->Y) + 1) & ~int64_t(1);
    if (b % 2 != 0)
        b *= 2;
    // Y was rounded up to even, the height goes down to whole cells: Y = 5 and an end of 30 with
    // binning 3 give y = 6, b = 6 and a height of 6 * (24 / 6) = 24.
    const int64_t height = b * (((ye & ~int64_t(1)) - y) / b);
    out->X = clampInt(s - kTrivaneDarkColumns);
    out->Width = clampInt(e - s + 1);
    out->Y = clampInt(y);
    out->Height = clampInt(height);
}

// Gives the size after binning; width and height may each be null. The region should already have
// passed through binningregion_trivane, as it has when ausschnitt calls this.
void binninggroesse_trivane(int binX, int binY, int subSampX, const QLET_IMAGE_PART* region, int* width,
                            int* height) {
    if (region == nullptr)
        return;
    const int64_t a = std::max(binX, 1);
    const int64_t b = std::max(binY, 1);
    const int64_t xs = int64_t(region->X) + kTrivaneDarkColumns;
    const int64_t xe = xs + region->Width;
    const int64_t split = kTrivaneSplitColumn;
    int64_t w = 0;
    // A plain division will do on a common grid or within one half. Across the split each half is
    // rounded up by itself: binning 3 and sub-sampling 1 with 10 columns left and 11 right give 9
    // / 3 + 10 / 3 + 2 = 8.
    if ((subSampX == 1 && a % 2 == 0) || xe <= split - 1 || xs > split - 1)
        w = region->Width / a;
    else
        w = (split - (subSampX + xs)) / a + (xe - subSampX - split) / a + 2;
    if (width != nullptr)
        *width = clampInt(w);
    if (height != nullptr)
        *height = clampInt(region->Height / b);
}

void CKamera::groessenkorrektur(int binning, PROCESS_PARA_INTERN* proc, int binXValue, int binYValue,
                                int subSampXValue, int subSampYValue) {
    // Stored ahead of the early returns, because setzdimension needs them even if the region stays
    // as it is.
    subSampX = subSampXValue;
    subSampY = subSampYValue;
    if (proc == nullptr)
        return;
    QLET_IMAGE_PART& r = proc->ImagePart;
    if (r.Divisor <= 1 && binning == QLET_BINNING_NOT)
        return;
    if (cameraType == kTrivaneType && binning != QLET_BINNING_NOT) {
        binningregion_trivane(binXValue, binYValue, subSampXValue, &r, &r);
        return;
    }
    // Even values, in the 24 bits the camera's window features carry.
    r.X &= 0xFFFFFE;
    r.Y &= 0xFFFFFE;
    r.Width &= 0xFFFFFE;
    r.Height &= 0xFFFFFE;
}

// Works in stages: the region and its limits W and H by mode, then steps and binning, then the
// region read from the sensor and that of the raw frame, which replaces proc->ImagePart. From the
// mode table on, a broken rule sets the result to 2 but the work goes on, so the members are
// filled anyway. setzimage0 and setzdimension read these members and belong after this call.
int CKamera::ausschnitt(QLET_ACQUIS_PARA* acq, PROCESS_PARA_INTERN* proc) {
    if (acq == nullptr || proc == nullptr)
        return 2;
    // Only some of the branches below set these, so values from the previous request have to be
    // cleared here.
    sensorMode = 0;
    softBinY = 0;
    softBinY2 = 0;
    binnedWidth = 0;
    binnedHeight = 0;
    hwBinX = 1;
    hwBinY = 1;

    QLET_IMAGE_PART& r = proc->ImagePart;
    const int requestedMode = acq->AcquisMode;
    bool restoreMode = false;
    bool height234 = false;
    int64_t W = sensorWidth;
    int64_t H = sensorHeight;
    switch (requestedMode) {
    case 0x130:
    case 0x131:
        r = QLET_IMAGE_PART{0, 0, 1536, requestedMode == 0x130 ? 232 : 50, 1};
        W = 1536;
        H = r.Height;
        // Treated as mode 0 from here on; finish puts the requested mode back into the caller's
        // struct.
        acq->AcquisMode = 0;
        restoreMode = true;
        break;
    case 0x134:
    case 0x122:
    case 0x123:
        r = QLET_IMAGE_PART{0, 0, 1536, 466, 1};
        W = 1536;
        H = 466;
        break;
    case 0x136:
    case 0x124:
    case 0x125:
        r = QLET_IMAGE_PART{0, 0, 1536, 232, 1};
        W = 1536;
        H = 232;
        // Region and limit are worked out with 232 lines; finish then sets readHeight to 234.
        height234 = true;
        break;
    case 0x141:
    case 0x126:
    case 0x127:
        W = acq->OverScan != 0 ? fullWidth : sensorWidth;
        H = (acq->OverScan != 0 ? fullHeight : sensorHeight) / 5;
        groessenkorrektur(acq->BinningMode, proc, acq->BinningX, acq->BinningY, int(acq->SubSampX),
                          int(acq->SubSampY));
        break;
    default:
        groessenkorrektur(acq->BinningMode, proc, acq->BinningX, acq->BinningY, int(acq->SubSampX),
                          int(acq->SubSampY));
        break;
    }
    // Comes after the switch and so replaces the limits set there, the fixed ones too.
    if (overScanSizesType(cameraType) && acq->OverScan != 0) {
        W = fullWidth;
        H = fullHeight;
    }
    // Read after the switch, so 0x130 and 0x131 appear as 0 here and in geometryMode.
    const int mode = acq->AcquisMode;
    geometryMode = mode;
    // Every return below goes through this, or the caller would be left with a changed AcquisMode.
    const auto finish = [&](int result) {
        if (restoreMode)
            acq->AcquisMode = requestedMode;
        if (height234)
            readHeight = 234;
        return result;
    };

    int interpolations = 0;
    int colourSteps = 0;
    if (kanaele(proc, nullptr, &interpolations, &colourSteps, nullptr, false) != 0 ||
        (colourSteps > 0 && interpolations == 0))
        return finish(2);
    const bool interpolated = interpolations > 0;
    const int64_t divisor = std::max<int64_t>(r.Divisor, 1);
    const int framesExtra = framesPerImage >= 2 ? framesPerImage - 1 : 0;

    // Smear correction in state 1 or 2 reads the full sensor whatever region was asked for, and
    // skips the mode checks below.
    if (smearCorr.test() == 1 || smearCorr.test() == 2) {
        stepX = stepY = 1;
        binX = binY = 1;
        extraFrames = 0;
        if (runFormat == 0 && !interpolated)
            binX = binY = divisor;
        readX = readY = 0;
        readWidth = fullWidth;
        readHeight = fullHeight;
        return finish(0);
    }

    int result = 0;
    // The table and binning branches set only stepY and binX, so the other two need their default
    // here.
    stepX = 1;
    binY = 1;
    if (const ModeRow* row = modeRow(mode)) {
        stepY = row->stepY;
        binX = row->binX;
        extraFrames = row->extraFrames;
        // With interpolation a sensor mode takes the place of the table's binning: 0x125 gets binX
        // 1, sensorMode 12 and stepY 1 instead of 2.
        if (interpolated && row->interpolatedSensorMode != 0) {
            binX = 1;
            sensorMode = row->interpolatedSensorMode;
            if (row->interpolatedStepY1)
                stepY = 1;
        }
        if (!validOn(*row, cameraType, acq->OverScan != 0))
            result = 2;
    } else if (mode == 0 && acq->BinningMode == QLET_BINNING_YES) {
        if (featureListe.test_binningy(acq->BinningY) != 0)
            result = 2;
        stepY = 1;
        binX = std::max<int64_t>(acq->SubSampX, 1);
        if (interpolated)
            sensorMode = -1;
        hwBinY = acq->BinningY;
        extraFrames = framesExtra;
        // An interpolated image of a single frame with odd binning from 3 to 15 also records it in
        // softBinY, which setzdimension passes on.
        if (interpolated && extraFrames == 0 && oddSoftBinning(hwBinY)) {
            softBinY = hwBinY;
            binX = 1;
        }
    } else if (mode == 0 && acq->BinningMode == QLET_BINNING_BOTH) {
        int test = 0;
        // The permitted combinations depend on the camera type. The Trivane back also needs its
        // binned size, taken here while r still holds the sensor region.
        switch (cameraType) {
        case 11:
            test = featureListe.test_binningy(acq->BinningY);
            break;
        case kTrivaneType:
            test = featureListe.test_binning(acq->BinningX, int(acq->SubSampX), acq->BinningY);
            binninggroesse_trivane(acq->BinningX, acq->BinningY, int(acq->SubSampX), &r, &binnedWidth,
                                   &binnedHeight);
            break;
        case 18:
        case 19:
        case 21:
            test = featureListe.test_binning_xy_new(acq->BinningX, int(acq->SubSampX), int(acq->SubSampY),
                                                    acq->BinningY);
            break;
        default:
            test = featureListe.test_binning_xy(acq->BinningX, acq->BinningY);
            break;
        }
        if (test != 0)
            result = 2;
        stepY = 1;
        binX = 1;
        if (interpolated)
            sensorMode = -1;
        hwBinX = acq->BinningX;
        hwBinY = acq->BinningY;
        extraFrames = framesExtra;
        // As in the branch above, but recorded in softBinY2 and only without horizontal
        // sub-sampling.
        if (acq->SubSampX == 1 && interpolated && extraFrames == 0 && oddSoftBinning(hwBinY)) {
            softBinY2 = hwBinY;
            binX = 1;
        }
    } else {
        stepY = 1;
        binX = 1;
        extraFrames = framesExtra;
        // With no run format and no interpolation, the divisor is carried out as binning in both
        // directions.
        if (runFormat == 0 && !interpolated)
            binX = binY = divisor;
    }

    // The read region in sensor steps.
    const int64_t x = r.X;
    const int64_t y = r.Y;
    const int64_t w = r.Width;
    const int64_t h = r.Height;
    if (monochrome != 0) {
        readX = x / stepX;
        readY = y / stepY;
        readWidth = w / stepX;
        readHeight = h / stepY;
    } else {
        // A colour sensor needs even starts and sizes, or the Bayer pattern would begin on another
        // colour.
        readX = (x / stepX) & ~int64_t(1);
        readY = (y / stepY) & ~int64_t(1);
        // A height of 1002 with step 6 gives 167 rows: these modes read 168, the others 166.
        if (roundsUp(mode)) {
            readWidth = (w / stepX + 1) & ~int64_t(1);
            readHeight = (h / stepY + 1) & ~int64_t(1);
        } else {
            readWidth = (w / stepX) & ~int64_t(1);
            readHeight = (h / stepY) & ~int64_t(1);
        }
        // Here the width must hold an even number of binning cells: 100 columns with binning 3 are
        // 33 cells, cut to 32, so 96 columns.
        if (cameraType == 11 && acq->BinningMode == QLET_BINNING_BOTH) {
            const int64_t bx = std::max(acq->BinningX, 1);
            readWidth = bx * ((w / stepX / bx) & ~int64_t(1));
        }
    }
    if (readX < 0 || readY < 0 || W < readX + readWidth * stepX)
        result = 2;
    if (!heightUnchecked(mode) && H < readHeight * stepY + readY)
        result = 2;

    // The raw frame's region.
    int64_t regionWidth = readWidth;
    int64_t regionHeight = readHeight;
    // Hardware binning shrinks the raw frame but not readHeight: 600 rows with binning 4 leave
    // readHeight at 600 and make regionHeight 150.
    if (hwBinY > 1) {
        stepY = std::max(acq->BinningY, 1);
        regionHeight /= stepY;
    }
    if (hwBinX > 1) {
        stepX = std::max(acq->BinningX, 1);
        regionWidth /= stepX;
    }
    if (monochrome == 0) {
        regionWidth &= ~int64_t(1);
        regionHeight &= ~int64_t(1);
    }
    // The raw frame starts at its own origin; the offset on the sensor remains in readX and readY.
    r.X = 0;
    r.Y = 0;
    r.Width = clampInt(regionWidth);
    r.Height = clampInt(regionHeight);
    return finish(result);
}

// Describes the raw frame from the members ausschnitt left behind. The modes in `second` take
// their Bayer code from formatCode2.
void CKamera::setzimage0() {
    rawImage = QLET_IMAGE{};
    const int m = geometryMode;
    const bool second = m == 0x115 || m == 0x116 || (m >= 0x122 && m <= 0x125) || m == 0x134 || m == 0x136;
    const auto reduce = [this](int64_t n, int64_t factor, int64_t hardware) {
        // A width of 1000 with factor 6 gives 998 / 6 + 1 = 167, which a colour camera then rounds
        // down to 166. A factor of 1 or less changes nothing.
        if (factor > 1)
            n = (n - 2) / factor + 1;
        if (hardware > 1)
            n /= hardware;
        return monochrome != 0 ? n : n & ~int64_t(1);
    };
    rawImage.Type = QLET_IMAGE_GRAY;
    rawImage.Width = clampInt(reduce(readWidth, binX, hwBinX));
    rawImage.Height = clampInt(reduce(readHeight, binY, hwBinY));
    rawImage.Bits = sigBits;
    rawImage.BayerCode = second ? formatCode2 : formatCode;
}

// Gathers the results into a local RunGeometry and assigns it whole at the end. The hardware
// binning is divided out here, since readWidth and readHeight are unbinned.
void CKamera::setzdimension() {
    RunGeometry g;
    g.x = readX;
    g.y = readY;
    g.width = readWidth / std::max(hwBinX, 1);
    // In colour the width is made even for these three types only, the height for every type.
    if (monochrome == 0 && (cameraType == 18 || cameraType == 19 || cameraType == 21))
        g.width &= ~1L;
    g.height = readHeight / std::max(hwBinY, 1);
    if (monochrome == 0)
        g.height &= ~1L;
    g.binX = binX;
    g.binY = binY;
    g.binnedWidth = binnedWidth;
    g.binnedHeight = binnedHeight;
    g.hwBinY = hwBinY;
    g.softBinY = softBinY;
    g.softBinY2 = softBinY2;
    // Sub-sampling takes precedence over hardware binning, and 1 stands for neither: subSampX 2
    // with hwBinX 4 gives 2.
    g.softRoiX = subSampX > 1 ? subSampX : hwBinX > 1 ? hwBinX : 1;
    g.softRoiY = subSampY > 1 ? subSampY : hwBinY > 1 ? hwBinY : 1;
    runGeometry = g;
}
