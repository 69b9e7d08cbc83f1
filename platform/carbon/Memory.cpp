/*
 * Implements relocatable handles and plain pointers on top of malloc. A handle is the address of a
 * small heap record whose first field is the master pointer, and handle calls go through blockOf
 * to turn the handle back into that record. NewHandle and NewHandleClear share make, which
 * HandToHand and PtrToHand also use before copying their bytes in. Most calls record their result
 * in a per-thread error that MemError reads back, so a caller must ask before its next memory call
 * on the same thread.
 */
#include "platform/carbon/MacMemory.h"
#include "platform/carbon/MemoryInternal.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// The master pointer comes first, so a Handle (pointer to it) is also a pointer to the block.
struct Block {
    char* data = nullptr;
    Size size = 0;
    // The largest size the current buffer can hold. It stays put when the handle shrinks, so size
    // never exceeds it.
    Size capacity = 0;
    SInt8 state = 0;
    uint32_t magic = 0;
};
// Casting between Handle and Block* depends on this, because *h has to read the data pointer.
static_assert(offsetof(Block, data) == 0);

constexpr uint32_t kMagic = 0x48646c21;
thread_local OSErr memLastError = noErr;
std::atomic<long> liveHandles{0};

// Gives null for a null handle or a record without the mark, which callers report as nilHandleErr.
Block* blockOf(Handle h) {
    if (!h)
        return nullptr;
    auto* b = reinterpret_cast<Block*>(h);
    return b->magic == kMagic ? b : nullptr;
}

OSErr setError(OSErr e) {
    memLastError = e;
    return e;
}

// Sets the error on every path, so callers that get null can return memLastError as it stands.
Handle make(Size byteCount, bool clear) {
    if (byteCount < 0) {
        setError(paramErr);
        return nullptr;
    }
    auto* b = new (std::nothrow) Block;
    if (!b) {
        setError(memFullErr);
        return nullptr;
    }
    // One byte at least, so that an empty handle still has a master pointer to a block.
    const size_t bytes = static_cast<size_t>(byteCount) + 1;
    b->data = static_cast<char*>(clear ? std::calloc(bytes, 1) : std::malloc(bytes));
    if (!b->data) {
        delete b;
        setError(memFullErr);
        return nullptr;
    }
    b->size = byteCount;
    b->capacity = byteCount;
    b->magic = kMagic;
    liveHandles.fetch_add(1, std::memory_order_relaxed);
    setError(noErr);
    return reinterpret_cast<Handle>(b);
}

} // namespace

