#pragma once

// Buffer adapters of the piezo scan object: they let callers that hold plain pixel buffers run a scan calibration
// or assembly. The base owns a piezo scan object made over a processing interface (the caller's, or one it creates
// and owns), keeps a mirror of the block entries its family uses and pushes it before each call. One thread per
// adapter.

#include "dravolinex/foundation/Export.h"
#include "dravolinex/interfaces/piezo/TolunPiezoScanKalibrierungsInterface.h"

#include <cstdint>

class DLX_API CQSC_Interface {
public:
    // Room for any block the piezo scan object hands out (its largest GetParameterLen answer is 7 ints, 4 doubles).
    static constexpr int kScratchInts = 64;
    static constexpr int kScratchDoubles = 16;

    int maxValue = 16383; // int 0 of block 1999
    TolunInterpolationsInterface* ip = nullptr;
    bool ownsIp = false;
    TolunPiezoScanKalibrierungsInterface* piezo = nullptr; // owned

    explicit CQSC_Interface(TolunInterpolationsInterface* ip = nullptr);
    virtual ~CQSC_Interface();
    CQSC_Interface(const CQSC_Interface&) = delete;
    CQSC_Interface& operator=(const CQSC_Interface&) = delete;

    // The adapters' version 1.14.3. Returns 1.
    virtual int GetVersion(int& a, int& b, int& c);
    virtual int GetLastError(); // 1
    // The piezo scan object's plain progress function (1002) and report interval (1003). Returns 0, -1 without it.
    virtual int SetProgressFunction(void* fn, int interval);
    // The function with context (1004), the interval and the pointer-sized context (1005). Returns 0, -1 without it.
    virtual int SetProgressFunction_mC(void* fn, int interval, uintptr_t context);
    // Mirror from the object's blocks, and blocks from the mirror (read, changed, written back). Return 1, -1
    // without a piezo scan object.
    virtual int UpdateParameterFromInterface();
    virtual int UpdateParameterToInterface();

protected:
    // A whole block read into the zeroed scratch arrays, and written back from them.
    void ReadBlock(int id);
    void WriteBlock(int id);
    // An image view of a caller's buffer: rows = height, columns = width.
    static CI2Matrix View(int width, int height, uint16_t* pixels) noexcept;

    int scratchInts_[kScratchInts] = {};
    double scratchDoubles_[kScratchDoubles] = {};
};
