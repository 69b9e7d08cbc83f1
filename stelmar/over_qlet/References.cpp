// Black and white references and the piezo scanner: takes through the camera control library, stored
// blocks checked before use, position tables and the calibration loop.
#include "stelmar/over_qlet/Stelmar.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace stelmar {

namespace {

// Takes, checks, stores and hands out black and white shading references, and keeps each camera's
// table of scan shot offsets. A camera holds two copies of a reference: the active one, replaced
// by a take or a restore, and the last one taken, which the save calls read. A white take needs an
// active black block, so the black comes first. For scans, shotPosition turns signed table bytes
// into actuator positions, feedPositions puts them into the library's records, and calibration
// turns measured positions back into bytes through shotOffsets. References and tables are accessed
// under Library::mutex, which is released while the library acquires.
constexpr uint32_t kBlackLongTicks = 20000;
constexpr uint32_t kBlackShortTicks = 1000;
constexpr int kReferenceFrames = 4;
// Header sizes count 16-bit words, while word() indexes 32-bit ones: 30 header words are 60 bytes,
// or 15 steps of word().
constexpr int kBlackHeaderWords = 30;
constexpr int kWhiteHeaderWords = 46;
constexpr int kCalibrationLimit = 15;
// The actuator's range spans one colour period of two pixels.
constexpr double kUnitsPerPixel = 128.0;
constexpr int kHighestUnit = 255;

// Shots per axis of a scan mode and the grid step in actuator units: 2 / n pixels, halved unless the library
// scans the sensor as one of its colour mosaics (colour types 1 to 4), as its calibration step measures.
void grid(const Camera& cam, tvrAcqMode mode, int* n, double* step) {
    // Any count other than 36, 16 or 9 falls to a 2 x 2 grid. With 16 shots n is 4 and a mosaic
    // step is 2.0 / 4 * 128 = 64 units; for other sensors it is 32.
    const int shots = stelmar_mode_shots(mode);
    *n = shots == 36 ? 6 : shots == 16 ? 4 : shots == 9 ? 3 : 2;
    const bool mosaic = cam.info.ColorType >= 1 && cam.info.ColorType <= 4;
    *step = 2.0 / *n * kUnitsPerPixel / (mosaic ? 1.0 : 2.0);
}

// Block lengths of a sensor: the header, 16-bit samples, the black block with one extra row (the
// two-exposure level), both ending in their magic word; the library is given room for more and writes the
// length it used into word 0.
uint32_t blackLength(int w, int h) {
    // The sum is rounded up to a multiple of 4: a 5 x 2 sensor needs 5 * 3 * 2 + 60 + 4 = 94
    // bytes, which becomes 96. The size_t casts keep the product from overflowing int.
    return uint32_t((size_t(w) * size_t(h + 1) * 2 + size_t(kBlackHeaderWords) * 2 + 4 + 3) & ~size_t(3));
}
uint32_t whiteLength(int w, int h) {
    return uint32_t((size_t(w) * size_t(h) * 2 + size_t(kWhiteHeaderWords) * 2 + 4 + 3) & ~size_t(3));
}
constexpr size_t kTakeRoom = 1024;

// A taken block cut to the length the library wrote; false when that does not fit it.
bool cutToLength(std::vector<uint8_t>& b, uint32_t expected) {
    uint32_t n;
    std::memcpy(&n, b.data(), 4);
    // The second test keeps resize from growing the block, which would add zero bytes the library
    // never wrote.
    if (n != expected || n > b.size())
        return false;
    b.resize(n);
    return true;
}

// Reads the i-th 32-bit word through memcpy, because casting the byte pointer would break aliasing
// rules. The caller must make sure that 4 * i + 4 bytes exist.
int32_t word(const std::vector<uint8_t>& b, size_t i) {
    int32_t v;
    std::memcpy(&v, b.data() + 4 * i, 4);
    return v;
}

// Replaces only the active reference. The taken copy stays as it is, so the save calls do not
// return a restored block.
tvrErr restore(uint64_t guid, const void* data, uint32_t length, bool black) {
    if (!data || length < 32 || length % 4 != 0)
        return TVR_PARAMERR;
    Library& lib = Library::get();
    std::lock_guard lock(lib.mutex);
    tvrErr err = 0;
    Camera* cam = lib.openCamera(guid, &err);
    if (!cam)
        return err;
    const auto* bytes = static_cast<const uint8_t*>(data);
    std::vector<uint8_t> b(bytes, bytes + length);
    // The check runs on the private copy before anything is assigned, so a rejected block leaves
    // the previous reference active.
    if (!referenceBlockUsable(b, black, cam->info.Width, cam->info.Height))
        return TVR_PARAMERR;
    (black ? cam->black : cam->white) = std::move(b);
    return TVR_NOERR;
}

// Serves the last block taken in this process, not the active one. The buffer may be larger than
// the block; lengthOf gives the exact size needed.
tvrErr copyOut(uint64_t guid, void* buffer, uint32_t length, bool black) {
    Library& lib = Library::get();
    std::lock_guard lock(lib.mutex);
    tvrErr err = 0;
    Camera* cam = lib.openCamera(guid, &err);
    if (!cam)
        return err;
    const std::vector<uint8_t>& b = black ? cam->takenBlack : cam->takenWhite;
    if (b.empty())
        return black ? TVR_BLACKREFERENCE_NOTAVAILABLE : TVR_WHITEERR;
    if (!buffer || length < b.size())
        return TVR_PARAMERR;
    std::memcpy(buffer, b.data(), b.size());
    return TVR_NOERR;
}

tvrErr lengthOf(uint64_t guid, uint32_t* length, bool black) {
    if (!length)
        return TVR_PARAMERR;
    Library& lib = Library::get();
    std::lock_guard lock(lib.mutex);
    tvrErr err = 0;
    Camera* cam = lib.openCamera(guid, &err);
    if (!cam)
        return err;
    const std::vector<uint8_t>& b = black ? cam->takenBlack : cam->takenWhite;
    if (b.empty())
        return black ? TVR_BLACKREFERENCE_NOTAVAILABLE : TVR_WHITEERR;
    *length = uint32_t(b.size());
    return TVR_NOERR;
}

// A take of a reference: the camera's acquisition stopped, progress 0 of N before and N of N after.
template <typename Take>
tvrErr take(uint64_t guid, tvrProgressProc progress, void* refcon, Take&& body) {
    Camera* cam;
    {
        // The lock covers the lookup only. The bodies passed in lock the same non-recursive mutex
        // to store their result, so holding it across body would deadlock. The pointer stays
        // usable because cameras are kept until tvrExit.
        std::lock_guard lock(Library::get().mutex);
        tvrErr err = 0;
        cam = Library::get().openCamera(guid, &err);
        if (!cam)
            return err;
    }
    stopRunning(*cam);
    cam->abortRequested = false;
    // A nonzero answer here cancels before the exposure begins. The answer to the closing call is
    // ignored, since the block is already stored by then.
    if (progress && progress(0, kReferenceFrames, refcon) != 0)
        return TVR_ABORTERR;
    const tvrErr r = body(*cam);
    if (r == 0 && progress)
        progress(kReferenceFrames, kReferenceFrames, refcon);
    return r;
}

QLET_SHADING_PARA shadingPara(uint32_t ticks) {
    QLET_SHADING_PARA p{};
    p.AcquisPara.ExposureTicks = ticks;
    // Factors of 1 keep the frames at full sensor size, which is the size the block lengths are
    // computed from.
    p.AcquisPara.SubSampX = p.AcquisPara.SubSampY = 1;
    p.AcquisPara.BinningX = p.AcquisPara.BinningY = 1;
    p.NumberOfFrames = kReferenceFrames;
    return p;
}

struct CalibrationContext {
    Camera* cam;
};

// Lets an abort request end a step from within: a 1 asks the library to cancel, and the
// calibration loop then reads the same flag to report TVR_ABORTERR.
int onPiezoProgress(int, int, int, void* user) {
    return static_cast<CalibrationContext*>(user)->cam->abortRequested.load() ? 1 : 0;
}

} // namespace

