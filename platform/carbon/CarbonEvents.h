#pragma once

// Carbon Event Manager stand-in: events with typed parameters, targets with handler chains, the
// main event queue, the application and modal loops, event-loop timers and WaitNextEvent.
//
// The main loop is the main thread's CFRunLoop (CFRunLoopGetMain): the queue is one of its sources,
// Carbon timers are CF timers in it, and remote calls (MPRemoteCall) are another source, so CF
// timers, Carbon timers, queued events and remote calls all take turns in one loop on one clock
// (simbus's). Events, handlers, queues and loops belong to the main thread except where a function
// says otherwise; posting and searching the queue work from any thread.

#include "platform/carbon/MacTypes.h"
#include "platform/corefoundation/CoreFoundation.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct OpaqueEventRef* EventRef;
typedef struct OpaqueEventTargetRef* EventTargetRef;
typedef struct OpaqueEventHandlerRef* EventHandlerRef;
typedef struct OpaqueEventHandlerCallRef* EventHandlerCallRef;
typedef struct OpaqueEventQueueRef* EventQueueRef;
typedef struct OpaqueEventLoopRef* EventLoopRef;
typedef struct OpaqueEventLoopTimerRef* EventLoopTimerRef;
// Windows and menus are defined by the window stand-in; only their references are needed here.
typedef struct OpaqueWindowPtr* WindowRef;
typedef struct OpaqueMenuRef* MenuRef;
typedef struct MacRegion** RgnHandle;

typedef UInt32 EventParamName;
typedef UInt32 EventParamType;
typedef UInt32 EventAttributes;
typedef SInt16 EventPriority;
// Seconds; the event clock counts from the start of simbus's clock.
typedef double EventTime;
typedef EventTime EventTimeout;
typedef EventTime EventTimerInterval;

#define kEventDurationSecond ((EventTime)1.0)
#define kEventDurationMillisecond ((EventTime)(kEventDurationSecond / 1000))
#define kEventDurationMicrosecond ((EventTime)(kEventDurationSecond / 1000000))
#define kEventDurationNoWait ((EventTime)0.0)
#define kEventDurationForever ((EventTime)(-1.0))

enum { kEventAttributeNone = 0, kEventAttributeUserEvent = 1 };
enum { kEventPriorityLow = 0, kEventPriorityStandard = 1, kEventPriorityHigh = 2 };

typedef struct EventTypeSpec {
    OSType eventClass;
    UInt32 eventKind;
} EventTypeSpec;

typedef struct HICommand {
    UInt32 attributes;
    UInt32 commandID;
    struct {
        MenuRef menuRef;
        UInt16 menuItemIndex;
    } menu;
} HICommand;

// Event classes (the values the toolbox compares against).
enum {
    kEventClassMouse = 0x6d6f7573,       // 'mous'
    kEventClassKeyboard = 0x6b657962,    // 'keyb'
    kEventClassTextInput = 0x74657874,   // 'text'
    kEventClassApplication = 0x6170706c, // 'appl'
    kEventClassMenu = 0x6d656e75,        // 'menu'
    kEventClassWindow = 0x77696e64,      // 'wind'
    kEventClassControl = 0x636e746c,     // 'cntl'
    kEventClassCommand = 0x636d6473,     // 'cmds'
    kEventClassHIObject = 0x68696f62,    // 'hiob'
    kEventClassTextField = 0x74786664,   // 'txfd'
    kEventClassScrollable = 0x7363726c,  // 'scrl'
    kEventClassFont = 0x666f6e74         // 'font'
};
enum { kEventCommandProcess = 1, kEventCommandUpdateStatus = 2 };
enum { kHICommandFromMenu = 1u << 0 }; // HICommand.attributes: menu and item name where it was chosen
enum { kHICommandOK = 0x6f6b2020, kHICommandCancel = 0x6e6f7421, kHICommandQuit = 0x71756974 }; // 'ok  ' 'not!' 'quit'

