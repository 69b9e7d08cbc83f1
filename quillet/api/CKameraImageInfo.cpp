// The size and kind of the image an acquisition request will deliver, from the camera's stored sensor
// data only. The rules are kept beside those of the read-out geometry, with the fixed limits of some modes.
#include "quillet/api/CKamera.h"
#include "quillet/api/CameraGeometry.h"
#include "quillet/pipeline/ImageRecords.h"

#include <algorithm>

namespace {

// The modes of the Tarvi back with sizes of their own.
bool isTarviMode(int m) {
    switch (m) {
    case 0x122:
    case 0x123:
    case 0x124:
    case 0x125:
    case 0x126:
    case 0x127:
    case 0x134:
    case 0x136:
    case 0x137:
    case 0x138:
    case 0x139:
    case 0x140:
    case 0x141:
        return true;
    default:
        return false;
    }
}

} // namespace

// The first matching step decides: 1 for the DIB step, 2 to 5 for steps 512 to 515, 0 if the list
// holds none of them. A zero entry ends the list early.
int testprocessdib(const PROCESS_PARA_INTERN* proc) {
    for (int k = 0; k < kMaxSteps && proc->ProcessList[k] != 0; ++k) {
        const uint32_t s = proc->ProcessList[k];
        if (s == kDibStep)
            return 1;
        if (s >= 512 && s <= 515)
            return int(s - 510);
    }
    return 0;
}

