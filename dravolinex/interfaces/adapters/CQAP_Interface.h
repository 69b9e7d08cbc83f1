#pragma once

// Buffer adapters: small objects that let callers holding plain pixel buffers run the processing interface's
// operations. An adapter is bound to one interface (the caller's, or one it creates and owns), wraps the caller's
// buffers in image views for a call without copying pixels, keeps a mirror of the parameter block entries its
// family uses and pushes that mirror before each call. One thread per adapter; adapters sharing an interface must
// not run at the same time.

#include "dravolinex/foundation/CTimeTable.h"
#include "dravolinex/foundation/Export.h"
#include "dravolinex/interfaces/TolunInterpolationsInterface.h"

#include <cstdint>
#include <new>

class DLX_API CQAP_Interface {
public:
    // Room for any block the interface hands out (its largest GetParameterLen answer is 40 ints and 11 doubles).
    static constexpr int kScratchInts = 64;
    static constexpr int kScratchDoubles = 16;

    int maxValue = 16383; // int 0 of block 1999
    int secondValue = 50; // int 1 of block 1999 (the interface keeps only int 0)
    TolunInterpolationsInterface* iface = nullptr;
    bool ownsIface = false;

    // Over the caller's interface, or over a new one (maximum 16383) that the adapter owns when iface is null.
    explicit CQAP_Interface(TolunInterpolationsInterface* iface = nullptr);
    virtual ~CQAP_Interface();
    CQAP_Interface(const CQAP_Interface&) = delete;
    CQAP_Interface& operator=(const CQAP_Interface&) = delete;

    virtual int GetVersion(int& a, int& b, int& c);
    virtual int GetLastError();
    virtual int SetProgressFunction(void* fn, int interval);
    virtual int SetProgressFunction_mC(void* fn, int interval, uintptr_t context);
    virtual int UpdateParameterFromInterface();
    virtual int UpdateParameterToInterface();
    virtual int UpdateParameterFromVektoren(int nInts, int nDoubles, int* ints, double* doubles);
    virtual int UpdateParameterToVektoren(int nInts, int nDoubles, int* ints, double* doubles);
    virtual int GetParameterLenFromInterface(int& nInts, int& nDoubles);
    virtual int GetTimeTable(CTimeTable* table);

protected:
    // A whole block read into the zeroed scratch arrays, and written back from them.
    void ReadBlock(int id);
    void WriteBlock(int id);
    // Block 1999 read, its int 0 replaced by maxValue, written back.
    void SetMaxGrey();
    // The call's result, or the int an interface operation let pass (2 when memory ran out): a caller of an
    // adapter gets a code, never an exception.
    template <class F> static int Caught(F&& call) noexcept {
        try {
            return call();
        } catch (int code) {
            return code;
        } catch (const std::bad_alloc&) {
            return 2;
        }
    }
    // Image views of a caller's buffer: rows = height, columns = width.
    static void Wrap(CI2Matrix& image, int width, int height, unsigned short* pixels) noexcept;
    // A view of the area's size (empty when the area is empty or beyond the int range).
    static void WrapArea(CI2Matrix& image, const CBereich& area, unsigned short* pixels) noexcept;
    // The caller's area with its flag cleared.
    static void CopyArea(CBereich_Offset& copy, const CBereich_Offset& given) noexcept;

    int scratchInts_[kScratchInts] = {};
    double scratchDoubles_[kScratchDoubles] = {};
};