// A stored block as the camera needs it: its length everywhere, its magic at both ends, the header size,
// the sensor's size; then the library must compute shading maps from it.
bool referenceBlockUsable(std::vector<uint8_t>& b, bool black, int32_t width, int32_t height) {
    // The 32-byte minimum makes words 0 to 7 readable, and word 7 is the highest fixed index used
    // below.
    if (width <= 0 || height <= 0 || b.size() < 32 || b.size() % 4 != 0)
        return false;
    const uint32_t want = black ? blackLength(width, height) : whiteLength(width, height);
    const int32_t magic = black ? QLET_BLACK_SHADING_MAGIC : QLET_WHITE_SHADING_MAGIC;
    if (b.size() != want || uint32_t(word(b, 0)) != want || word(b, 1) != magic ||
        word(b, 2) != (black ? kBlackHeaderWords : kWhiteHeaderWords) || word(b, 4) != width ||
        word(b, 5) != height || word(b, b.size() / 4 - 1) != magic)
        return false;
    const size_t n = size_t(width) * size_t(height);
    // The maps are scratch space with one entry per pixel. They are dropped on return, as only the
    // library's result code matters here.
    std::vector<uint16_t> gain(n);
    std::vector<int16_t> offset(n);
    QLET_SHADING_DATA d{};
    d.pGain = gain.data();
    d.pOffset = offset.data();
    d.ShadingMode = black ? 4 : 0;
    auto* bl = black ? reinterpret_cast<QLET_BLACK_SHADING_IMAGE*>(b.data()) : nullptr;
    auto* wh = black ? nullptr : reinterpret_cast<QLET_WHITE_SHADING_IMAGE*>(b.data());
    // A black block is computed with the fixed long exposure that tvrGetBlackRef uses, a white one
    // with the value in its own word 7.
    return QLET_ComputeShadingData(bl, nullptr, wh, black ? int(kBlackLongTicks) : word(b, 7), &d) == 0;
}

