/*
 * Exercises Carbon events end to end: the parameters an event carries, the order in which handlers
 * see it, and the queue that holds posted events until a loop dispatches them. Handlers are plain
 * functions that reach their test through the user data pointer; they write down what they saw,
 * and the test compares that record once the send or the loop returns. The user data lives on the
 * test's stack, so a handler has to be removed, or its target disposed of, before the test ends.
 */
#include "RuntimeFixture.h"
#include "platform/carbon/CarbonEvents.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr OSType kTestClass = fourCharCode("TEST");
constexpr EventParamName kParamA = fourCharCode("parA");

using Events = Runtime;

// The caller owns the result and must release it once, even after posting it. A failed create is
// reported with EXPECT, so the test carries on with whatever e then holds.
EventRef makeEvent(UInt32 kind, OSType cls = kTestClass) {
    EventRef e = nullptr;
    EXPECT_EQ(CreateEvent(nullptr, cls, kind, 0, kEventAttributeNone, &e), noErr);
    return e;
}

TEST_F(Events, TypedParameters) {
    const EventTime before = GetCurrentEventTime();
    EventRef e = makeEvent(7);
    EXPECT_EQ(GetEventClass(e), kTestClass);
    EXPECT_EQ(GetEventKind(e), 7u);
    EXPECT_GE(GetEventTime(e), before); // when 0: now
    EXPECT_LE(GetEventTime(e), GetCurrentEventTime());
    const SInt32 v = -42;
    ASSERT_EQ(SetEventParameter(e, kParamA, typeSInt32, sizeof v, &v), noErr);

    struct Case {
        const char* what;
        EventParamName name;
        EventParamType desired;
        ByteCount buffer;
        OSStatus status;
        EventParamType actualType;
        ByteCount actualSize;
        SInt32 value; // what lands in the buffer (preset to 0x7f7f7f7f)
    };
    const SInt32 untouched = 0x7f7f7f7f;
    const Case cases[] = {
        {"same type", kParamA, typeSInt32, 4, noErr, typeSInt32, 4, -42},
        {"wild card", kParamA, typeWildCard, 4, noErr, typeSInt32, 4, -42},
        {"other type", kParamA, typeFloat, 4, errAECoercionFail, 0, 0, untouched},
        {"missing", fourCharCode("none"), typeSInt32, 4, eventParameterNotFoundErr, 0, 0, untouched},
        {"short buffer", kParamA, typeSInt32, 2, noErr, typeSInt32, 4, 0},
    };
    for (const Case& c : cases) {
        SInt32 out = untouched;
        // Failing rows expect type and size still 0 and the buffer still at its pattern, so a
        // failed get must not leave half an answer.
        EventParamType type = 0;
        ByteCount size = 0;
        EXPECT_EQ(GetEventParameter(e, c.name, c.desired, &type, c.buffer, &size, &out), c.status) << c.what;
        EXPECT_EQ(type, c.actualType) << c.what;
        EXPECT_EQ(size, c.actualSize) << c.what;
        // A 2-byte buffer is no error: the first 2 bytes are copied and the full size of 4 is
        // reported. On a little-endian machine -42 is stored as D6 FF FF FF, so out becomes
        // 0x7f7fffd6. Using memcpy makes the expected value right for either byte order; the row's
        // own value isn't used.
        if (std::string(c.what) == "short buffer") {
            SInt32 expect = untouched;
            std::memcpy(&expect, &v, 2);
            EXPECT_EQ(out, expect) << c.what;
        } else {
            EXPECT_EQ(out, c.value) << c.what;
        }
    }
    EXPECT_EQ(SetEventParameter(e, kParamA, typeSInt32, 4, nullptr), paramErr);
    EXPECT_EQ(RemoveEventParameter(e, kParamA), noErr);
    EXPECT_EQ(GetEventParameter(e, kParamA, typeSInt32, nullptr, 4, nullptr, nullptr), eventParameterNotFoundErr);

    // A CF reference is held by the event, also by its copy, and let go with the last of them.
    CFStringRef s = CFStringCreateWithCString(nullptr, "held", kCFStringEncodingUTF8);
    ASSERT_EQ(SetEventParameter(e, kEventParamDirectObject, typeCFStringRef, sizeof s, &s), noErr);
    EventRef copy = CopyEvent(e);
    // The test's reference and the first event must both go before the read. Released later, they
    // would keep the string alive and hide a copy that failed to retain it.
    CFRelease(s);
    ReleaseEvent(e);
    CFStringRef back = nullptr;
    ASSERT_EQ(GetEventParameter(copy, kEventParamDirectObject, typeCFStringRef, nullptr, sizeof back, nullptr, &back),
              noErr);
    EXPECT_EQ(CFStringGetLength(back), 4);
    EXPECT_EQ(GetEventKind(copy), 7u);
    // RetainEvent hands back its argument: one reference from the copy and one from here, balanced
    // by the two releases below.
    EXPECT_EQ(GetEventRetainCount(RetainEvent(copy)), 2u);
    ReleaseEvent(copy);
    ReleaseEvent(copy);
}

