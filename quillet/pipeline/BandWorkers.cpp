/*
 * Splits a frame's work into horizontal bands and runs them in parallel, with the calling thread
 * doing band 0 itself. A caller first hands over the master's settings with syncParameters, then
 * calls run, which publishes the job, wakes the threads of the other bands and counts their
 * completions on a shared semaphore before it reads the results. While bands run, their interfaces
 * call relay, which adds up the progress under a lock and passes the sum to the caller's function.
 */
#include "quillet/pipeline/BandWorkers.h"

#include "Toolkit_Orvanta/Common/TKThread.h"
#include "dravolinex/interfaces/TolunInterpolationsInterface.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

namespace {

// The progress ids stay out of kSyncedBlocks, because a slot receives the pool's relay and not the
// master's own pointers.
constexpr int kProgressFn = 1002;
constexpr int kProgressCtxFn = 1004;
constexpr int kProgressContext = 1005;
constexpr unsigned long kStopMs = 5000;

// The parameter blocks a worker's interface takes over from the master, one id per block; the order is the
// order of the slot's copies.
constexpr int kSyncedBlocks[BandSlot::kBlocks] = {1,    251,  501,  1003,  1999,  2000,  3001,  4001,  5001,
                                                  6001, 7001, 8001, 11001, 12001, 13001, 14001, 16001, 17001};

} // namespace

// A worker thread: waits for its band, runs it and reports back; ended by the pool through Stop.
class BandThread : public TKThread {
public:
    BandThread(BandPool* pool, int index) : pool_(pool), index_(index) {}
    // Stopped here, while go_, quit_ and the DoThreadCancel override still exist; a virtual call
    // from the base destructor would no longer reach the override.
    ~BandThread() override { Stop(); }

    void post() { go_.Signal(); }

    void DoWork() override {
        // A semaphore keeps its count, so a post made before the thread gets here is not lost.
        go_.Wait();
        if (quit_.load(std::memory_order_acquire))
            return;
        pool_->runOne(index_);
        pool_->done_.Signal();
    }
    // The status first, so that the main loop ends once the wait returns.
    int DoThreadCancel() override {
        status_ = 3;
        // Set before the signal, so that the woken thread finds the flag and returns without
        // running a band. A thread in the middle of a band sees it only at its next wait.
        quit_.store(true, std::memory_order_release);
        go_.Signal();
        return WaitForStop(kStopMs);
    }

private:
    BandPool* pool_;
    int index_;
    TKSemaphore go_{0};
    std::atomic<bool> quit_{false};
};

int band_worker_count() {
    long n = 0;
    if (const char* text = std::getenv("ORVANTA_THREADS")) {
        char* end = nullptr;
        n = std::strtol(text, &end, 10);
        if (end == text || *end != '\0')
            n = 0;
    }
    // Text that is not wholly a number, such as "8x", has become 0 and takes the hardware value,
    // which may itself be 0 and is then clamped to 1. A setting of 200 ends as 64.
    if (n <= 0)
        n = static_cast<long>(std::thread::hardware_concurrency());
    return static_cast<int>(std::clamp<long>(n, 1, kMaxBandWorkers));
}

void band_rows(int k, int n, int height, int* y0, int* y1) {
    auto edge = [&](int i) {
        if (i >= n)
            return height;
        // For 10 rows in 4 bands the inner edges 2.5, 5 and 7.5 become 2, 4 and 6, so the bands
        // hold 2, 2, 2 and 4 rows. On very low frames a band can be empty.
        const long long row = static_cast<long long>(height) * i / n;
        return static_cast<int>(row & ~1LL);
    };
    *y0 = edge(k);
    *y1 = edge(k + 1);
}

void BandSlot::InterfaceDeleter::operator()(TolunInterpolationsInterface* p) const {
    delete p;
}

bool BandSlot::ensurePlanes(uint64_t samples) {
    const uint64_t bytes = samples * sizeof(uint16_t);
    // Where unsigned long has 32 bits, the cast below would otherwise cut a large size and
    // allocate too little.
    if (bytes == 0 || bytes > static_cast<uint64_t>(~0UL))
        return false;
    for (TKMemory& p : planes)
        if (p.Size() < bytes && p.Alloc(static_cast<unsigned long>(bytes)) != 0)
            return false;
    return true;
}

BandPool::BandPool(int workers)
    : workers_(std::clamp(workers, 1, kMaxBandWorkers)), slots_(new BandSlot[static_cast<size_t>(workers_)]),
      threads_(new std::unique_ptr<BandThread>[static_cast<size_t>(workers_)]) {
    for (int k = 0; k < workers_; ++k) {
        // All interfaces are made before the first thread starts, so the throw below leaves no
        // thread running.
        BandSlot& s = slots_[k];
        s.pool = this;
        s.index = k;
        s.bv.reset(CreateTolunInterpolationsInterface(0x3fff));
        if (!s.bv)
            throw std::bad_alloc();
        // The new interface's own values are the baseline, so the first syncParameters sends only
        // the blocks in which the master differs.
        for (int b = 0; b < BandSlot::kBlocks; ++b)
            s.bv->GetParameter(kSyncedBlocks[b], s.ints[b], s.doubles[b]);
    }
    for (int k = 1; k < workers_; ++k) {
        auto t = std::make_unique<BandThread>(this, k);
        // An entry left null tells run to do that band on the calling thread.
        if (t->Start() == 0)
            threads_[k] = std::move(t);
    }
}

