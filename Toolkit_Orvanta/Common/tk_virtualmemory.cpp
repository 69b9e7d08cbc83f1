/*
 * Wraps one anonymous private mapping per record: create rounds the size up to whole pages and
 * maps them, lock and unlock pin and release them in RAM, and destroy unmaps. The record's address
 * and lock flag carry the state that decides which calls are accepted. Create overwrites the
 * record without releasing a mapping it may hold, so destroy must come first.
 */
#include "Toolkit_Orvanta/Common/tk_virtualmemory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

int tk_virtualmemory_create(tk_virtualmemory_rec* rec, unsigned long size) {
    if (!rec || size == 0) {
        return 1;
    }
    rec->locked = 0;
    rec->address = nullptr;
    rec->length = 0;
    const long page = sysconf(_SC_PAGESIZE);
    if (page <= 0) {
        return 2;
    }
    const unsigned long pageSize = static_cast<unsigned long>(page);
    // The round-up below adds pageSize - 1, which would wrap for sizes near the top of the range.
    if (size > ~0UL - (pageSize - 1)) {
        return ENOMEM;
    }
    // With 4096-byte pages, 5000 gives 9095 / 4096 = 2 pages, 8192 bytes; 4096 stays 4096.
    const unsigned long length = (size + pageSize - 1) / pageSize * pageSize;
    // Anonymous mappings are page-aligned, zero-filled, readable and writable.
    void* p = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) {
        return errno;
    }
    rec->address = p;
    rec->length = length;
    return 0;
}

int tk_virtualmemory_lock(tk_virtualmemory_rec* rec) {
    if (!rec || !rec->address || rec->locked) {
        return 1;
    }
    if (mlock(rec->address, rec->length) != 0) {
        return errno;
    }
    rec->locked = 1;
    return 0;
}

int tk_virtualmemory_unlock(tk_virtualmemory_rec* rec) {
    if (!rec || !rec->address || !rec->locked) {
        return 1;
    }
    if (munlock(rec->address, rec->length) != 0) {
        return errno;
    }
    rec->locked = 0;
    return 0;
}

int tk_virtualmemory_destroy(tk_virtualmemory_rec* rec) {
    if (!rec || !rec->address) {
        return 1;
    }
    int unlockError = 0;
    if (rec->locked && munlock(rec->address, rec->length) != 0) {
        unlockError = errno;
    }
    rec->locked = 0;
    const int r = munmap(rec->address, rec->length) == 0 ? 0 : errno;
    // When only munmap fails, the address and length stay so that destroy can be called again.
    if (r == 0 || unlockError != 0) {
        rec->address = nullptr;
        rec->length = 0;
    }
    return unlockError != 0 ? unlockError : r;
}

int tk_virtualmemory_get_buffer(tk_virtualmemory_rec* rec, void** out) {
    if (!rec || !out) {
        return 1;
    }
    *out = rec->address;
    return 0;
}

int tk_virtualmemory_get_size(tk_virtualmemory_rec* rec, unsigned long* out) {
    if (!rec || !out) {
        return 1;
    }
    *out = rec->length;
    return 0;
}

int tk_virtualmemory_get_lock_state(tk_virtualmemory_rec* rec, int* out) {
    if (!rec || !out) {
        return 1;
    }
    *out = rec->locked;
    return 0;
}
