#pragma once
// Lockable and linkable object bases. A TKLink has a fixed number of inputs and a growing set of
// outputs; a change runs from a link down through its outputs, and signals walk up or down the graph.
// Walks run on the caller's thread and hold no lock while they call other links.

#include <cstdint>
#include <string>
#include <vector>

#include "Toolkit_Orvanta/Common/TKCriticalSection.h"
#include "capture/framework/CaptureFrameworkExport.h"

class CAPTURE_EXPORT TKMonitor {
public:
    TKMonitor() = default;
    TKMonitor(const TKMonitor&) = delete;
    TKMonitor& operator=(const TKMonitor&) = delete;
    virtual ~TKMonitor() = default;
    virtual void LockSelf() const {}
    virtual void UnlockSelf() const {}

protected:
    int monitorValue_ = 0;
    mutable TKCriticalSection monitorSection_;
    mutable TKCriticalSection monitorDataSection_;
};

class CAPTURE_EXPORT TKObject : public TKMonitor {
public:
    static constexpr uint32_t kDestroyWhenReleased = 0x80000000u;

    explicit TKObject(uint32_t flags = 0) : flags_(flags) {}

    // The lock count: LockSelf adds one (-1 stays), UnlockSelf takes one off (0 stays).
    void LockSelf() const override;
    void UnlockSelf() const override;
    // Takes one off (0 stays); destroys the object when flag bit 31 is set and the count is then 0.
    // Only for objects made with new.
    void Release();

    int GetLockCount() const;
    uint32_t GetFlags() const;
    void SetFlags(uint32_t bits);
    void ClearFlags(uint32_t bits);

protected:
    mutable TKCriticalSection objectSection_;
    uint32_t flags_;
    mutable int lockCount_ = 0;
};

class TKLink;
// Called by PrintDiagnosticInfo when installed (may be null).
typedef void (*TKLinkDiagnosticProc)(const TKLink* link, unsigned long level);
CAPTURE_EXPORT void TKLinkSetDiagnosticCallback(TKLinkDiagnosticProc proc);

class CAPTURE_EXPORT TKLink : public TKObject {
public:
    static constexpr uint32_t kChangesDeferred = 0x1;  // flag bit 0: SetAltered only marks the change
    static constexpr uint32_t kChangePending = 0x2;    // flag bit 1: a change was deferred
    static constexpr unsigned long kSignalPrint = 0x50524E54;  // 'PRNT', the diagnostic walk

    TKLink(unsigned long inputs, bool destroyWhenReleased);
    // Detaches from every input (then releases it) and from every output.
    ~TKLink() override;

    // Empties every slot that holds link; the output slots shrink by half when the capacity is above 4
    // and more than half of them are empty.
    void Detach(TKLink* link);
    // Connects input to slot index (the old one there is detached and released): this becomes an output
    // of input, and input's lock count holds it. False for an index out of range or a null input.
    bool SetInput(unsigned long index, TKLink* input);

    virtual void SetAltered();
    virtual void SignalToInput(unsigned long signal, void* data);
    virtual void SignalToOutput(unsigned long signal, void* data);
    virtual void InputChanged(TKLink* from);
    virtual void PrintDiagnosticInfo(unsigned long level);

    unsigned long GetNumInputs() const { return inputs_; }
    unsigned long GetOutputCapacity() const;
    TKLink* GetInput(unsigned long index) const;
    TKLink* GetOutput(unsigned long index) const;  // by slot, null for an empty one
    const std::string& GetClassName() const { return className_; }

protected:
    void SetClassName(const char* name) { className_ = name ? name : ""; }

private:
    void AddOutput(TKLink* output);
    std::vector<TKLink*> Outputs() const;  // the filled output slots
    std::vector<TKLink*> Inputs() const;

    const unsigned long inputs_;
    unsigned long capacity_ = 4;
    std::vector<TKLink*> slots_;  // inputs first, then the outputs
    std::string className_;
    mutable TKCriticalSection slotsSection_;
};
