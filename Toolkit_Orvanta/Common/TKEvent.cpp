/*
 * Turns the function layer's plain C callbacks into virtual calls on a TKEvent. Each Set or Wait
 * packs the object and the caller's pointer into a HookContext and hands it over with the static
 * functions below, which unpack it and call the matching DoDo hook. A derived class changes the
 * behaviour by overriding those hooks.
 */
#include "Toolkit_Orvanta/Common/TKEvent.h"

#include <cerrno>

#include "Toolkit_Orvanta/Common/tk_internal.h"

namespace {

// The function layer's hooks carry the event and the caller's value through one context.
struct HookContext {
    TKEvent* event;
    void* p;
};

int before(void* c) {
    auto* h = static_cast<HookContext*>(c);
    return h->event->DoDoBefore(h->p);
}
int haveToWait(void* c, int round) {
    auto* h = static_cast<HookContext*>(c);
    return h->event->DoHaveToWait(h->p, round);
}
int action(void* c, int phase) {
    auto* h = static_cast<HookContext*>(c);
    return h->event->DoDoAction(h->p, phase);
}

}  // namespace

TKEvent::TKEvent() {
    if (tk_event_create(&rec_) != 0) {
        tk_detail::fail("TKEvent::TKEvent() tk_event_create()");
    }
}

TKEvent::TKEvent(const TKEvent&) { tk_detail::fail("TKEvent::TKEvent(const TKEvent&) is not allowed!"); }

TKEvent& TKEvent::operator=(const TKEvent&) {
    tk_detail::fail("TKEvent & TKEvent::operator =(const TKEvent&) is not allowed!");
}

TKEvent::~TKEvent() noexcept(false) {
    if (tk_event_destroy(&rec_) != 0) {
        tk_detail::fail("TKEvent::~TKEvent() tk_event_destroy()");
    }
}

// The forms without a pointer go through the virtual ones with a pointer, so overriding the latter
// covers both.
int TKEvent::Set() { return Set(nullptr); }
int TKEvent::SetAll() { return SetAll(nullptr); }
int TKEvent::Wait() { return Wait(nullptr); }
int TKEvent::Wait(unsigned long ms) { return Wait(nullptr, ms); }

int TKEvent::Set(void* p) {
    // The context lives on this stack frame and is valid only until the call returns, so a hook
    // must not keep its address.
    HookContext c{this, p};
    return tk_event_set(&rec_, before, &c);
}

int TKEvent::SetAll(void* p) {
    HookContext c{this, p};
    return tk_event_set_all(&rec_, before, &c);
}

int TKEvent::Wait(void* p) {
    HookContext c{this, p};
    return tk_event_wait(&rec_, haveToWait, action, &c);
}

int TKEvent::Wait(void* p, unsigned long ms) {
    HookContext c{this, p};
    return tk_event_wait_timeout(&rec_, haveToWait, action, &c, ms);
}

int TKEvent::DoDoBefore(void*) { return 0; }
// Round 0 asks for a wait and every later round ends it, so one wake-up is enough. A derived class
// that waits for a condition of its own has to test it here in each round.
int TKEvent::DoHaveToWait(void*, int round) { return round == 0 ? 1 : 0; }

// Overriding this replaces the dispatch, and the three hooks below then run only if the override
// calls them.
int TKEvent::DoDoAction(void* p, int phase) {
    switch (phase) {
        case 0:
            return DoDoRegister(p);
        case 1:
            return DoDoUnregister(p);
        case 2:
            return DoDoAfter(p);
        default:
            return EINVAL;
    }
}

int TKEvent::DoDoRegister(void*) { return 0; }
int TKEvent::DoDoUnregister(void*) { return 0; }
int TKEvent::DoDoAfter(void*) { return 0; }