void defaultPositions(tvrScannerPositions* p) {
    std::memset(p, 0, sizeof *p);
}

// Shots are numbered row by row (scan order 1): shot k n + l sits at (l, k) grid steps.
void shotPosition(const Camera& cam, tvrAcqMode mode, int shot, int* x, int* y) {
    int n;
    double step;
    grid(cam, mode, &n, &step);
    const uint8_t* t = cam.positions.bytes + stelmar_mode_table_offset(mode) + 2 * shot;
    const auto at = [&](int cell, uint8_t offset) {
        // With a step of 64, shot 6 of a 4 x 4 scan is cell (2, 1). Table bytes 16 and 0xF0 (-16)
        // give x = 128 + 16 * 64 / 256 = 132 and y = 64 - 4 = 60. A negative offset in cell 0 is
        // clamped to 0.
        const double units = cell * step + int8_t(offset) * step / 256.0;
        return std::clamp(int(std::lround(units)), 0, kHighestUnit);
    };
    *x = at(shot % n, t[0]);
    *y = at(shot / n, t[1]);
}

// Inverse of shotPosition: x = 132 in cell 2 with a step of 64 gives (132 - 128) * 256 / 64 = 16.
// One byte unit is at most half an actuator unit, so an unclamped position comes back unchanged.
void shotOffsets(const Camera& cam, tvrAcqMode mode, int shot, int x, int y, uint8_t* bytes) {
    int n;
    double step;
    grid(cam, mode, &n, &step);
    const auto offset = [&](int cell, int units) {
        const long v = std::lround((units - cell * step) * 256.0 / step);
        // A byte reaches only about half a step either way. At a step of 64, a deviation of 40
        // units would be 160 and is stored as 127, which reads back as 32 units. Without the clamp
        // it would wrap to a negative offset.
        return uint8_t(int8_t(std::clamp<long>(v, -128, 127)));
    };
    bytes[0] = offset(shot % n, x);
    bytes[1] = offset(shot / n, y);
}

