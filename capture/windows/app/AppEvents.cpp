/*
 * Queues a bare Carbon event and releases its own reference, since the queue retains what it
 * holds; a failed creation posts nothing.
 */
#include "capture/windows/app/AppEvents.h"

void MyPostEvent(unsigned long eventClass, unsigned long eventKind) {
    EventRef event = nullptr;
    if (CreateEvent(nullptr, UInt32(eventClass), UInt32(eventKind), GetCurrentEventTime(), kEventAttributeNone,
                    &event) != noErr)
        return;
    PostEventToQueue(GetMainEventQueue(), event, kEventPriorityLow);
    ReleaseEvent(event);
}