// ---- Handler chains: view -> window -> application ----

struct Chain {
    std::map<std::string, char> answer; // p: pass on, h: handled, x: -128, c: call next then handled,
                                        // n: call next then pass on
    std::vector<std::string> trace;
};
// User data for one installed handler: the name it traces and the chain it shares with the others.
// The handler follows this pointer on every call, so the object must outlive it.
struct Named {
    const char* name;
    Chain* chain;
};

// Traces its name, then acts on the letter stored for it; a name without an entry passes the event
// on. With c or n the rest of the chain runs inside this call, and the nested result is traced
// after "<". So "<0" shows that a later handler took the event, and "<-9874" that none did.
OSStatus recordingHandler(EventHandlerCallRef call, EventRef event, void* data) {
    auto* n = static_cast<Named*>(data);
    n->chain->trace.push_back(n->name);
    const auto it = n->chain->answer.find(n->name);
    switch (it == n->chain->answer.end() ? 'p' : it->second) {
    case 'h':
        return noErr;
    case 'x':
        return userCanceledErr;
    case 'c':
    case 'n': {
        const OSStatus r = CallNextEventHandler(call, event);
        n->chain->trace.push_back("<" + std::to_string(r));
        return it->second == 'c' ? OSStatus(noErr) : OSStatus(eventNotHandledErr);
    }
    default:
        return eventNotHandledErr;
    }
}