// Parameter names and types.
enum {
    kEventParamDirectObject = 0x2d2d2d2d, // '----'
    kEventParamPostTarget = 0x70747267,   // 'ptrg': where the main loop sends a queued event
    kEventParamEventRef = 0x65767265      // 'evre'
};
enum {
    typeWildCard = 0x2a2a2a2a,               // '****': any stored type
    typeBoolean = 0x626f6f6c,                // 'bool'
    typeChar = 0x54455854,                   // 'TEXT'
    typeUnicodeText = 0x75747874,            // 'utxt'
    typeSInt16 = 0x73686f72,                 // 'shor'
    typeUInt16 = 0x75736872,                 // 'ushr'
    typeSInt32 = 0x6c6f6e67,                 // 'long'
    typeLongInteger = 0x6c6f6e67,            // 'long'
    typeUInt32 = 0x6d61676e,                 // 'magn'
    typeSInt64 = 0x636f6d70,                 // 'comp'
    typeUInt64 = 0x75636f6d,                 // 'ucom'
    typeIEEE32BitFloatingPoint = 0x73696e67, // 'sing'
    typeFloat = 0x646f7562,                  // 'doub'
    typeIEEE64BitFloatingPoint = 0x646f7562, // 'doub'
    typeType = 0x74797065,                   // 'type'
    typeFSRef = 0x66737266,                  // 'fsrf'
    typeVoidPtr = 0x766f6964,                // 'void'
    typeQDPoint = 0x51447074,                // 'QDpt'
    typeQDRectangle = 0x71647274,            // 'qdrt'
    typeHIPoint = 0x68697074,                // 'hipt'
    typeHICommand = 0x68636d64,              // 'hcmd'
    typeEventRef = 0x65767266,               // 'evrf'
    typeEventTargetRef = 0x65747267,         // 'etrg'
    typeWindowRef = 0x77696e64,              // 'wind'
    typeControlRef = 0x6374726c,             // 'ctrl'
    typeMenuRef = 0x6d656e75,                // 'menu'
    typeCGContextRef = 0x636e7478,           // 'cntx'
    // References to CF objects: the event retains the object while it holds the parameter.
    typeCFTypeRef = 0x63667479,             // 'cfty'
    typeCFStringRef = 0x63667374,           // 'cfst'
    typeCFMutableStringRef = 0x63666d73,    // 'cfms'
    typeCFArrayRef = 0x63666172,            // 'cfar'
    typeCFMutableArrayRef = 0x63666d61,     // 'cfma'
    typeCFDictionaryRef = 0x63666463,       // 'cfdc'
    typeCFMutableDictionaryRef = 0x63666d64 // 'cfmd'
};

typedef OSStatus (*EventHandlerProcPtr)(EventHandlerCallRef inHandlerCallRef, EventRef inEvent, void* inUserData);
typedef EventHandlerProcPtr EventHandlerUPP;
typedef void (*EventLoopTimerProcPtr)(EventLoopTimerRef inTimer, void* inUserData);
typedef EventLoopTimerProcPtr EventLoopTimerUPP;
typedef Boolean (*EventComparatorProcPtr)(EventRef inEvent, void* inCompareData);
typedef EventComparatorProcPtr EventComparatorUPP;

CARBON_EXPORT EventHandlerUPP NewEventHandlerUPP(EventHandlerProcPtr userRoutine);
CARBON_EXPORT void DisposeEventHandlerUPP(EventHandlerUPP userUPP);
CARBON_EXPORT EventLoopTimerUPP NewEventLoopTimerUPP(EventLoopTimerProcPtr userRoutine);
CARBON_EXPORT void DisposeEventLoopTimerUPP(EventLoopTimerUPP userUPP);
CARBON_EXPORT EventComparatorUPP NewEventComparatorUPP(EventComparatorProcPtr userRoutine);
CARBON_EXPORT void DisposeEventComparatorUPP(EventComparatorUPP userUPP);

// ---- Events (reference counted; any thread) ----
// when 0: now. The new event has one reference.
CARBON_EXPORT OSStatus CreateEvent(CFAllocatorRef inAllocator, UInt32 inClassID, UInt32 kind, EventTime when,
                                   EventAttributes flags, EventRef* outEvent);
// A new event with the same class, kind, time and parameters.
CARBON_EXPORT EventRef CopyEvent(EventRef inOther);
CARBON_EXPORT EventRef RetainEvent(EventRef inEvent);
CARBON_EXPORT void ReleaseEvent(EventRef inEvent);
CARBON_EXPORT ItemCount GetEventRetainCount(EventRef inEvent);
CARBON_EXPORT UInt32 GetEventClass(EventRef inEvent);
CARBON_EXPORT UInt32 GetEventKind(EventRef inEvent);
CARBON_EXPORT EventTime GetEventTime(EventRef inEvent);
CARBON_EXPORT OSStatus SetEventTime(EventRef inEvent, EventTime inTime);
// Seconds on the event clock.
CARBON_EXPORT EventTime GetCurrentEventTime(void);
// Copies the bytes (a new value replaces the old); CF reference types are retained. NULL data with a
// size: paramErr.
CARBON_EXPORT OSStatus SetEventParameter(EventRef inEvent, EventParamName inName, EventParamType inType,
                                         ByteCount inSize, const void* inPtr);
