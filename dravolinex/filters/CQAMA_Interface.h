#pragma once

#include "dravolinex/filters/TolunAntiMoireInterface.h"
#include "dravolinex/foundation/Export.h"

// Buffer adapters over the anti-moire interface: plain pixel buffers are wrapped without copying, the fixed
// parameters pushed and one filter run. The base holds the interface (its own when built with null, which it
// deletes; a caller's otherwise, which it leaves alive), the adapter version and the maximum value. One caller
// at a time; adapters sharing one interface must not run at the same time.
class DLX_API CQAMA_Interface {
public:
    explicit CQAMA_Interface(TolunAntiMoireInterface* iface);
    virtual ~CQAMA_Interface();
    CQAMA_Interface(const CQAMA_Interface&) = delete;
    CQAMA_Interface& operator=(const CQAMA_Interface&) = delete;

    // 1, 1, 5; returns 1.
    virtual int GetVersion(int& major, int& minor, int& build);
    // Returns 1.
    virtual int GetLastError();
    // Installs the progress function without context and the report interval. Returns 0 (-1 without interface).
    virtual int SetProgressFunction(void* function, int interval);
    // The same for the function with context; the context reaches every call of it unchanged. Returns 0 (-1
    // without interface).
    virtual int SetProgressFunction_mC(void* function, int interval, unsigned long context);
    // Maximum value := the interface's parameter 1999. Returns 1, or -1 without interface.
    virtual int UpdateParameterFromInterface();
    // The interface's parameter 1999 := the maximum value. Returns 1, or -1 without interface.
    virtual int UpdateParameterToInterface();

    TolunAntiMoireInterface* Interface() const noexcept { return iface_; }
    int Maximum() const noexcept { return maximum_; }

protected:
    // Reads block id, puts a and b into its first two ints and writes it back.
    void PushPair(int id, int a, int b);

    int maximum_ = 16383;
    TolunAntiMoireInterface* iface_ = nullptr;
    bool owns_ = false;
};