BandPool::~BandPool() {
    // Members are destroyed in reverse order of declaration, so done_ and progressLock_ would go
    // before threads_; the threads are stopped here while all they use still exists.
    for (int k = 1; k < workers_; ++k)
        threads_[k].reset();
}

void BandPool::syncParameters(TolunInterpolationsInterface* master) {
    if (master == nullptr)
        return;
    int ints[40];
    double doubles[11];
    for (int b = 0; b < BandSlot::kBlocks; ++b) {
        // Cleared for each block, since entries a block does not fill would otherwise carry over
        // from the previous one and look like a change.
        std::fill(std::begin(ints), std::end(ints), 0);
        std::fill(std::begin(doubles), std::end(doubles), 0.0);
        master->GetParameter(kSyncedBlocks[b], ints, doubles);
        for (int k = 0; k < workers_; ++k) {
            BandSlot& s = slots_[k];
            if (std::memcmp(ints, s.ints[b], sizeof ints) == 0 &&
                std::memcmp(doubles, s.doubles[b], sizeof doubles) == 0)
                continue;
            std::copy(std::begin(ints), std::end(ints), s.ints[b]);
            std::copy(std::begin(doubles), std::end(doubles), s.doubles[b]);
            s.bv->SetParameter(kSyncedBlocks[b], s.ints[b], s.doubles[b]);
        }
    }
    void* fn = nullptr;
    void* ctxFn = nullptr;
    void* context = nullptr;
    master->GetParameter(kProgressFn, &fn);
    master->GetParameter(kProgressCtxFn, &ctxFn);
    master->GetParameter(kProgressContext, &context);
    callerFn_ = reinterpret_cast<PlainFn>(fn);
    callerCtxFn_ = reinterpret_cast<ContextFn>(ctxFn);
    callerContext_ = context;
    const bool relayed = fn != nullptr || ctxFn != nullptr;
    for (int k = 0; k < workers_; ++k) {
        BandSlot& s = slots_[k];
        void* wantFn = nullptr;
        void* wantCtxFn = relayed ? reinterpret_cast<void*>(&BandPool::relay) : nullptr;
        void* wantContext = relayed ? static_cast<void*>(&s) : nullptr;
        if (s.progressFn == wantFn && s.progressCtxFn == wantCtxFn && s.progressContext == wantContext)
            continue;
        // The plain function is cleared first: installing either function chooses the monitor's mode.
        s.bv->SetParameter(kProgressFn, &wantFn);
        // The context goes in before the relay, which casts it to a BandSlot as soon as it is
        // called.
        s.bv->SetParameter(kProgressContext, &wantContext);
        s.bv->SetParameter(kProgressCtxFn, &wantCtxFn);
        s.progressFn = wantFn;
        s.progressCtxFn = wantCtxFn;
        s.progressContext = wantContext;
    }
}

// A worker's report: its units join the other bands' and the caller's function sees the frame's sum, one
// report at a time. Once any band is cancelled, every band's next report cancels too.
int BandPool::relay(int count, int max, void* context) {
    auto* slot = static_cast<BandSlot*>(context);
    BandPool* pool = slot->pool;
    if (pool->cancelled_.load(std::memory_order_acquire))
        return 1;
    // The caller's function runs under this lock on the reporting band's thread, so a slow one
    // holds up the other bands' reports.
    TKCriticalSectionAutoBlock lock(pool->progressLock_);
    // A band that cancelled while this one waited for the lock.
    if (pool->cancelled_.load(std::memory_order_relaxed)) return 1;
    pool->counts_[slot->index] = count;
    pool->maxes_[slot->index] = max;
    // Bands that have not reported add 0 to both sums: with two bands of 50 units, a first report
    // of 10 shows as 10 of 50, and 20 from the other band then as 30 of 100.
    long long total = 0, totalMax = 0;
    for (int k = 0; k < pool->bands_; ++k) {
        total += pool->counts_[k];
        totalMax += pool->maxes_[k];
    }
    const int c = static_cast<int>(std::min<long long>(total, 0x7fffffff));
    const int m = static_cast<int>(std::min<long long>(totalMax, 0x7fffffff));
    int answer = 0;
    if (pool->callerCtxFn_ != nullptr)
        answer = pool->callerCtxFn_(c, m, pool->callerContext_);
    else if (pool->callerFn_ != nullptr)
        answer = pool->callerFn_(c, m);
    if (answer != 0)
        pool->cancelled_.store(true, std::memory_order_release);
    return answer;
}

void BandPool::runOne(int k) noexcept {
    // Each band writes only its own entry, so results_ needs no lock.
    results_[k] = job_->runBand(k, bands_, slots_[k]);
}

int BandPool::run(BandJob& job, int n) {
    n = std::clamp(n, 1, workers_);
    // Job, band count, cancel flag and counters are in place before the first post, because a
    // worker may read them at once.
    job_ = &job;
    bands_ = n;
    cancelled_.store(false, std::memory_order_relaxed);
    {
        TKCriticalSectionAutoBlock lock(progressLock_);
        std::fill(counts_, counts_ + n, 0);
        std::fill(maxes_, maxes_ + n, 0);
    }
    int posted = 0;
    for (int k = 1; k < n; ++k)
        if (threads_[k]) {
            threads_[k]->post();
            ++posted;
        }
    runOne(0);
    for (int k = 1; k < n; ++k)
        if (!threads_[k])
            runOne(k);
    // The job must stay alive until the last completion arrives, in whatever order the bands
    // finish.
    for (int i = 0; i < posted; ++i)
        done_.Wait();
    job_ = nullptr;
    for (int k = 0; k < n; ++k)
        if (results_[k] != 0)
            return results_[k];
    return 0;
}