// A missing parameter: eventParameterNotFoundErr; another stored type than the one asked for (except
// typeWildCard): errAECoercionFail. Copies at most inBufferSize bytes (NULL outData: none) and answers
// the stored type and the full size.
CARBON_EXPORT OSStatus GetEventParameter(EventRef inEvent, EventParamName inName, EventParamType inDesiredType,
                                         EventParamType* outActualType, ByteCount inBufferSize,
                                         ByteCount* outActualSize, void* outData);
CARBON_EXPORT OSStatus RemoveEventParameter(EventRef inEvent, EventParamName inName);

// ---- Targets and handlers ----
// Handlers of a target run newest first. A handler answering eventNotHandledErr passes the event to
// the next handler of its target, then to the target's standard handler, then on to the parent
// target; any other answer ends the dispatch with that status. CallNextEventHandler runs the rest of
// the chain at once (a handler that did so and then answers eventNotHandledErr does not run it twice).
CARBON_EXPORT EventTargetRef GetApplicationEventTarget(void);
// The handler runs for the given event types; a NULL outRef leaves it installed for the target's life.
CARBON_EXPORT OSStatus InstallEventHandler(EventTargetRef inTarget, EventHandlerUPP inHandler, ItemCount inNumTypes,
                                           const EventTypeSpec* inList, void* inUserData, EventHandlerRef* outRef);
#define InstallApplicationEventHandler(h, n, l, u, r)                                                                  \
    InstallEventHandler(GetApplicationEventTarget(), (h), (n), (l), (u), (r))
// A handler removed while it or its chain runs is not called again. An unknown reference: paramErr.
CARBON_EXPORT OSStatus RemoveEventHandler(EventHandlerRef inHandlerRef);
CARBON_EXPORT OSStatus AddEventTypesToHandler(EventHandlerRef inHandlerRef, ItemCount inNumTypes,
                                              const EventTypeSpec* inList);
CARBON_EXPORT OSStatus RemoveEventTypesFromHandler(EventHandlerRef inHandlerRef, ItemCount inNumTypes,
                                                   const EventTypeSpec* inList);
CARBON_EXPORT OSStatus CallNextEventHandler(EventHandlerCallRef inCallRef, EventRef inEvent);
// eventNotHandledErr when no handler took it.
CARBON_EXPORT OSStatus SendEventToEventTarget(EventRef inEvent, EventTargetRef inTarget);

// ---- The main queue (post and search from any thread) ----
CARBON_EXPORT EventQueueRef GetMainEventQueue(void);
// The main queue on the main thread, NULL on others (they post to the main queue).
CARBON_EXPORT EventQueueRef GetCurrentEventQueue(void);
// Retains the event; higher priorities are served first, each priority in posting order. An event
// already queued: eventAlreadyPostedErr.
CARBON_EXPORT OSStatus PostEventToQueue(EventQueueRef inQueue, EventRef inEvent, EventPriority inPriority);
CARBON_EXPORT ItemCount GetNumEventsInQueue(EventQueueRef inQueue);
// The first queued event the comparator accepts (not retained: on other threads only a test for NULL
// is safe, since the main loop may take the event at any time). The comparator runs without the
// queue's lock held.
CARBON_EXPORT EventRef FindSpecificEventInQueue(EventQueueRef inQueue, EventComparatorUPP inComparator,
                                                void* inCompareData);
CARBON_EXPORT Boolean IsEventInQueue(EventQueueRef inQueue, EventRef inEvent);
// Not queued: eventNotInQueueErr.
CARBON_EXPORT OSStatus RemoveEventFromQueue(EventQueueRef inQueue, EventRef inEvent);
CARBON_EXPORT OSStatus FlushEventsMatchingListFromQueue(EventQueueRef inQueue, ItemCount inNumTypes,
                                                        const EventTypeSpec* inList);
CARBON_EXPORT OSStatus FlushSpecificEventsFromQueue(EventQueueRef inQueue, EventComparatorUPP inComparator,
                                                    void* inCompareData);
CARBON_EXPORT OSStatus FlushEventQueue(EventQueueRef inQueue);