void feedPositions(Camera& cam, tvrAcqMode mode, Acquisition& a) {
    const int shots = std::min(stelmar_mode_shots(mode), int(Acquisition::kMaxShots));
    // Clearing both fields matters when the records are reused, since they could otherwise still
    // point at an earlier scan's shots.
    if (cam.scanBlock < 0 || shots <= 1 || stelmar_mode_table_offset(mode) == 0) {
        a.scanPara.pShotAcqCtrl = nullptr;
        a.scanPara.NumberOfShotAcqCtrl = 0;
        return;
    }
    for (int i = 0; i < shots; ++i) {
        int x, y;
        shotPosition(cam, mode, i, &x, &y);
        QLET_BLOCK& b = a.shotBlocks[i];
        b = QLET_BLOCK{};
        b.Status = QLET_BLOCK_ACTIVE;
        b.Notify = QLET_NOTIFY_OFF;
        b.Number = cam.scanBlock;
        b.Type = QLET_BLOCK_TYPE_SCANNERPOS1;
        b.Value.ScanPos.PosX = uint16_t(x);
        b.Value.ScanPos.PosY = uint16_t(y);
        // The library reaches each position through pointers into the Acquisition itself: scanPara
        // to shotCtrlList, shotCtrl, shotBlockList and finally shotBlocks. The Acquisition must
        // therefore stay in place for as long as the library uses scanPara.
        a.shotBlockList[i] = &b;
        a.shotCtrl[i] = QLET_ACQCTRL{1, 0, &a.shotBlockList[i]};
        a.shotCtrlList[i] = &a.shotCtrl[i];
    }
    a.scanPara.pShotAcqCtrl = a.shotCtrlList;
    a.scanPara.NumberOfShotAcqCtrl = shots;
}

} // namespace stelmar

using namespace stelmar;

