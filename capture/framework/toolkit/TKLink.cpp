/*
 * Keeps a graph of links in step from both ends: an input slot here is matched by an output slot
 * in the other link, and the lock count of an input records that somebody uses it. Outputs are not
 * counted. Each link guards its slots with one section and its flags and count with another.
 * Neighbours are called only after the own section is left, on a copied list, so no link waits for
 * another while holding its own. Changes and signals recurse through neighbours without marking
 * visited links, so the graph must have no cycles.
 */
#include "capture/framework/toolkit/TKLink.h"

#include <atomic>

namespace {
// Atomic because the callback may be replaced on one thread while another is printing.
std::atomic<TKLinkDiagnosticProc> gDiagnostic{nullptr};
}  // namespace

void TKLinkSetDiagnosticCallback(TKLinkDiagnosticProc proc) { gDiagnostic.store(proc); }

// ---------------------------------------------------------------------------------------- TKObject

void TKObject::LockSelf() const {
    TKCriticalSectionAutoBlock block(objectSection_);
    // A count of -1 is sticky here: taking another lock leaves it alone.
    if (lockCount_ != -1) {
        ++lockCount_;
    }
}

void TKObject::UnlockSelf() const {
    TKCriticalSectionAutoBlock block(objectSection_);
    if (lockCount_ != 0) {
        --lockCount_;
    }
}

// An object with the destroy flag goes when its count reaches 0 or was 0 already: after one
// LockSelf, one Release takes 1 to 0 and deletes it. Without the flag only the count changes. The
// caller must not touch the object afterwards.
void TKObject::Release() {
    bool destroy = false;
    {
        TKCriticalSectionAutoBlock block(objectSection_);
        if (lockCount_ != 0) {
            --lockCount_;
        }
        // Decided under the section but carried out after it, because the section is a member and
        // must be left before the object that contains it is deleted.
        destroy = (flags_ & kDestroyWhenReleased) && lockCount_ == 0;
    }
    if (destroy) {
        delete this;
    }
}

int TKObject::GetLockCount() const {
    TKCriticalSectionAutoBlock block(objectSection_);
    return lockCount_;
}

uint32_t TKObject::GetFlags() const {
    TKCriticalSectionAutoBlock block(objectSection_);
    return flags_;
}

void TKObject::SetFlags(uint32_t bits) {
    TKCriticalSectionAutoBlock block(objectSection_);
    flags_ |= bits;
}

void TKObject::ClearFlags(uint32_t bits) {
    TKCriticalSectionAutoBlock block(objectSection_);
    flags_ &= ~bits;
}

// ---------------------------------------------------------------------------------------- TKLink

TKLink::TKLink(unsigned long inputs, bool destroyWhenReleased)
    : TKObject(destroyWhenReleased ? kDestroyWhenReleased : 0), inputs_(inputs), slots_(inputs + 4, nullptr) {}

TKLink::~TKLink() {
    // Both lists are copied before the slots are cleared, since they are the only record of whom
    // to tell.
    const std::vector<TKLink*> inputs = Inputs();
    const std::vector<TKLink*> outputs = Outputs();
    {
        TKCriticalSectionAutoBlock block(slotsSection_);
        std::fill(slots_.begin(), slots_.end(), nullptr);
    }
    for (TKLink* input : inputs) {
        // Detach comes before Release, because Release may delete the input. An input held in two
        // slots appears twice in the list and is released twice, matching its two locks.
        input->Detach(this);
        input->Release();
    }
    for (TKLink* output : outputs) {
        // Outputs hold a pointer to this link in their input slots; it is emptied here so that
        // none is left dangling. They are not released, as no count was taken on them.
        output->Detach(this);
    }
}

std::vector<TKLink*> TKLink::Inputs() const {
    TKCriticalSectionAutoBlock block(slotsSection_);
    std::vector<TKLink*> out;
    for (unsigned long i = 0; i < inputs_; ++i) {
        if (slots_[i]) {
            out.push_back(slots_[i]);
        }
    }
    return out;
}

std::vector<TKLink*> TKLink::Outputs() const {
    TKCriticalSectionAutoBlock block(slotsSection_);
    std::vector<TKLink*> out;
    for (size_t i = inputs_; i < slots_.size(); ++i) {
        if (slots_[i]) {
            out.push_back(slots_[i]);
        }
    }
    return out;
}

unsigned long TKLink::GetOutputCapacity() const {
    TKCriticalSectionAutoBlock block(slotsSection_);
    return capacity_;
}

TKLink* TKLink::GetInput(unsigned long index) const {
    TKCriticalSectionAutoBlock block(slotsSection_);
    return index < inputs_ ? slots_[index] : nullptr;
}

TKLink* TKLink::GetOutput(unsigned long index) const {
    TKCriticalSectionAutoBlock block(slotsSection_);
    return index < capacity_ ? slots_[inputs_ + index] : nullptr;
}