// ---- Loops (main thread) ----
// Queued events go to their kEventParamPostTarget, else to the application target. The application
// target's standard handler answers the quit command (kEventCommandProcess, kHICommandQuit).
CARBON_EXPORT void RunApplicationEventLoop(void);
// Ends the innermost application loop once every loop nested inside it has ended; any thread.
CARBON_EXPORT void QuitApplicationEventLoop(void);
// Runs a nested loop until QuitAppModalLoopForWindow names the same window (no other quit ends it).
// NULL: paramErr; off the main thread: paramErr; ended by the test safety cap: eventLoopTimedOutErr.
CARBON_EXPORT OSStatus RunAppModalLoopForWindow(WindowRef inWindow);
// No modal loop of that window: paramErr. Any thread.
CARBON_EXPORT OSStatus QuitAppModalLoopForWindow(WindowRef inWindow);
// Runs the calling thread's loop for the given time (kEventDurationForever: until stopped); noErr
// when the time has run out, eventLoopQuitErr when stopped.
CARBON_EXPORT OSStatus RunCurrentEventLoop(EventTimeout inTimeout);
CARBON_EXPORT EventLoopRef GetMainEventLoop(void);
CARBON_EXPORT EventLoopRef GetCurrentEventLoop(void);
CARBON_EXPORT CFTypeRef GetCFRunLoopFromEventLoop(EventLoopRef inEventLoop);

// ---- Event-loop timers (CF timers of the loop's CFRunLoop) ----
// Fires inFireDelay seconds from now (kEventDurationForever: not until set), then every inInterval
// seconds (0: once; the timer stays installed until removed and may be set again). A timer is never
// fired again while its own callback runs (periods it misses meanwhile are skipped).
CARBON_EXPORT OSStatus InstallEventLoopTimer(EventLoopRef inEventLoop, EventTimerInterval inFireDelay,
                                             EventTimerInterval inInterval, EventLoopTimerUPP inTimerProc,
                                             void* inTimerData, EventLoopTimerRef* outTimer);
// Also from the timer's own callback.
CARBON_EXPORT OSStatus RemoveEventLoopTimer(EventLoopTimerRef inTimer);
// Seconds from now; kEventDurationForever: never.
CARBON_EXPORT OSStatus SetEventLoopTimerNextFireTime(EventLoopTimerRef inTimer, EventTimerInterval inNextFire);

// ---- Classic events ----
typedef UInt16 EventKind;
typedef UInt16 EventMask;
typedef UInt16 EventModifiers;
enum {
    nullEvent = 0,
    mouseDown = 1,
    mouseUp = 2,
    keyDown = 3,
    keyUp = 4,
    autoKey = 5,
    updateEvt = 6,
    activateEvt = 8,
    osEvt = 15
};
enum {
    mDownMask = 0x0002,
    mUpMask = 0x0004,
    keyDownMask = 0x0008,
    keyUpMask = 0x0010,
    autoKeyMask = 0x0020,
    updateMask = 0x0040,
    activMask = 0x0100,
    highLevelEventMask = 0x0400,
    osMask = 0x8000,
    everyEvent = 0xFFFF
};
enum { cmdKey = 0x0100, shiftKey = 0x0200, alphaLock = 0x0400, optionKey = 0x0800, controlKey = 0x1000 };
typedef struct EventRecord {
    EventKind what;
    UInt32 message;
    UInt32 when;
    Point where;
    EventModifiers modifiers;
} EventRecord;
// Gives the main loop up to sleep ticks: remote calls and due timers run; with a mask of more than
// osMask queued Carbon events are dispatched too, with osMask alone they stay queued. Returns after a
// remote call or event was handled, or when the time is up; always false with a null event (no
// classic events are made). Off the main thread it only sleeps.
CARBON_EXPORT Boolean WaitNextEvent(EventMask eventMask, EventRecord* theEvent, UInt32 sleep, RgnHandle mouseRgn);

// ---- For the window and view stand-ins and tests ----
// A target whose events pass on to parent (NULL: none) after its own handlers and its standard
// handler (NULL: none), which is called like a handler with standardUserData.
CARBON_EXPORT EventTargetRef CarbonStandInCreateEventTarget(EventTargetRef parent, EventHandlerUPP standardHandler,
                                                            void* standardUserData);
CARBON_EXPORT void CarbonStandInSetEventTargetParent(EventTargetRef target, EventTargetRef parent);
// Removes its handlers; targets that had it as parent are left without one.
CARBON_EXPORT void CarbonStandInDisposeEventTarget(EventTargetRef target);
// Tests: loops (application, modal, WaitNextEvent) and blocking waits (MPRemoteCall, MPWaitOnQueue and
// MPEnterCriticalRegion without limit) give up after this many real seconds (0: never), so a hang
// fails a test instead of stalling it; each time counted.
CARBON_EXPORT void CarbonStandInSetSafetyCap(double realSeconds);
CARBON_EXPORT long CarbonStandInSafetyCapExpiries(void);
CARBON_EXPORT long CarbonStandInLiveEventCount(void);

#ifdef __cplusplus
}
#endif
