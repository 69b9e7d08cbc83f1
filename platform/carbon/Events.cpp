/*
 * Creates and reference-counts events, stores their typed parameters, and delivers events to
 * handlers attached to targets. Targets form a tree through their parent links. Sending an event
 * gathers the interested handlers of the target and then of each ancestor, and calls them in turn
 * until one handles it; a handler can also run the rest of the chain itself. Registries of live
 * targets and installed handlers let functions check a handle before following it. Parameters have
 * a lock in each event, apart from the one that guards targets and handlers.
 */
#include "platform/carbon/EventsInternal.h"
#include "platform/simbus/simbus_time.h"

#include <algorithm>
#include <cstring>
#include <set>

// Events, targets and handler chains. A dispatch copies the chain (handlers retained) under one
// lock and runs it without any lock held, so handlers may install, remove, send and dispose freely.

namespace {

std::atomic<long> liveEvents{0};

bool isCFReference(EventParamType t) {
    switch (t) {
    case typeCFTypeRef:
    case typeCFStringRef:
    case typeCFMutableStringRef:
    case typeCFArrayRef:
    case typeCFMutableArrayRef:
    case typeCFDictionaryRef:
    case typeCFMutableDictionaryRef:
        return true;
    default:
        return false;
    }
}

// Returns the CF reference a parameter owns, or null if it has another type, a size other than one
// pointer, or a null value. Retains and releases of parameters all go through this test, so they
// stay balanced.
CFTypeRef cfReferenceIn(const OpaqueEventRef::Param& p) {
    if (!isCFReference(p.type) || p.bytes.size() != sizeof(CFTypeRef))
        return nullptr;
    CFTypeRef ref;
    std::memcpy(&ref, p.bytes.data(), sizeof ref);
    return ref;
}

} // namespace

OpaqueEventRef::OpaqueEventRef(UInt32 cls, UInt32 kind, EventTime t, EventAttributes a)
    : eventClass(cls), eventKind(kind), attributes(a), when(t) {
    liveEvents.fetch_add(1, std::memory_order_relaxed);
}

OpaqueEventRef::~OpaqueEventRef() {
    for (auto& p : params)
        if (CFTypeRef ref = cfReferenceIn(p))
            CFRelease(ref);
    liveEvents.fetch_sub(1, std::memory_order_relaxed);
}

