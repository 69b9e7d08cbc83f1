#pragma once
// Owned byte buffers: TKMemory on the heap, TKVirtualMemory in whole locked pages.
//
// A TKMemory either owns its storage (allocated through its virtual malloc) or holds a foreign
// buffer that it hands to a release function once when it lets the buffer go.

#include "Toolkit_Orvanta/Common/tk_virtualmemory.h"

class TKMemory {
public:
    typedef void (*ReleaseFunction)(void* buffer);

    TKMemory();
    // Empty for size 0; throws std::logic_error when the storage cannot be allocated.
    explicit TKMemory(unsigned long size);
    TKMemory(const TKMemory&);             // refused: throws std::logic_error
    TKMemory& operator=(const TKMemory&);  // refused: throws std::logic_error
    virtual ~TKMemory();

    // Storage of `size` bytes, null for 0 or on failure.
    virtual void* malloc(unsigned long size);
    virtual void free(void* buffer);

    // 0 on success, 1 when no storage could be had (the object is then empty). The same size keeps
    // the buffer and its contents; size 0 empties the object.
    int Alloc(unsigned long size);
    int speicher(unsigned long size) { return Alloc(size); }
    void Free();
    void speichfrei() { Free(); }

    void* Buffer() const { return buffer_; }
    operator void*() const { return buffer_; }
    unsigned long Size() const { return size_; }
    int IsOwner() const { return owner_; }

    // Lets the current storage go, then holds `buffer` (not owned) with its release function.
    void setBuffer(void* buffer, unsigned long size, ReleaseFunction release);
    // Copies the source's bytes to the start of this buffer, growing it (reallocating) when it is
    // smaller; a larger buffer keeps its size and its bytes behind the copy. Nothing for an empty
    // source; an allocation failure leaves this object empty.
    void CopyFrom(const TKMemory& source);
    // A new heap object of the same size and contents; the caller owns it.
    TKMemory* Clone() const;

protected:
    void* buffer_ = nullptr;
    unsigned long size_ = 0;
    int owner_ = 0;
    ReleaseFunction release_ = nullptr;
};

class TKVirtualMemory : public TKMemory {
public:
    TKVirtualMemory() = default;
    ~TKVirtualMemory() override;

    // Whole pages, page-aligned, zero-filled and locked into physical memory. When the process may not
    // lock that much (its locked-memory limit) the pages stay unlocked and usable; this is reported
    // once on standard error and IsLocked() tells.
    void* malloc(unsigned long size) override;
    void free(void* buffer) override;

    bool IsLocked() const { return region_.locked != 0; }

private:
    tk_virtualmemory_rec region_{};
};