TEST_F(Events, HandlerOrder) {
    Chain chain;
    Named vs{"Vs", &chain}, ws{"Ws", &chain}, v1{"V1", &chain}, v2{"V2", &chain}, w1{"W1", &chain}, a1{"A1", &chain};
    // The first argument is the parent, which links view to window to application. The handler
    // given here runs after those installed on the target, so Ws follows W1 and Vs follows V1.
    EventTargetRef window = CarbonStandInCreateEventTarget(GetApplicationEventTarget(), recordingHandler, &ws);
    EventTargetRef view = CarbonStandInCreateEventTarget(window, recordingHandler, &vs);
    const EventTypeSpec both[] = {{kTestClass, 1}, {kTestClass, 2}};
    const EventTypeSpec first[] = {{kTestClass, 1}};
    EventHandlerRef hv1, hv2, hw1, ha1;
    ASSERT_EQ(InstallEventHandler(view, NewEventHandlerUPP(recordingHandler), 2, both, &v1, &hv1), noErr);
    ASSERT_EQ(InstallEventHandler(view, recordingHandler, 2, both, &v2, &hv2), noErr); // newer: first
    ASSERT_EQ(InstallEventHandler(window, recordingHandler, 1, first, &w1, &hw1), noErr);
    ASSERT_EQ(InstallApplicationEventHandler(recordingHandler, 2, both, &a1, &ha1), noErr);

    struct Case {
        const char* what;
        char target; // v: view, w: window
        UInt32 kind;
        std::map<std::string, char> answer;
        const char* trace;
        OSStatus result;
    };
    // Take the row with V1 set to n: V2 passes, then V1 calls next, which runs Vs, W1, Ws and A1.
    // None takes it, so -9874 is traced. V1 then returns not handled, and the dispatch must not
    // run those four again.
    const Case cases[] = {
        {"nobody takes it", 'v', 1, {}, "V2 V1 Vs W1 Ws A1", eventNotHandledErr},
        {"older view handler", 'v', 1, {{"V1", 'h'}}, "V2 V1", noErr},
        {"window's standard handler", 'v', 1, {{"Ws", 'h'}}, "V2 V1 Vs W1 Ws", noErr},
        {"an error ends it", 'v', 1, {{"Vs", 'x'}}, "V2 V1 Vs", userCanceledErr},
        {"call next, rest passes", 'v', 1, {{"V2", 'c'}}, "V2 V1 Vs W1 Ws A1 <-9874", noErr},
        {"call next, window takes it", 'v', 1, {{"V2", 'c'}, {"W1", 'h'}}, "V2 V1 Vs W1 <0", noErr},
        {"call next then pass: not twice", 'v', 1, {{"V1", 'n'}}, "V2 V1 Vs W1 Ws A1 <-9874", eventNotHandledErr},
        {"kind the window handler skips", 'v', 2, {}, "V2 V1 Vs Ws A1", eventNotHandledErr},
        {"sent to the window", 'w', 1, {{"A1", 'h'}}, "W1 Ws A1", noErr},
    };
    for (const Case& c : cases) {
        chain.answer = c.answer;
        chain.trace.clear();
        EventRef e = makeEvent(c.kind);
        EXPECT_EQ(SendEventToEventTarget(e, c.target == 'v' ? view : window), c.result) << c.what;
        std::string trace;
        for (const auto& t : chain.trace)
            trace += (trace.empty() ? "" : " ") + t;
        EXPECT_EQ(trace, c.trace) << c.what;
        ReleaseEvent(e);
    }

    // A removed handler is gone; once the window goes, the view passes straight to nobody.
    EXPECT_EQ(RemoveEventHandler(hv2), noErr);
    EXPECT_EQ(RemoveEventHandler(hv2), paramErr);
    chain.answer.clear();
    chain.trace.clear();
    EventRef e = makeEvent(1);
    SendEventToEventTarget(e, view);
    EXPECT_EQ(chain.trace, (std::vector<std::string>{"V1", "Vs", "W1", "Ws", "A1"}));
    CarbonStandInDisposeEventTarget(window);
    EXPECT_EQ(RemoveEventHandler(hw1), paramErr); // went with its target
    chain.trace.clear();
    SendEventToEventTarget(e, view);
    EXPECT_EQ(chain.trace, (std::vector<std::string>{"V1", "Vs"}));
    ReleaseEvent(e);
    // This takes V1 along with the view, so just the application's handler is left to remove by
    // hand.
    CarbonStandInDisposeEventTarget(view);
    EXPECT_EQ(RemoveEventHandler(ha1), noErr);
}

struct Remover {
    EventHandlerRef victim = nullptr;
    int calls = 0;
};

// Removes the victim once and then forgets it, so a later call can't use a dead reference. Passing
// the event on lets the dispatch reach the next handler, if one is left.
OSStatus removesOther(EventHandlerCallRef, EventRef, void* data) {
    auto* r = static_cast<Remover*>(data);
    ++r->calls;
    if (r->victim)
        RemoveEventHandler(r->victim);
    r->victim = nullptr;
    return eventNotHandledErr;
}