// An installed handler. The record outlives its removal while a running chain still refers to it,
// so a handler may remove itself from within its own procedure.
struct OpaqueEventHandlerRef {
    std::atomic<long> refs{1}; // one for being installed, one per running chain
    EventTargetRef target = nullptr;
    EventHandlerUPP proc = nullptr;
    void* userData = nullptr;
    std::vector<EventTypeSpec> types;
    // Atomic because runChain reads it without the chain lock, to skip a handler removed after the
    // chain was copied.
    std::atomic<bool> removed{false};
    void release() {
        if (refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }
};

// Parent links hold no reference; disposing of a target clears them in its children.
struct OpaqueEventTargetRef {
    EventTargetRef parent = nullptr;
    EventHandlerUPP standard = nullptr;
    void* standardData = nullptr;
    std::vector<EventHandlerRef> handlers; // newest first
};

namespace {

// Guards every target's parent and handler list, each handler's types, and the registries.
std::mutex& chainMutex() {
    static std::mutex m;
    return m;
}
// Target pointers are looked up here before being followed, so an unknown one is turned away
// without being read.
std::set<EventTargetRef>& targets() {
    static std::set<EventTargetRef> s;
    return s;
}
std::set<EventHandlerRef>& installed() {
    static std::set<EventHandlerRef> s;
    return s;
}

// One entry of a copied chain. The procedure and its data are copied too, so running a step needs
// nothing from the target.
struct Step {
    EventHandlerRef handler; // retained; NULL for a standard handler
    EventHandlerUPP proc;
    void* userData;
};

bool wants(const EventHandlerRef h, UInt32 cls, UInt32 kind) {
    return std::any_of(h->types.begin(), h->types.end(),
                       [&](const EventTypeSpec& s) { return s.eventClass == cls && s.eventKind == kind; });
}

OSStatus runChain(const std::vector<Step>& chain, size_t from, EventRef event);

// Last in the application target's chain: a quit command that no handler dealt with ends the
// application loop. Other events are reported as not handled.
OSStatus appStandardHandler(EventHandlerCallRef, EventRef event, void*) {
    if (GetEventClass(event) == kEventClassCommand && GetEventKind(event) == kEventCommandProcess) {
        HICommand cmd{};
        if (GetEventParameter(event, kEventParamDirectObject, typeHICommand, nullptr, sizeof cmd, nullptr, &cmd) ==
                noErr &&
            cmd.commandID == kHICommandQuit) {
            QuitApplicationEventLoop();
            return noErr;
        }
    }
    return eventNotHandledErr;
}

} // namespace

// What a handler receives in order to continue the chain. It lives on runChain's stack, so it is
// valid only until that handler returns.
struct OpaqueEventHandlerCallRef {
    const std::vector<Step>* chain;
    size_t next;
    bool nextCalled = false;
};

namespace {

OSStatus runChain(const std::vector<Step>& chain, size_t from, EventRef event) {
    for (size_t i = from; i < chain.size(); ++i) {
        const Step& s = chain[i];
        if (s.handler && s.handler->removed.load())
            continue;
        OpaqueEventHandlerCallRef call{&chain, i + 1};
        const OSStatus r = s.proc(&call, event, s.userData);
        // If the handler has already run the rest through CallNextEventHandler, the loop stops
        // even on eventNotHandledErr; otherwise the later handlers would see the event twice. With
        // three steps, the first calling next runs the second and third, and its own result is
        // then final.
        if (r != eventNotHandledErr || call.nextCalled)
            return r;
    }
    return eventNotHandledErr;
}

} // namespace

extern "C" {

// A UPP is the procedure pointer itself here, so the New functions allocate nothing and the
// Dispose functions have nothing to free.
EventHandlerUPP NewEventHandlerUPP(EventHandlerProcPtr userRoutine) {
    return userRoutine;
}
void DisposeEventHandlerUPP(EventHandlerUPP) {}
EventLoopTimerUPP NewEventLoopTimerUPP(EventLoopTimerProcPtr userRoutine) {
    return userRoutine;
}
void DisposeEventLoopTimerUPP(EventLoopTimerUPP) {}
EventComparatorUPP NewEventComparatorUPP(EventComparatorProcPtr userRoutine) {
    return userRoutine;
}
void DisposeEventComparatorUPP(EventComparatorUPP) {}

// ---- Events ----

OSStatus CreateEvent(CFAllocatorRef, UInt32 inClassID, UInt32 kind, EventTime when, EventAttributes flags,
                     EventRef* outEvent) {
    // A time of 0 stands for the current event time.
    if (!outEvent)
        return paramErr;
    *outEvent = new OpaqueEventRef(inClassID, kind, when == 0 ? GetCurrentEventTime() : when, flags);
    return noErr;
}

EventRef CopyEvent(EventRef inOther) {
    if (!inOther)
        return nullptr;
    std::lock_guard l(inOther->mutex);
    auto* e = new OpaqueEventRef(inOther->eventClass, inOther->eventKind, inOther->when, inOther->attributes);
    e->params = inOther->params;
    // Copying the parameters copies the pointers' bytes only; the new event needs references of
    // its own, as its destructor releases them.
    for (auto& p : e->params)
        if (CFTypeRef ref = cfReferenceIn(p))
            CFRetain(ref);
    return e;
}

EventRef RetainEvent(EventRef inEvent) {
    if (inEvent)
        inEvent->refs.fetch_add(1, std::memory_order_relaxed);
    return inEvent;
}

void ReleaseEvent(EventRef inEvent) {
    // The acquire-release order makes the other threads' use of the event visible to the one that
    // deletes it.
    if (inEvent && inEvent->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete inEvent;
}

ItemCount GetEventRetainCount(EventRef inEvent) {
    return inEvent ? ItemCount(inEvent->refs.load()) : 0;
}

UInt32 GetEventClass(EventRef inEvent) {
    return inEvent ? inEvent->eventClass : 0;
}

UInt32 GetEventKind(EventRef inEvent) {
    return inEvent ? inEvent->eventKind : 0;
}

EventTime GetEventTime(EventRef inEvent) {
    if (!inEvent)
        return 0;
    std::lock_guard l(inEvent->mutex);
    return inEvent->when;
}

OSStatus SetEventTime(EventRef inEvent, EventTime inTime) {
    if (!inEvent)
        return paramErr;
    std::lock_guard l(inEvent->mutex);
    inEvent->when = inTime;
    return noErr;
}

// Event times are seconds on the simulated clock, so 1500000 microseconds become 1.5.
EventTime GetCurrentEventTime(void) {
    return double(simbus_time_now_us()) / 1e6;
}

OSStatus SetEventParameter(EventRef inEvent, EventParamName inName, EventParamType inType, ByteCount inSize,
                           const void* inPtr) {
    if (!inEvent || (inSize && !inPtr))
        return paramErr;
    // The value is copied, so the caller's buffer may go afterwards. Size 0 with a null pointer is
    // accepted and stores an empty parameter.
    OpaqueEventRef::Param p{inName, inType, {}};
    p.bytes.assign(static_cast<const uint8_t*>(inPtr), static_cast<const uint8_t*>(inPtr) + inSize);
    // The new reference is retained before the old one is released, so setting the same object
    // again cannot destroy it in between.
    if (CFTypeRef ref = cfReferenceIn(p))
        CFRetain(ref);
    CFTypeRef old = nullptr;
    {
        std::lock_guard l(inEvent->mutex);
        auto it = std::find_if(inEvent->params.begin(), inEvent->params.end(),
                               [&](const OpaqueEventRef::Param& q) { return q.name == inName; });
        // A name occurs once per event: setting it again replaces both type and value.
        if (it != inEvent->params.end()) {
            old = cfReferenceIn(*it);
            *it = std::move(p);
        } else {
            inEvent->params.push_back(std::move(p));
        }
    }
    // Done outside the lock, since dropping the last reference destroys the object.
    if (old)
        CFRelease(old);
    return noErr;
}

OSStatus GetEventParameter(EventRef inEvent, EventParamName inName, EventParamType inDesiredType,
                           EventParamType* outActualType, ByteCount inBufferSize, ByteCount* outActualSize,
                           void* outData) {
    if (!inEvent)
        return paramErr;
    std::lock_guard l(inEvent->mutex);
    auto it = std::find_if(inEvent->params.begin(), inEvent->params.end(),
                           [&](const OpaqueEventRef::Param& q) { return q.name == inName; });
    if (it == inEvent->params.end())
        return eventParameterNotFoundErr;
    // Types are not converted: the stored type must be asked for exactly, or through the wildcard.
    if (inDesiredType != typeWildCard && inDesiredType != it->type)
        return errAECoercionFail;
    if (outActualType)
        *outActualType = it->type;
    // Reports the full stored size even if the buffer is smaller. For a 16-byte value and an
    // 8-byte buffer, 8 bytes are copied, the size says 16 and the result is noErr.
    if (outActualSize)
        *outActualSize = it->bytes.size();
    // A CF reference is handed out without a retain; it is good for as long as the event keeps the
    // parameter, unless the caller retains it.
    if (outData && !it->bytes.empty())
        std::memcpy(outData, it->bytes.data(), std::min<size_t>(inBufferSize, it->bytes.size()));
    return noErr;
}

OSStatus RemoveEventParameter(EventRef inEvent, EventParamName inName) {
    if (!inEvent)
        return paramErr;
    CFTypeRef old = nullptr;
    {
        std::lock_guard l(inEvent->mutex);
        auto it = std::find_if(inEvent->params.begin(), inEvent->params.end(),
                               [&](const OpaqueEventRef::Param& q) { return q.name == inName; });
        if (it == inEvent->params.end())
            return eventParameterNotFoundErr;
        old = cfReferenceIn(*it);
        inEvent->params.erase(it);
    }
    if (old)
        CFRelease(old);
    return noErr;
}

long CarbonStandInLiveEventCount(void) {
    return liveEvents.load(std::memory_order_relaxed);
}

// ---- Targets and handlers ----

EventTargetRef CarbonStandInCreateEventTarget(EventTargetRef parent, EventHandlerUPP standardHandler,
                                              void* standardUserData) {
    auto* t = new OpaqueEventTargetRef;
    t->standard = standardHandler;
    t->standardData = standardUserData;
    std::lock_guard l(chainMutex());
    // An unknown parent is ignored, and the target starts out as a root.
    if (parent && targets().count(parent))
        t->parent = parent;
    targets().insert(t);
    return t;
}

void CarbonStandInSetEventTargetParent(EventTargetRef target, EventTargetRef parent) {
    std::lock_guard l(chainMutex());
    // Unknown targets make the call do nothing; a null parent detaches the target.
    if (!targets().count(target) || (parent && !targets().count(parent)))
        return;
    // A parent chain never loops back to the target.
    for (EventTargetRef p = parent; p; p = p->parent)
        if (p == target)
            return;
    target->parent = parent;
}

// Removes the target together with its handlers. Unregistering happens under the lock, while
// releasing and deleting come after it.
void CarbonStandInDisposeEventTarget(EventTargetRef target) {
    std::vector<EventHandlerRef> handlers;
    {
        std::lock_guard l(chainMutex());
        if (!targets().erase(target))
            return;
        // Children become roots, so no later dispatch follows a link to the deleted target.
        for (EventTargetRef t : targets())
            if (t->parent == target)
                t->parent = nullptr;
        handlers.swap(target->handlers);
        for (EventHandlerRef h : handlers) {
            installed().erase(h);
            h->target = nullptr;
            // Stops chains already copied from calling these handlers; their records last until
            // those chains release them.
            h->removed.store(true);
        }
    }
    for (EventHandlerRef h : handlers)
        h->release();
    delete target;
}

// Created on first use, without a parent, and kept for the life of the process.
EventTargetRef GetApplicationEventTarget(void) {
    static EventTargetRef const app = CarbonStandInCreateEventTarget(nullptr, appStandardHandler, nullptr);
    return app;
}

OSStatus InstallEventHandler(EventTargetRef inTarget, EventHandlerUPP inHandler, ItemCount inNumTypes,
                             const EventTypeSpec* inList, void* inUserData, EventHandlerRef* outRef) {
    if (!inHandler || (inNumTypes && !inList))
        return paramErr;
    auto* h = new OpaqueEventHandlerRef;
    h->proc = inHandler;
    h->userData = inUserData;
    // An empty list is allowed: the handler then gets nothing until AddEventTypesToHandler gives
    // it types.
    h->types.assign(inList, inList + inNumTypes);
    {
        std::lock_guard l(chainMutex());
        // Checked under the same lock as the insertion, so the target cannot be disposed of
        // between the two. The new record is still unknown to others and can be deleted directly.
        if (!targets().count(inTarget)) {
            delete h;
            return paramErr;
        }
        h->target = inTarget;
        // Goes to the front, so the handler installed last is asked first.
        inTarget->handlers.insert(inTarget->handlers.begin(), h);
        installed().insert(h);
    }
    if (outRef)
        *outRef = h;
    return noErr;
}

OSStatus RemoveEventHandler(EventHandlerRef inHandlerRef) {
    {
        std::lock_guard l(chainMutex());
        // Erasing from the registry doubles as the validity check: a second removal of the same
        // handler finds nothing and returns paramErr.
        if (!installed().erase(inHandlerRef))
            return paramErr;
        auto& list = inHandlerRef->target->handlers;
        list.erase(std::find(list.begin(), list.end(), inHandlerRef));
        inHandlerRef->target = nullptr;
        inHandlerRef->removed.store(true);
    }
    // Gives up the reference held for being installed; the record is deleted here unless a running
    // chain still holds one.
    inHandlerRef->release();
    return noErr;
}

OSStatus AddEventTypesToHandler(EventHandlerRef inHandlerRef, ItemCount inNumTypes, const EventTypeSpec* inList) {
    if (inNumTypes && !inList)
        return paramErr;
    std::lock_guard l(chainMutex());
    if (!installed().count(inHandlerRef))
        return paramErr;
    // Duplicates are kept but do no harm, as a handler is added to a chain once however many
    // entries match.
    inHandlerRef->types.insert(inHandlerRef->types.end(), inList, inList + inNumTypes);
    return noErr;
}

OSStatus RemoveEventTypesFromHandler(EventHandlerRef inHandlerRef, ItemCount inNumTypes, const EventTypeSpec* inList) {
    if (inNumTypes && !inList)
        return paramErr;
    std::lock_guard l(chainMutex());
    if (!installed().count(inHandlerRef))
        return paramErr;
    auto& types = inHandlerRef->types;
    // Removes every copy of each listed type. Chains already copied are not affected.
    for (ItemCount i = 0; i < inNumTypes; ++i)
        types.erase(std::remove_if(types.begin(), types.end(),
                                   [&](const EventTypeSpec& s) {
                                       return s.eventClass == inList[i].eventClass &&
                                              s.eventKind == inList[i].eventKind;
                                   }),
                    types.end());
    return noErr;
}

OSStatus CallNextEventHandler(EventHandlerCallRef inCallRef, EventRef inEvent) {
    if (!inCallRef || !inEvent)
        return paramErr;
    // Set before the rest runs, so that runChain will not run those steps again.
    inCallRef->nextCalled = true;
    return runChain(*inCallRef->chain, inCallRef->next, inEvent);
}

OSStatus SendEventToEventTarget(EventRef inEvent, EventTargetRef inTarget) {
    if (!inEvent)
        return paramErr;
    std::vector<Step> chain;
    {
        std::lock_guard l(chainMutex());
        if (!targets().count(inTarget))
            return paramErr;
        // For a target with handler A and then B installed, whose parent has handler P, the order
        // is B, A, the target's standard handler, P and the parent's standard handler.
        for (EventTargetRef t = inTarget; t; t = t->parent) {
            for (EventHandlerRef h : t->handlers) {
                if (!wants(h, inEvent->eventClass, inEvent->eventKind))
                    continue;
                // Taken while the lock still protects the handler; without it, a removal during
                // the dispatch could free a record the chain is about to read.
                h->refs.fetch_add(1, std::memory_order_relaxed);
                chain.push_back({h, h->proc, h->userData});
            }
            if (t->standard)
                chain.push_back({nullptr, t->standard, t->standardData});
        }
    }
    RetainEvent(inEvent); // a handler may release the caller's reference
    const OSStatus r = runChain(chain, 0, inEvent);
    ReleaseEvent(inEvent);
    // Handlers are released only after the whole chain has run, including those that were skipped
    // or not reached.
    for (const Step& s : chain)
        if (s.handler)
            s.handler->release();
    return r;
}

} // extern "C"
