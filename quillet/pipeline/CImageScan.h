#pragma once
// Multi-shot scan assembly: n x n raw frames taken with the sensor shifted by fractions of a pixel are
// interleaved, without interpolation, into one image of n times (grey), n/2 times (colour) or 3 times (raw
// 3 x 3 scan of a colour sensor) the resolution, with optional level matching between the shots.

#include <cstdint>

#include "Toolkit_Orvanta/Common/TKMemory.h"
#include "quillet/pipeline/CImgpf.h"
#include "quillet/pipeline/ProcessParaIntern.h"

constexpr int kMaxScanShots = 36;

// Grid position of shot s of scan order o in an n x n grid (the eight row- and column-wise walks, mirrored).
int scanbildfolge(int n, int s, int o);

struct MittelwertTest {
    int exceeded; // the level spread exceeds the tolerance
    double spread;
};
// Over count x 4 levels: {max - min > max * t, max - min}, t the tolerance limited to 0 .. 1.
MittelwertTest testmittelwert(const double (*levels)[4], int count, double tolerance);

// The library's debug callback; receives four int32: three values and a 0.
using ScanDebugCallback = void (*)(int32_t* values);
void setdebugcallback(ScanDebugCallback callback);
// Calls the debug callback with {a, b, c, 0}: 1, or 0 when none is installed.
int debugausgabe(int a, int b, int c);

class CImageScan {
public:
    CImageScan() = default;
    CImageScan(const CImageScan&) = delete;
    CImageScan& operator=(const CImageScan&) = delete;
    virtual ~CImageScan() = default;

    void setsensortype(int type);
    int setscanparam(int type, int sensorWidth, int sensorHeight, int bits, int x, int y, int w, int h);
    void setzscantype(int order) { order_ = order - 1; }
    void setznachbearbeitung(int always, double tolerance);
    int getimageinfo(int* width, int* height, int* planes) const;
    int getschrittzahl() const { return n_; }
    void getschrittnr(int* shot, int* total) const;
    int testverkaemmung_ende() const { return shots_ >= n_ * n_ ? 1 : 0; }
    int getimgagetype() const { return mono_ ? 2 : raw_ ? 1 : 0; }
    int testimagesize(int sensorWidth, int sensorHeight, int bits) const;
    static int test_teilbild(int size, int offset, int length);
    int korrdim(int* width, int* height) const;
    int setcolorimage(void** red, void** green, void** blue, int width, int height);
    int setgrayimage(void** rows, int width, int height);
    void verkaemmung_start() { shots_ = 0; }
    // One raw frame of sensor width x sensor height 16-bit pixels; shots beyond n x n are ignored.
    void verkaemmung_add(const void* frame);
    void verkaemmung_ende();
    MittelwertTest test_mittelwert() const;
    void get_kanalmw(double levels[4]) const;
    int setprocesspara(const PROCESS_PARA_INTERN* all, PROCESS_PARA_INTERN* perShot,
                       PROCESS_PARA_INTERN* afterAssembly) const;
    int testoneshot(const PROCESS_PARA_INTERN* prm) const;
    void speichfrei();
    void setprm(int value) { prm_ = value; }
    void getprm(int* value) const { *value = prm_; }

    int errorState() const { return error_; }
    int scanOrder() const { return order_; }
    int mode() const { return mode_; }
    double tolerance() const { return tolerance_; }
    int shotCount() const { return shots_; }
    int bits() const { return bits_; }
    const double (*levels() const)[4] { return levels_; }

private:
    void placeColour(const uint16_t* frame, int ro, int co);
    void placeGrey(const uint16_t* frame, int ro, int co);
    void placeRaw(const uint16_t* frame, int pr, int pc);
    void measure(const uint16_t* frame, int slot);
    void matchGrey();
    void matchColour();
    void matchRaw();
    bool matchingOn() const;
    void colourFactors(int slots, double factors[][4]) const;
    // table[v] = v * factor truncated, clamped to the top value, for v up to the top value 2^bits - 1 (larger
    // pixels read the top entry, which gives the top value as well).
    void factorTable(double factor, uint16_t* table) const;
    // One pass over the plane from (row0, col0): the pixel at phase (rp, cp) of the period x period grid
    // goes through tables[rp * period + cp] (a null table leaves it).
    void applyTables(void** plane, int row0, int col0, int period, const uint16_t* const* tables);

    int sensorType_ = 0;
    int mono_ = 1;
    int raw_ = 0;
    int phase_ = 0;
    void** red_ = nullptr;
    void** green_ = nullptr;
    void** green2_ = nullptr;
    void** blue_ = nullptr;
    void** position_[4] = {};
    void** grey_ = nullptr;
    CImgpf green2Table_;
    int width_ = 0;
    int height_ = 0;
    int planes_ = 0;
    int bits_ = 0;
    int n_ = 0;
    int order_ = 0;
    int mode_ = 1;
    int error_ = -1;
    int sensorWidth_ = 0;
    int sensorHeight_ = 0;
    int x_ = 0;
    int y_ = 0;
    int w_ = 0;
    int h_ = 0;
    TKMemory green2_plane_;
    double tolerance_ = 1.0;
    double levels_[kMaxScanShots][4] = {};
    int shots_ = 0;
    int prm_ = 0;
};

// A scan slot of the camera-less assembly: the assembler, the row tables of the target's planes and the
// target that owns the slot (null when free).
class CImageScanM : public CImageScan {
public:
    CImageScanM() = default;
    void speichfrei();

    CImgpf red;
    CImgpf green;
    CImgpf blue;
    CImgpf grey;
    void* key = nullptr;
    int stepParameter = 0;
    int imageType = 0;
    int shotWidth = 0;
    int shotHeight = 0;
    int shotBits = 0;
    bool started = false;
};

// The same computations with explicit offsets, for callers outside the library's own paths.
void verkaemmung_add_color16(const uint16_t* frame, int frameWidth, int x, int y, int w, int h, int n, int ro,
                             int co, void** const position[4], int width, int height);
void verkaemmung_add_bw16(const uint16_t* frame, int frameWidth, int x, int y, int w, int h, int n, int ro, int co,
                          void** grey, int width, int height);
void verkaemmung_add_roh16(const uint16_t* frame, int frameWidth, int x, int y, int w, int h, int pr, int pc,
                           void** raw, int width, int height);
// The four cell-position levels of a frame (sum x 4 / pixels).
void mittelwert16(const uint16_t* frame, int width, int height, double levels[4]);
// Level factors of the colour matching over `slots` grid slots.
void verkaemmung_faktor(const double (*levels)[4], int slots, double (*factors)[4]);
// Mean level per cell position over the slots.
void verkaemmung_mw(const double (*levels)[4], int slots, double mean[4]);
// green = (green + second green) >> 1 over width x height.
void verkaemmung_gruen(void** green, void** green2, int width, int height);
void verkaemmung_gruen16(void** green, void** green2, int width, int height);
void verkaemmung_prm_color(int n, int w, int h, int* width, int* height);
void verkaemmung_prm_bw(int n, int w, int h, int* width, int* height);
void verkaemmung_prm_roh(int w, int h, int* width, int* height);
// The even alignment of one axis: x rounded down to even, w to the even end; returns x'.
int rohgroesse(int* x, int* w);
