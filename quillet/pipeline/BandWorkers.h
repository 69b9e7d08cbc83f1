#pragma once
// The pipeline's pool of band workers: the per-frame pixel steps run on horizontal bands of the frame, one band
// per worker. Band 0 runs on the calling thread, the others on toolkit threads started once with the pool and
// kept until it goes. Every worker owns its processing interface (the library's objects serve one thread at a
// time) and its work planes; nothing here allocates once a frame size has been seen.

#include "Toolkit_Orvanta/Common/TKCriticalSection.h"
#include "Toolkit_Orvanta/Common/TKMemory.h"
#include "Toolkit_Orvanta/Common/TKSemaphore.h"

#include <atomic>
#include <cstdint>
#include <memory>

class TolunInterpolationsInterface;
class BandPool;
class BandThread;

constexpr int kMaxBandWorkers = 64;
// A band is at least this high unless the caller asks for less (tests with small frames).
constexpr int kMinBandRows = 64;

// Workers of a new pool: ORVANTA_THREADS when it holds a positive number, else the hardware concurrency;
// 1 to kMaxBandWorkers. May be called from any thread.
int band_worker_count();

// Rows [*y0, *y1) of band k of n on a frame of `height` rows; every band but the last starts and ends on an
// even row, so that each keeps the frame's colour phase.
void band_rows(int k, int n, int height, int* y0, int* y1);

// What one worker owns: its interface, three 16-bit work planes, and the parameters last handed to it.
struct BandSlot {
    struct InterfaceDeleter {
        void operator()(TolunInterpolationsInterface* p) const;
    };
    std::unique_ptr<TolunInterpolationsInterface, InterfaceDeleter> bv;
    TKMemory planes[3];
    // Three planes of `samples` 16-bit values each, grown only; false when the memory cannot be had.
    bool ensurePlanes(uint64_t samples);
    uint16_t* plane(int k) const { return static_cast<uint16_t*>(planes[k].Buffer()); }

    // Copies of the parameter blocks as last set on bv, and the progress function pointers it holds.
    static constexpr int kBlocks = 18;
    int ints[kBlocks][40] = {};
    double doubles[kBlocks][11] = {};
    void* progressFn = nullptr;
    void* progressCtxFn = nullptr;
    void* progressContext = nullptr;

    BandPool* pool = nullptr;
    int index = 0;
};

// One step's work on the bands of a frame; runBand is called once per band, concurrently, and must not throw.
class BandJob {
public:
    virtual int runBand(int band, int bands, BandSlot& slot) noexcept = 0;

protected:
    ~BandJob() = default;
};

class BandPool {
public:
    // A pool of `workers` (1 to kMaxBandWorkers) slots with their interfaces and workers - 1 started threads.
    // Throws std::bad_alloc when an interface cannot be made; a thread that does not start leaves its slot to
    // the calling thread.
    explicit BandPool(int workers);
    ~BandPool();
    BandPool(const BandPool&) = delete;
    BandPool& operator=(const BandPool&) = delete;

    int workers() const { return workers_; }
    BandSlot& slot(int k) { return slots_[k]; }

    // Hands the master interface's parameter blocks and progress functions to every slot's interface, setting
    // only what changed since the last call; a slot installs the pool's progress relay when the master has a
    // progress function. Calling thread only, between runs.
    void syncParameters(TolunInterpolationsInterface* master);

    // Runs the job on bands 0 to n - 1 (n at most workers()) and returns the first non-zero band result in band
    // order, else 0. A cancel answered by the caller's progress function in one band ends every other band at
    // its next report. Calling thread only.
    int run(BandJob& job, int n);

private:
    friend class BandThread;
    static int relay(int count, int max, void* context);
    void runOne(int k) noexcept;

    int workers_;
    std::unique_ptr<BandSlot[]> slots_;
    std::unique_ptr<std::unique_ptr<BandThread>[]> threads_;
    TKSemaphore done_{0};
    BandJob* job_ = nullptr;
    int bands_ = 0;
    int results_[kMaxBandWorkers] = {};

    // The caller's progress function and the units each band reported, for the relay.
    using PlainFn = int (*)(int, int);
    using ContextFn = int (*)(int, int, void*);
    PlainFn callerFn_ = nullptr;
    ContextFn callerCtxFn_ = nullptr;
    void* callerContext_ = nullptr;
    TKCriticalSection progressLock_;
    int counts_[kMaxBandWorkers] = {}; // guarded by progressLock_
    int maxes_[kMaxBandWorkers] = {};  // guarded by progressLock_
    std::atomic<bool> cancelled_{false};
};