// The early returns of 2 leave the size fields untouched. A region that only fails its range test
// still fills info with the computed size before 2 is returned, so the caller must check the
// result before using it.
int CKamera::GetImageInfo(QLET_ACQUIS_PARA* acq, PROCESS_PARA_INTERN* proc, QLET_IMAGE_INFO* info) {
    if (acq == nullptr || proc == nullptr || info == nullptr)
        return 2;
    if (acq->Reduc8Bit == 4 && testprocessdib(proc) != 0)
        return 2;
    // This changes state of the camera object, not just locals: the subsampling factors of the
    // request are stored there.
    groessenkorrektur(acq->BinningMode, proc, acq->BinningX, acq->BinningY, int(acq->SubSampX), int(acq->SubSampY));
    int interpolations = 0;
    int colourSteps = 0;
    if (kanaele(proc, nullptr, &interpolations, &colourSteps, nullptr, false) != 0)
        return 2;
    const bool interpolated = interpolations > 0;
    const bool mono = monochrome != 0;
    // On a colour sensor positions and sizes stay on the two-pixel colour grid: even turns 101
    // into 100, upEven turns it into 102. A monochrome camera keeps both values as they are.
    const auto even = [mono](int64_t v) { return mono ? v : v & ~int64_t(1); };
    const auto upEven = [mono](int64_t v) { return mono ? v : (v + 1) & ~int64_t(1); };
    info->Value1 = 0;
    info->Value2 = 0;

    const int mode = acq->AcquisMode;
    // These two modes have a fixed size and return before any region test, so the requested region
    // has no influence on them.
    if (cameraType == 17 && (mode == 0x130 || mode == 0x131)) {
        info->Width = 1536;
        info->Height = mode == 0x130 ? 232 : 50;
        info->Type = QLET_IMAGE_GRAY;
        info->Bits = sigBits;
        info->BytesPerSample = (std::max(sigBits, 0) + 7) / 8;
        return 0;
    }

    int64_t W = sensorWidth;
    int64_t H = sensorHeight;
    // With overscan the listed camera types are measured against the full area; the others keep
    // the normal sensor limits even if it is requested.
    if (acq->OverScan != 0 && (cameraType == 5 || cameraType == 7 || cameraType == 18 || cameraType == 19 ||
                               cameraType == kTarviType || cameraType == 21)) {
        W = fullWidth;
        H = fullHeight;
    }
    const QLET_IMAGE_PART& r = proc->ImagePart;
    int64_t x = r.X;
    int64_t y = r.Y;
    int64_t w = r.Width;
    int64_t h = r.Height;
    // These types accept a region larger than the sensor: it is cut to the full width or height
    // and its start moved to 0, where the other types fail the range test.
    if (cameraType == 15 || cameraType == 17) {
        if (mode == 0x301)
            W -= 8;
        if (w > W) {
            x = 0;
            w = W;
        }
        if (h > H) {
            y = 0;
            h = H;
        }
    }

    int result = 0;
    bool applyDivisor = true;
    // A failure sticks: a later test that passes does not reset the result to 0.
    const auto need = [&result](bool ok) {
        if (!ok)
            result = 2;
    };
    const auto fits = [&] { return x >= 0 && y >= 0 && x + w <= W && y + h <= H; };
    const auto typeIn = [this](std::initializer_list<int> types) {
        return std::find(types.begin(), types.end(), cameraType) != types.end();
    };
    // All four divided by n; w, h up-even; x, y even.
    const auto divideAll = [&](int64_t n) {
        // Positions round down and sizes round up, so a binned region can end slightly beyond the
        // exact quotient. On a colour sensor, w = 1000 with n = 8 gives 125 and then 126.
        x = even(x / n);
        y = even(y / n);
        w = upEven(w / n);
        h = upEven(h / n);
    };

    // Without an interpolation step, 0x102 is sized exactly as 0x101; the branch below handles
    // only its interpolated form.
    if (mode == 0x101 || (mode == 0x102 && !interpolated)) {
        need(typeIn({1, 3, 4}));
        divideAll(6);
        need(x + w <= 346 && y + h <= 258);
    } else if (mode == 0x102) {
        need(typeIn({1, 3, 4}));
        // The axes are reduced differently here: the width by 3, rounded up, and the height by 6
        // and then doubled. A region of 1000 x 1000 becomes 334 x 332.
        x = even(x / 3);
        w = upEven((w + 2) / 3);
        y = 2 * (y / 6);
        h = 2 * upEven(h / 6);
        need(x + w <= 694 && y + h <= 516);
    } else if (mode == 0x103) {
        need(typeIn({1, 3, 4}));
        y = even(y / 6);
        h = upEven(h / 6);
        w = upEven(w);
        x = even(x);
        need(x + w <= W && y + h <= 258);
    } else if (mode == 0x111 || (mode == 0x112 && !interpolated)) {
        need(typeIn({9}));
        divideAll(8);
        need(x + w <= 322 && y + h <= 244);
    } else if (mode == 0x112) {
        need(typeIn({9}));
        x = even(x / 4);
        w = upEven((w + 3) / 4);
        y = 2 * (y / 8);
        h = 2 * upEven(h / 8);
        need(x + w <= 646 && y + h <= 488);
    } else if (mode == 0x113 || (mode == 0x114 && !interpolated)) {
        need(typeIn({9}));
        divideAll(2);
        need(x + w <= W / 2 && y + h <= H / 2);
    } else if (mode == 0x114) {
        need(typeIn({9}));
        // The halves are made even before doubling, so on a colour sensor y and h end as multiples
        // of four: y = 7 gives 4, h = 10 gives 12.
        y = 2 * even(y / 2);
        h = 2 * upEven(h / 2);
        w = upEven(w);
        x = even(x);
        need(fits());
    } else if (mode == 0x115 || (mode == 0x116 && !interpolated && formatCode2 != 0)) {
        need(typeIn({10}));
        divideAll(4);
        need(x + w <= 340 && y + h <= 256);
    } else if (mode == 0x116) {
        need(typeIn({10}));
        x = even(x / 2);
        w = upEven((w + 1) / 2);
        y = 2 * (y / 4);
        h = 2 * upEven(h / 4);
        need(x + w <= 680 && y + h <= 512);
    } else if (mode == 0x121) {
        need(typeIn({2}));
        w = upEven(w);
        h = upEven(h);
        x = even(x);
        y = even(y);
        need(fits());
    } else if (cameraType == kTarviType && isTarviMode(mode)) {
        // The modes with a set size replace w and h but keep the requested x and y, which still
        // take part in the range test after the switch.
        switch (mode) {
        case 0x139:
        case 0x140:
            need(w % 2 == 0 && h % 10 == 0);
            break;
        case 0x137:
        case 0x138:
            need(w % 2 == 0 && h % 2 == 0 && h <= H);
            break;
        case 0x134:
            w = W / 2;
            // H shrinks together with h, so a start row above 0 fails the test below.
            h = H = fullHeight / 5;
            break;
        case 0x122:
            w = 614;
            h = H = fullHeight / 5;
            break;
        case 0x123:
            w = 1228;
            h = 2 * (fullHeight / 5);
            break;
        case 0x124:
            w = 306;
            h = H = 232;
            break;
        case 0x125:
            w = 614;
            h = 466;
            break;
        case 0x136:
            w = W / 2;
            h = H = 232;
            break;
        case 0x141:
            y /= 5;
            h /= 5;
            H /= 5;
            break;
        case 0x126:
            x = even(x / 5);
            y = even(y / 5);
            w = upEven(w / 5);
            h = upEven(h / 5);
            W /= 5;
            H /= 5;
            break;
        case 0x127:
            // The order of the operations matters: x is doubled before the division and y after
            // it. For 13 that makes 5 against 4, before even is applied.
            x = even(2 * x / 5);
            y = even(2 * (y / 5));
            w = upEven(2 * w / 5);
            h = 2 * (h / 5);
            H = 932;
            break;
        default:
            break;
        }
        need(x + w <= W && y + h <= H);
    } else if (mode == 0 && acq->BinningMode == QLET_BINNING_YES) {
        const int64_t sx = acq->SubSampX;
        const int64_t by = acq->BinningY;
        if (sx < 1 || by < 1)
            return 2;
        // The width follows the subsampling factor and the height the binning factor. The test
        // multiplies the rounded values back to sensor pixels, so what rounding cuts off is not
        // counted.
        x = even(x / sx);
        w = even(w / sx);
        y = even(y / by);
        h = even(h / by);
        need(sx * (x + w) <= W && by * (y + h) <= H);
    } else if ((mode == 0 || mode == 0x200 || mode == 0x300) && acq->BinningMode == QLET_BINNING_BOTH) {
        const int64_t bx = acq->BinningX;
        const int64_t by = acq->BinningY;
        if (bx < 1 || by < 1)
            return 2;
        if (cameraType == kTrivaneType) {
            int bw = 0;
            // The width comes from the helper for this camera type and only the height is divided
            // here. The region's divisor must not be applied again afterwards, hence the cleared
            // flag.
            binninggroesse_trivane(acq->BinningX, acq->BinningY, int(acq->SubSampX), &r, &bw, nullptr);
            w = bw;
            h /= by;
            applyDivisor = false;
        } else {
            x = even(x / bx);
            w = even(w / bx);
            y = even(y / by);
            h = even(h / by);
            need(bx * (x + w) <= W && by * (y + h) <= H);
        }
    } else {
        w = upEven(w);
        h = upEven(h);
        x = even(x);
        y = even(y);
        need(fits());
        int64_t d = r.Divisor;
        if (runFormat == 0 && !interpolated && d >= 2) {
            d = upEven(d);
            w /= d;
            h /= d;
        }
    }

    int bits = acq->Reduc8Bit == 4 ? 8 : sigBits;
    int type = QLET_IMAGE_GRAY;
    if (colourSteps > 0 || interpolated) {
        type = QLET_IMAGE_COLOR;
        int64_t d = r.Divisor;
        // The size counts the samples taken every d pixels: w = 1000 with d = 4 gives 998 / 4 + 1
        // = 250. On a colour sensor other than the Tarvi type an odd divisor is first raised, 3 to
        // 4.
        if (applyDivisor && d > 1) {
            if (cameraType != kTarviType)
                d = upEven(d);
            w = (w - 2) / d + 1;
            h = (h - 2) / d + 1;
        }
    }
    // Whole bytes, rounded up: 12 bits need 2, 8 bits need 1.
    int bytes = (std::max(bits, 0) + 7) / 8;
    // Tested last because a DIB replaces whatever type and depth were chosen above.
    if (holdsStep(*proc, kDibStep)) {
        type = QLET_IMAGE_DIB;
        bits = 8;
        bytes = 1;
    }
    info->Width = clampInt(w);
    info->Height = clampInt(h);
    info->Bits = bits;
    info->BytesPerSample = bytes;
    info->Type = type;
    return result;
}