extern "C" {

Handle NewHandle(Size byteCount) {
    return make(byteCount, false);
}

Handle NewHandleClear(Size byteCount) {
    return make(byteCount, true);
}

void DisposeHandle(Handle h) {
    Block* b = blockOf(h);
    if (!b) {
        // Disposing a null handle is accepted as a no-op, while a handle without the mark is an
        // error.
        setError(h ? nilHandleErr : noErr);
        return;
    }
    carbon::forgetResourceHandle(h);
    b->magic = 0;
    std::free(b->data);
    delete b;
    liveHandles.fetch_sub(1, std::memory_order_relaxed);
    setError(noErr);
}

Size GetHandleSize(Handle h) {
    Block* b = blockOf(h);
    if (!b) {
        setError(nilHandleErr);
        return 0;
    }
    setError(noErr);
    return b->size;
}

// Shrinking only changes the recorded size and keeps the buffer. A handle made with 100 bytes and
// cut to 40 can grow back to 100 without moving, even while locked; only growth past the capacity
// needs realloc and is refused under a lock.
void SetHandleSize(Handle h, Size newSize) {
    Block* b = blockOf(h);
    if (!b) {
        setError(nilHandleErr);
        return;
    }
    if (newSize < 0) {
        setError(paramErr);
        return;
    }
    if (newSize > b->capacity) {
        if (b->state & kHandleLockedMask) {
            setError(memLockedErr);
            return;
        }
        char* grown = static_cast<char*>(std::realloc(b->data, static_cast<size_t>(newSize) + 1));
        if (!grown) {
            setError(memFullErr);
            return;
        }
        // The data may have moved, so pointers taken from *h before this call must be read again.
        b->data = grown;
        b->capacity = newSize;
    }
    b->size = newSize;
    setError(noErr);
}

void HLock(Handle h) {
    if (Block* b = blockOf(h)) {
        b->state = static_cast<SInt8>(b->state | kHandleLockedMask);
        setError(noErr);
    } else {
        setError(nilHandleErr);
    }
}

void HUnlock(Handle h) {
    if (Block* b = blockOf(h)) {
        b->state = static_cast<SInt8>(b->state & ~kHandleLockedMask);
        setError(noErr);
    } else {
        setError(nilHandleErr);
    }
}

SInt8 HGetState(Handle h) {
    Block* b = blockOf(h);
    if (!b) {
        setError(nilHandleErr);
        return 0;
    }
    setError(noErr);
    return b->state;
}

void HSetState(Handle h, SInt8 flags) {
    if (Block* b = blockOf(h)) {
        // Replaces the whole state, lock bit included, so a value saved from HGetState restores
        // the earlier lock.
        b->state = flags;
        setError(noErr);
    } else {
        setError(nilHandleErr);
    }
}

// Replaces the caller's handle with a copy, which starts unlocked. The original is not disposed,
// so the caller must keep its own reference to it, and on failure *theHndl is unchanged.
OSErr HandToHand(Handle* theHndl) {
    if (!theHndl)
        return setError(paramErr);
    Block* b = blockOf(*theHndl);
    if (!b)
        return setError(nilHandleErr);
    Handle copy = make(b->size, false);
    if (!copy)
        return memLastError;
    if (b->size)
        std::memcpy(*copy, b->data, static_cast<size_t>(b->size));
    *theHndl = copy;
    return setError(noErr);
}

OSErr PtrToHand(const void* srcPtr, Handle* dstHndl, long size) {
    if (!dstHndl || size < 0 || (!srcPtr && size))
        return setError(paramErr);
    Handle h = make(size, false);
    if (!h)
        return memLastError;
    if (size)
        std::memcpy(*h, srcPtr, static_cast<size_t>(size));
    *dstHndl = h;
    return setError(noErr);
}

// The source must not lie inside hand2's own data, since growing may move that buffer before the
// copy.
OSErr PtrAndHand(const void* ptr1, Handle hand2, long size) {
    Block* b = blockOf(hand2);
    if (!b)
        return setError(nilHandleErr);
    if (size < 0 || (!ptr1 && size))
        return setError(paramErr);
    // Taken before the resize overwrites it: appending 4 bytes to a 10-byte handle writes at
    // offsets 10 to 13.
    const Size old = b->size;
    SetHandleSize(hand2, old + size);
    if (memLastError != noErr)
        return memLastError;
    if (size)
        std::memcpy(b->data + old, ptr1, static_cast<size_t>(size));
    return setError(noErr);
}

// The two ranges may overlap. A null pointer or a count below 1 does nothing, and the recorded
// error is left alone.
void BlockMoveData(const void* srcPtr, void* destPtr, Size byteCount) {
    if (byteCount > 0 && srcPtr && destPtr)
        std::memmove(destPtr, srcPtr, static_cast<size_t>(byteCount));
}

Ptr NewPtr(Size byteCount) {
    if (byteCount < 0) {
        setError(paramErr);
        return nullptr;
    }
    // The extra byte means a request for zero bytes still allocates something, so null signals
    // failure only.
    auto* p = static_cast<Ptr>(std::malloc(static_cast<size_t>(byteCount) + 1));
    setError(p ? noErr : memFullErr);
    return p;
}

Ptr NewPtrClear(Size byteCount) {
    if (byteCount < 0) {
        setError(paramErr);
        return nullptr;
    }
    auto* p = static_cast<Ptr>(std::calloc(static_cast<size_t>(byteCount) + 1, 1));
    setError(p ? noErr : memFullErr);
    return p;
}

void DisposePtr(Ptr p) {
    std::free(p);
    setError(noErr);
}

// Reading the error does not clear it.
OSErr MemError(void) {
    return memLastError;
}

long CarbonStandInLiveHandleCount(void) {
    return liveHandles.load(std::memory_order_relaxed);
}

} // extern "C"