extern "C" {

TVR_EXPORT tvrErr tvrRestoreBlackRef(uint64_t guid, const void* data, uint32_t length) {
    try {
        return restore(guid, data, length, true);
    } catch (...) {
        // Exceptions must not leave a C entry point; a failed allocation of the block copy ends
        // here.
        return TVR_NOMEMERR;
    }
}

TVR_EXPORT tvrErr tvrSetWhiteTable(uint64_t guid, const void* data, uint32_t length) {
    try {
        return restore(guid, data, length, false);
    } catch (...) {
        return TVR_NOMEMERR;
    }
}

TVR_EXPORT tvrErr tvrGetBlackRef(uint64_t guid, tvrProgressProc progress, void* refcon) {
    try {
        return take(guid, progress, refcon, [&](Camera& cam) -> tvrErr {
            const uint32_t n = blackLength(cam.info.Width, cam.info.Height) + kTakeRoom;
            std::vector<uint8_t> block(n, 0);
            // Word 0 tells the library how much room it has. After the take it holds the length
            // used, which cutToLength compares with the expected one.
            std::memcpy(block.data(), &n, 4);
            QLET_SHADING_PARA p = shadingPara(kBlackLongTicks);
            const int r = QLET_AcquireBlackShading2(guid, &p, long(kBlackShortTicks),
                                                    reinterpret_cast<QLET_BLACK_SHADING_IMAGE*>(block.data()));
            if (r != 0)
                return fromQlet(r);
            if (!cutToLength(block, blackLength(cam.info.Width, cam.info.Height)))
                return TVR_FAILED;
            std::lock_guard lock(Library::get().mutex);
            // Copy first, then move: the move empties block, so the reverse order would save
            // nothing. Both references keep their old contents if the take fails.
            cam.takenBlack = block;
            cam.black = std::move(block);
            return TVR_NOERR;
        });
    } catch (...) {
        return TVR_NOMEMERR;
    }
}

TVR_EXPORT tvrErr tvrGetBlackRefLength(uint64_t guid, uint32_t* length) {
    return lengthOf(guid, length, true);
}

TVR_EXPORT tvrErr tvrSaveBlackRef(uint64_t guid, void* buffer, uint32_t length) {
    return copyOut(guid, buffer, length, true);
}

TVR_EXPORT tvrErr tvrGetWhiteRef(uint64_t guid, uint32_t ticks, tvrProgressProc progress, void* refcon) {
    try {
        return take(guid, progress, refcon, [&](Camera& cam) -> tvrErr {
            std::vector<uint8_t> black;
            {
                std::lock_guard lock(Library::get().mutex);
                // Working on a copy lets the lock go during the exposure, and a black reference
                // replaced meanwhile cannot change the data under the library.
                black = cam.black;
            }
            if (black.empty())
                return TVR_BLACKREFERENCE_NOTAVAILABLE;
            const uint32_t n = whiteLength(cam.info.Width, cam.info.Height) + kTakeRoom;
            std::vector<uint8_t> block(n, 0);
            std::memcpy(block.data(), &n, 4);
            // A request for 0 ticks is raised to 1.
            QLET_SHADING_PARA p = shadingPara(std::max<uint32_t>(ticks, 1));
            const int r = QLET_AcquireWhiteShading2(guid, &p, reinterpret_cast<QLET_BLACK_SHADING_IMAGE*>(black.data()),
                                                    reinterpret_cast<QLET_WHITE_SHADING_IMAGE*>(block.data()));
            if (r != 0)
                return fromQlet(r);
            if (!cutToLength(block, whiteLength(cam.info.Width, cam.info.Height)))
                return TVR_FAILED;
            std::lock_guard lock(Library::get().mutex);
            cam.takenWhite = block;
            cam.white = std::move(block);
            return TVR_NOERR;
        });
    } catch (...) {
        return TVR_NOMEMERR;
    }
}

TVR_EXPORT tvrErr tvrGetWhiteRefLength(uint64_t guid, uint32_t* length) {
    return lengthOf(guid, length, false);
}

TVR_EXPORT tvrErr tvrGetWhiteTable(uint64_t guid, void* buffer, uint32_t length) {
    return copyOut(guid, buffer, length, false);
}

TVR_EXPORT tvrErr tvrGetScannerPositions(uint64_t guid, tvrScannerPositions* positions) {
    if (!positions)
        return TVR_PARAMERR;
    std::lock_guard lock(Library::get().mutex);
    tvrErr err = 0;
    Camera* cam = Library::get().openCamera(guid, &err);
    if (!cam)
        return err;
    *positions = cam->positions;
    return TVR_NOERR;
}

TVR_EXPORT tvrErr tvrSetScannerPositions(uint64_t guid, const tvrScannerPositions* positions) {
    if (!positions)
        return TVR_PARAMERR;
    std::lock_guard lock(Library::get().mutex);
    tvrErr err = 0;
    Camera* cam = Library::get().openCamera(guid, &err);
    if (!cam)
        return err;
    // No range check is needed, as any byte is a valid signed offset and shotPosition clamps the
    // result. Records already filled keep their positions until feedPositions runs again.
    cam->positions = *positions;
    return TVR_NOERR;
}

TVR_EXPORT tvrErr tvrResetScannerPositions(uint64_t guid) {
    std::lock_guard lock(Library::get().mutex);
    tvrErr err = 0;
    Camera* cam = Library::get().openCamera(guid, &err);
    if (!cam)
        return err;
    defaultPositions(&cam->positions);
    return TVR_NOERR;
}

// Calibration steps of the library until the progress answers 1, both deviations are within the set's
// tolerances or the iteration limit is reached. Each step measures the shots at the table's positions; the
// positions it measured go to the mode's table for the next step and the next scan, and to the set. A step
// that fails or is cancelled leaves the table as it was before the calibration.
TVR_EXPORT tvrErr tvrCalibrateScanner(uint64_t guid, tvrAcquisParams* params, tvrPiezoCalibSet* set,
                                      tvrScannerProgressProc progress, void* refcon) {
    try {
        if (!params || !set)
            return TVR_PARAMERR;
        const tvrAcqMode mode = params->mode;
        const int shots = stelmar_mode_shots(mode);
        const int offset = stelmar_mode_table_offset(mode);
        // An offset of 0 marks a mode without a position table. The shot limit protects the fixed
        // arrays that feedPositions fills.
        if (offset == 0 || shots > Acquisition::kMaxShots)
            return TVR_NOTSUPPORTED;
        Acquisition a;
        Camera* cam;
        tvrScannerPositions before;
        {
            std::lock_guard lock(Library::get().mutex);
            tvrErr err = 0;
            cam = Library::get().openCamera(guid, &err);
            if (!cam)
                return err;
            a.camera = cam;
            if ((err = translate(*cam, *params, a)) != 0)
                return err;
            // Kept for the rollback, because each successful step overwrites the mode's part of
            // the live table.
            before = cam->positions;
        }
        stopRunning(*cam);
        cam->abortRequested = false;
        // Takes the lock itself, so it must be called with the mutex free. It restores the
        // camera's table only; the caller's set keeps the bytes of the last completed step.
        const auto failed = [&](tvrErr e) {
            std::lock_guard lock(Library::get().mutex);
            cam->positions = before;
            return e;
        };
        // Zero or negative values in the set select the defaults: 15 steps and a tolerance of 0.05
        // per axis.
        const int limit = set->iterations > 0 ? set->iterations : kCalibrationLimit;
        const double tolX = set->toleranceX > 0 ? set->toleranceX : 0.05;
        const double tolY = set->toleranceY > 0 ? set->toleranceY : 0.05;
        CalibrationContext ctx{cam};
        for (int i = 0; i < limit; ++i) {
            if (cam->abortRequested.load())
                return failed(TVR_ABORTERR);
            {
                std::lock_guard lock(Library::get().mutex);
                // Fed again in every round, so that each step measures with the positions the
                // previous one stored.
                feedPositions(*cam, mode, a);
            }
            QLET_PIEZO_CALIB calib{};
            const int r = QLET_PiezoCalibrationStep(guid, &a.scanPara, &a.proc, &calib, &onPiezoProgress, &ctx);
            // The abort flag takes precedence over the library's code, so a cancelled step reports
            // TVR_ABORTERR whatever the library returned.
            if (r != 0)
                return failed(cam->abortRequested.load() ? TVR_ABORTERR : fromQlet(r));
            {
                std::lock_guard lock(Library::get().mutex);
                // Each shot takes two bytes, x then y, so 16 shots fill 32 bytes of the set, which
                // are then copied to the mode's place in the table.
                for (int k = 0; k < shots; ++k)
                    shotOffsets(*cam, mode, k, calib.PosX[k], calib.PosY[k], set->positions + 2 * k);
                std::memcpy(cam->positions.bytes + offset, set->positions, size_t(2 * shots));
            }
            const double dx = std::fabs(calib.MaxDevX), dy = std::fabs(calib.MaxDevY);
            const int answer = progress ? progress(i + 1, limit, dx, dy, refcon) : 0;
            // Answer 1 accepts the current positions even when they are outside the tolerances;
            // any other nonzero answer rolls the table back.
            if (answer == 1 || (dx <= tolX && dy <= tolY))
                return TVR_NOERR;
            if (answer != 0)
                return failed(TVR_ABORTERR);
        }
        // Reaching the limit also counts as success and keeps the last positions. The deviations
        // passed to progress are what shows whether the tolerances were met.
        return TVR_NOERR;
    } catch (...) {
        return TVR_FAILED;
    }
}

} // extern "C"
