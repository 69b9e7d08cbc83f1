#pragma once
// Two small state holders of a camera: the one-shot request that waits for the running one-shot to deliver
// (so that a stream of one-shot requests behaves like a live image), and the choice of smear correction
// for the smear-correcting acquisition mode.

#include "quillet/api/Quillet.h"
#include "quillet/pipeline/ProcessParaIntern.h"

#include <cstdint>
#include <memory>

constexpr int kAcqParaBlocks = 21;

// A deep copy of an acquisition record: its blocks live in the object and its block list points at them.
class CAcquisPara {
public:
    CAcquisPara();
    CAcquisPara(const CAcquisPara& other) { setzen(&other); }
    CAcquisPara& operator=(const CAcquisPara& other) {
        setzen(&other);
        return *this;
    }

    void setzpointer();
    // Copies the whole object; the pointer table then names this object's own slots.
    void setzen(const CAcquisPara* other);
    // 1 when the record's block list is null or holds a null entry within its count (those blocks are
    // left zero, the rest copied); else 0. At most 21 blocks are kept.
    int setzen(const QLET_ACQUIS_PARA* acq);

    QLET_ACQUIS_PARA para{};
    QLET_BLOCK blocks[kAcqParaBlocks] = {};
    QLET_BLOCK* pointers[kAcqParaBlocks] = {};
};

class CPseudolive {
public:
    CPseudolive();
    CPseudolive(const CPseudolive&) = delete;
    CPseudolive& operator=(const CPseudolive&) = delete;

    // 20 when a request is already pending; 1 (nothing kept, not pending) when the record names blocks
    // through a null list or a null entry, or the image list cannot be kept; else 0 and the request is pending.
    int setzen(const QLET_ACQUIS_PARA& acq, const PROCESS_PARA_INTERN& proc, QLET_IMAGE** images, unsigned count,
               QLET_IMAGE_CALLBACK callback, void* user);
    void setzlut(const QLET_LUT* lut);

    bool pending() const { return pending_; }
    void clearPending() { pending_ = false; }

    CAcquisPara acq;
    PROCESS_PARA_INTERN proc{};
    uint64_t lutHead = 0; // the table count and the entries per table of the look-up record
    double* lutTable = nullptr;
    std::unique_ptr<QLET_IMAGE*[]> images;
    unsigned count = 0;
    QLET_IMAGE_CALLBACK callback = nullptr;
    void* user = nullptr;

private:
    bool pending_ = false;
};

class CSmearCorr {
public:
    void setzgroessen(long fullWidthValue, long fullHeightValue, long widthValue, long heightValue, long columns1,
                      long columns2);
    // Stores the mode and the over-scan flag and chooses the type; for the smear mode the mode becomes the
    // single shot, and types 1 and 2 switch the over-scan on.
    void setzacq(int cameraType, int* mode, int* overScanValue, const QLET_IMAGE_PART* region);
    // The type setzacq would choose, with the stored over-scan flag; nothing is stored.
    int testacq(int cameraType, int modeValue, int, const QLET_IMAGE_PART* region, int* modeOut) const;
    int test() const { return type; }

    int mode = 0;
    long fullWidth = 0;
    long fullHeight = 0;
    long width = 0;
    long height = 0;
    long columnCount1 = 32;
    long columnCount2 = 22;
    long columnValue1 = 0;
    long columnValue2 = 0;
    int overScan = 0;
    int type = 0;

private:
    int choose(int cameraType, int modeValue, int overScanValue, const QLET_IMAGE_PART* region) const;
};