void TKLink::Detach(TKLink* link) {
    if (!link) {
        return;
    }
    TKCriticalSectionAutoBlock block(slotsSection_);
    for (TKLink*& slot : slots_) {
        if (slot == link) {
            slot = nullptr;
        }
    }
    unsigned long empty = 0;
    for (size_t i = inputs_; i < slots_.size(); ++i) {
        empty += slots_[i] == nullptr;
    }
    // With capacity 8, five empty slots exceed 4, so the three remaining outputs are packed into 4
    // slots; with four empty nothing shrinks. Fewer than half the slots are filled at this point,
    // so the resize below cannot cut off a link. Packing moves outputs to other indexes.
    if (capacity_ > 4 && empty > capacity_ / 2) {
        const unsigned long capacity = capacity_ / 2;
        std::vector<TKLink*> rebuilt(slots_.begin(), slots_.begin() + static_cast<std::ptrdiff_t>(inputs_));
        for (size_t i = inputs_; i < slots_.size(); ++i) {
            if (slots_[i]) {
                rebuilt.push_back(slots_[i]);
            }
        }
        rebuilt.resize(inputs_ + capacity, nullptr);
        slots_.swap(rebuilt);
        capacity_ = capacity;
    }
}

void TKLink::AddOutput(TKLink* output) {
    TKCriticalSectionAutoBlock block(slotsSection_);
    for (size_t i = inputs_; i < slots_.size(); ++i) {
        if (!slots_[i]) {
            slots_[i] = output;
            return;
        }
    }
    // Full: double the output capacity, the new slots after the old ones.
    slots_.resize(inputs_ + capacity_ * 2, nullptr);
    // capacity_ still has its old value here, so this is the first new slot: with 4 full outputs
    // the fifth goes to output slot 4, and the capacity then becomes 8.
    slots_[inputs_ + capacity_] = output;
    capacity_ *= 2;
}

bool TKLink::SetInput(unsigned long index, TKLink* input) {
    if (index >= inputs_ || !input || input == this) {
        return false;
    }
    TKLink* old = nullptr;
    {
        TKCriticalSectionAutoBlock block(slotsSection_);
        old = slots_[index];
        slots_[index] = input;
    }
    // Runs after the own section is left, because these calls take the sections of the other
    // links.
    input->LockSelf();
    input->AddOutput(this);
    if (old) {
        old->Detach(this);
        old->Release();
    }
    return true;
}

void TKLink::SetAltered() {
    {
        TKCriticalSectionAutoBlock block(objectSection_);
        // While changes are deferred the walk stops here and only the mark remains. Clearing the
        // flag sends nothing by itself.
        if (flags_ & kChangesDeferred) {
            flags_ |= kChangePending;
            return;
        }
    }
    for (TKLink* output : Outputs()) {
        output->InputChanged(this);
    }
}

// Passing the change on is the default, so it reaches every link below unless one defers it or
// overrides this. A link reached along two paths is told twice.
void TKLink::InputChanged(TKLink*) { SetAltered(); }

namespace {
// The PRNT walk: this link at the current depth, then its neighbours one level deeper.
template <class Walk>
void printWalk(TKLink& link, void* data, Walk&& walk) {
    unsigned long local = 0;
    // For the print signal, data must be null or point to an unsigned long depth. Starting from
    // null, this link prints at 0, its neighbours at 1 and theirs at 2; the decrement after the
    // walk brings siblings back to the same level.
    unsigned long& depth = data ? *static_cast<unsigned long*>(data) : local;
    link.PrintDiagnosticInfo(depth);
    ++depth;
    walk(&depth);
    --depth;
}
}  // namespace

void TKLink::SignalToInput(unsigned long signal, void* data) {
    // Neighbours are called virtually, so a derived link can act on a signal or stop it; this base
    // only hands it on with data unchanged.
    const auto pass = [&](void* d) {
        for (TKLink* input : Inputs()) {
            input->SignalToInput(signal, d);
        }
    };
    if (signal == kSignalPrint) {
        printWalk(*this, data, pass);
    } else {
        pass(data);
    }
}

void TKLink::SignalToOutput(unsigned long signal, void* data) {
    const auto pass = [&](void* d) {
        for (TKLink* output : Outputs()) {
            output->SignalToOutput(signal, d);
        }
    };
    if (signal == kSignalPrint) {
        printWalk(*this, data, pass);
    } else {
        pass(data);
    }
}

void TKLink::PrintDiagnosticInfo(unsigned long level) {
    // Loaded once, so the pointer tested is the pointer called even if the callback is replaced
    // meanwhile.
    if (TKLinkDiagnosticProc proc = gDiagnostic.load()) {
        proc(this, level);
    }
}