TEST_F(Events, HandlerRemovedDuringTheDispatchIsNotCalled) {
    EventTargetRef t = CarbonStandInCreateEventTarget(nullptr, nullptr, nullptr);
    const EventTypeSpec spec[] = {{kTestClass, 1}};
    Remover older, newer;
    EventHandlerRef hOld, hNew;
    InstallEventHandler(t, removesOther, 1, spec, &older, &hOld);
    InstallEventHandler(t, removesOther, 1, spec, &newer, &hNew);
    // The newer handler runs first and removes the older one, which is still waiting its turn. A
    // dispatch that walked a list copied at the start, without checking it again, would raise
    // older.calls to 1.
    newer.victim = hOld;
    EventRef e = makeEvent(1);
    EXPECT_EQ(SendEventToEventTarget(e, t), eventNotHandledErr);
    EXPECT_EQ(newer.calls, 1);
    EXPECT_EQ(older.calls, 0);
    ReleaseEvent(e);
    CarbonStandInDisposeEventTarget(t);
}

// ---- The main queue ----

Boolean kindIs(EventRef e, void* kind) {
    return GetEventKind(e) == *static_cast<UInt32*>(kind);
}

// What recordKind has received, and after how many events it quits the loop; a quitAfter of 0
// never quits.
struct Seen {
    std::vector<UInt32> kinds;
    std::vector<std::pair<int, int>> posted; // (thread, sequence)
    size_t quitAfter = 0;
};

OSStatus recordKind(EventHandlerCallRef, EventRef e, void* data) {
    auto* s = static_cast<Seen*>(data);
    s->kinds.push_back(GetEventKind(e));
    SInt32 word[2] = {-1, -1};
    // The threads below store two integers under one 8-byte type, and the wild card fetches those
    // bytes whatever their type. Events without the parameter add nothing to posted.
    if (GetEventParameter(e, kParamA, typeWildCard, nullptr, sizeof word, nullptr, word) == noErr)
        s->posted.emplace_back(word[0], word[1]);
    if (s->quitAfter && s->kinds.size() == s->quitAfter)
        QuitApplicationEventLoop();
    return noErr;
}

TEST_F(Events, QueueServesPrioritiesFindsAndFlushes) {
    EventQueueRef q = GetMainEventQueue();
    EXPECT_EQ(GetCurrentEventQueue(), q);
    const struct {
        UInt32 kind;
        EventPriority priority;
    } posts[] = {{1, kEventPriorityStandard}, {2, kEventPriorityLow},      {3, kEventPriorityHigh},
                 {4, kEventPriorityStandard}, {5, kEventPriorityStandard}, {6, kEventPriorityHigh}};
    std::vector<EventRef> events;
    for (const auto& p : posts) {
        events.push_back(makeEvent(p.kind));
        ASSERT_EQ(PostEventToQueue(q, events.back(), p.priority), noErr);
    }
    // The refused post changes nothing: the count stays at 6 and event 1 keeps its standard
    // priority.
    EXPECT_EQ(PostEventToQueue(q, events[0], kEventPriorityHigh), eventAlreadyPostedErr);
    EXPECT_EQ(GetNumEventsInQueue(q), 6u);
    UInt32 four = 4, seven = 7;
    EXPECT_EQ(FindSpecificEventInQueue(q, NewEventComparatorUPP(kindIs), &four), events[3]);
    EXPECT_EQ(FindSpecificEventInQueue(q, kindIs, &seven), nullptr);
    // Kind 4 is the sole match. Kind 9 was never posted, and the mouse entry shares the number 5
    // but not the class, so event 5 must survive for the removal below to succeed.
    const EventTypeSpec flush[] = {{kTestClass, 4}, {kTestClass, 9}, {kEventClassMouse, 5}};
    EXPECT_EQ(FlushEventsMatchingListFromQueue(q, 3, flush), noErr);
    EXPECT_FALSE(IsEventInQueue(q, events[3]));
    EXPECT_EQ(RemoveEventFromQueue(q, events[4]), noErr);
    EXPECT_EQ(RemoveEventFromQueue(q, events[4]), eventNotInQueueErr);
    for (EventRef e : events)
        ReleaseEvent(e); // the queue holds its own references

    Seen seen;
    // Events 1, 2, 3 and 6 are left. High priority goes first in posting order (3, 6), then
    // standard (1), then low (2), and the fourth ends the loop.
    seen.quitAfter = 4;
    const EventTypeSpec all[] = {{kTestClass, 1}, {kTestClass, 2}, {kTestClass, 3}, {kTestClass, 6}};
    EventHandlerRef h;
    InstallApplicationEventHandler(recordKind, 4, all, &seen, &h);
    RunApplicationEventLoop();
    EXPECT_EQ(seen.kinds, (std::vector<UInt32>{3, 6, 1, 2}));
    RemoveEventHandler(h);
}

