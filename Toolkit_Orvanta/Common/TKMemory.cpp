/*
 * Manages one buffer that is either owned, and released through free, or borrowed through
 * setBuffer, and released by the function given with it, if there is one. Every replacement goes
 * through Free, which leaves the object empty. TKVirtualMemory keeps this logic and swaps the heap
 * for a memory region that it tries to lock.
 */
#include "Toolkit_Orvanta/Common/TKMemory.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "Toolkit_Orvanta/Common/tk_internal.h"

TKMemory::TKMemory() = default;

TKMemory::TKMemory(unsigned long size) {
    if (size == 0) {
        return;
    }
    buffer_ = TKMemory::malloc(size);
    if (!buffer_) {
        tk_detail::fail("TKMemory::TKMemory(size_t _Size) could not allocate buffer.");
    }
    size_ = size;
    owner_ = 1;
}

TKMemory::TKMemory(const TKMemory&) { tk_detail::fail("TKMemory::TKMemory(const TKMemory&) is not allowed!"); }

TKMemory& TKMemory::operator=(const TKMemory&) {
    tk_detail::fail("TKMemory & TKMemory::operator =(const TKMemory&) is not allowed!");
}

TKMemory::~TKMemory() { Free(); }

void* TKMemory::malloc(unsigned long size) {
    return size == 0 ? nullptr : new (std::nothrow) unsigned char[size];
}

void TKMemory::free(void* buffer) { delete[] static_cast<unsigned char*>(buffer); }

// An equal size keeps the buffer and its contents, even a borrowed one. Any other size drops the
// old contents first, so a failed allocation (result 1) leaves the object empty.
int TKMemory::Alloc(unsigned long size) {
    if (size == size_) {
        return 0;
    }
    Free();
    if (size == 0) {
        return 0;
    }
    void* p = malloc(size);
    if (!p) {
        return 1;
    }
    buffer_ = p;
    size_ = size;
    owner_ = 1;
    return 0;
}

// The fields are cleared before the release, so a release function that looks at this object finds
// it empty and a second Free does nothing.
void TKMemory::Free() {
    void* const buffer = buffer_;
    const int owner = owner_;
    const ReleaseFunction release = release_;
    buffer_ = nullptr;
    size_ = 0;
    owner_ = 0;
    release_ = nullptr;
    if (!buffer) {
        return;
    }
    if (owner) {
        free(buffer);
    } else if (release) {
        release(buffer);
    }
}

void TKMemory::setBuffer(void* buffer, unsigned long size, ReleaseFunction release) {
    Free();
    buffer_ = buffer;
    size_ = buffer ? size : 0;
    owner_ = 0;
    release_ = release;
}

void TKMemory::CopyFrom(const TKMemory& source) {
    if (&source == this || !source.buffer_ || source.size_ == 0) {
        return;
    }
    // Grows only when needed; a larger buffer keeps its size and the bytes beyond the copied ones.
    if (size_ < source.size_ && Alloc(source.size_) != 0) {
        return;
    }
    std::memcpy(buffer_, source.buffer_, source.size_);
}

TKMemory* TKMemory::Clone() const {
    // The copy is a plain heap TKMemory, even for a TKVirtualMemory, and the caller has to delete
    // it.
    auto* copy = new TKMemory(size_);
    if (size_ != 0) {
        std::memcpy(copy->buffer_, buffer_, size_);
    }
    return copy;
}

// ------------------------------------------------------------------------------------ virtual memory

TKVirtualMemory::~TKVirtualMemory() {
    // The base destructor would reach only the heap release.
    Free();
}

void* TKVirtualMemory::malloc(unsigned long size) {
    if (size == 0 || tk_virtualmemory_create(&region_, size) != 0) {
        return nullptr;
    }
    const int r = tk_virtualmemory_lock(&region_);
    if (r == 0) {
        return region_.address;
    }
    // A refusal for lack of memory, rights or quota still yields a usable, unlocked buffer. The
    // exchange lets just one thread print the notice, once per process.
    if (r == ENOMEM || r == EPERM || r == EAGAIN) {
        static std::atomic<bool> reported{false};
        if (!reported.exchange(true)) {
            std::fprintf(stderr,
                         "TKVirtualMemory: locking %lu bytes refused (%s); buffers stay pageable "
                         "(raise the locked-memory limit, ulimit -l)\n",
                         region_.length, std::strerror(r));
        }
        return region_.address;
    }
    tk_virtualmemory_destroy(&region_);
    return nullptr;
}

void TKVirtualMemory::free(void* buffer) {
    // There is a single region_ per object, so only its own address is released and other pointers
    // are ignored.
    if (!buffer || buffer != region_.address) {
        return;
    }
    tk_virtualmemory_destroy(&region_);
}
