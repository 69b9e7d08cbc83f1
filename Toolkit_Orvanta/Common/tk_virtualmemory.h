#pragma once
// Function layer of page-granular, page-locked memory. Results: 0 success; 1 for a null or empty
// record or a lock state that does not fit; 2 when the page size is 0; else the system's error.

struct tk_virtualmemory_rec {
    void* address;
    unsigned long length;  // a whole number of pages
    int locked;
};

// Obtains `size` bytes rounded up to whole pages of zero-filled, page-aligned, readable and writable
// memory. 1 for a null record or size 0.
int tk_virtualmemory_create(tk_virtualmemory_rec* rec, unsigned long size);
int tk_virtualmemory_destroy(tk_virtualmemory_rec* rec);
int tk_virtualmemory_lock(tk_virtualmemory_rec* rec);
int tk_virtualmemory_unlock(tk_virtualmemory_rec* rec);
int tk_virtualmemory_get_buffer(tk_virtualmemory_rec* rec, void** out);
int tk_virtualmemory_get_size(tk_virtualmemory_rec* rec, unsigned long* out);
int tk_virtualmemory_get_lock_state(tk_virtualmemory_rec* rec, int* out);