TEST_F(Events, PostingFromFourThreadsLosesNothingAndKeepsEachThreadsOrder) {
    constexpr int kThreads = 4, kEach = 250;
    Seen seen;
    // The loop ends on event 1000 (4 times 250), so a lost event shows up as a test that hangs.
    seen.quitAfter = kThreads * kEach;
    const EventTypeSpec spec[] = {{kTestClass, 1}};
    EventHandlerRef h;
    InstallApplicationEventHandler(recordKind, 1, spec, &seen, &h);
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
        posters.emplace_back([t] {
            for (int i = 0; i < kEach; ++i) {
                EventRef e = makeEvent(1);
                const SInt32 word[2] = {t, i};
                SetEventParameter(e, kParamA, typeSInt64, sizeof word, word);
                PostEventToQueue(GetMainEventQueue(), e, kEventPriorityStandard);
                ReleaseEvent(e);
            }
        });
    }
    // Dispatch starts while the threads may still be posting. They never touch seen, which is
    // filled by the handler from inside this loop.
    RunApplicationEventLoop();
    for (auto& p : posters)
        p.join();
    ASSERT_EQ(seen.posted.size(), size_t(kThreads * kEach));
    // Threads may interleave freely, but within one the sequence must run 0, 1, 2 and so on.
    // Taking next from seq + 1 reports a gap once, not again for each later event.
    int next[kThreads] = {};
    for (const auto& [thread, seq] : seen.posted) {
        ASSERT_TRUE(thread >= 0 && thread < kThreads);
        EXPECT_EQ(seq, next[thread]) << "thread " << thread;
        next[thread] = seq + 1;
    }
    RemoveEventHandler(h);
}

TEST_F(Events, QueuedEventGoesToItsPostTarget) {
    Chain chain;
    Named ws{"Ws", &chain};
    chain.answer["Ws"] = 'h';
    EventTargetRef window = CarbonStandInCreateEventTarget(GetApplicationEventTarget(), recordingHandler, &ws);
    EventRef e = makeEvent(1);
    // The event carries its own destination, so dispatch from the queue starts at the window's
    // handler.
    SetEventParameter(e, kEventParamPostTarget, typeEventTargetRef, sizeof window, &window);
    PostEventToQueue(GetMainEventQueue(), e, kEventPriorityStandard);
    ReleaseEvent(e);
    EventRecord er;
    // Even with a wait of 0 the queued event is dispatched. The window's handler takes it, so the
    // caller is told there was nothing and gets a null event.
    EXPECT_FALSE(WaitNextEvent(everyEvent, &er, 0, nullptr));
    EXPECT_EQ(er.what, nullEvent);
    EXPECT_EQ(chain.trace, (std::vector<std::string>{"Ws"}));
    CarbonStandInDisposeEventTarget(window);
}

TEST_F(Events, QuitCommandEndsTheApplicationLoop) {
    // No handler is installed here, so if the command were ignored the loop below would not
    // return.
    EventRef e = makeEvent(kEventCommandProcess, kEventClassCommand);
    HICommand cmd{};
    cmd.commandID = kHICommandQuit;
    SetEventParameter(e, kEventParamDirectObject, typeHICommand, sizeof cmd, &cmd);
    PostEventToQueue(GetMainEventQueue(), e, kEventPriorityStandard);
    ReleaseEvent(e);
    RunApplicationEventLoop(); // returns through the application's standard handler
}

} // namespace
