/*
 * Takes the place of real Apple event delivery: an event handed over is taken apart into a record
 * that can be read back later, and its answer comes from a queue of scripted replies. A reply goes
 * back at once or is parked as the single pending one, which polling hands over when its ticks
 * have passed. The queue, the records and the pending reply are guarded by one mutex.
 */
#include "platform/carbon/AppleEventTransport.h"
#include "platform/carbon/Timing.h"

namespace carbon::ae {

namespace {

DescType typeOfParam(const AppleEvent& ev, AEKeyword key) {
    AEDesc d;
    // The wildcard asks for the parameter as it was sent, without coercion, so the type reported
    // is the sender's own; an absent parameter gives 0.
    if (AEGetParamDesc(&ev, key, typeWildCard, &d) != noErr)
        return 0;
    const DescType t = d.descriptorType;
    AEDisposeDesc(&d);
    return t;
}

} // namespace

void RecordingTransport::script(Reply r) {
    std::lock_guard lock(mutex_);
    script_.push_back(std::move(r));
}

std::vector<RecordingTransport::Sent> RecordingTransport::sent() const {
    std::lock_guard lock(mutex_);
    return sent_;
}

void RecordingTransport::clear() {
    std::lock_guard lock(mutex_);
    script_.clear();
    sent_.clear();
    pending_ = false;
    pendingReply_ = Reply{};
}

// Adds only what the script set: with no error number and a null direct object the reply stays as
// it came in.
void RecordingTransport::fill(const Reply& r, AppleEvent* reply) {
    if (r.hasErrorNumber)
        AEPutParamPtr(reply, keyErrorNumber, typeSInt16, &r.errorNumber, sizeof r.errorNumber);
    if (r.directObject.type() != typeNull)
        AEPutParamDesc(reply, keyDirectObject, r.directObject.get());
}

OSErr RecordingTransport::deliver(const AppleEvent& event, const SendOptions& options, AppleEvent* reply,
                                  bool* replied) {
    Sent s;
    AEDesc addr;
    if (AEGetAttributeDesc(&event, keyAddressAttr, typeWildCard, &addr) == noErr) {
        s.targetType = addr.descriptorType;
        s.target.resize(static_cast<size_t>(AEGetDescDataSize(&addr)));
        AEGetDescData(&addr, s.target.data(), static_cast<Size>(s.target.size()));
        AEDisposeDesc(&addr);
    }
    AEGetAttributePtr(&event, keyEventClassAttr, typeType, nullptr, &s.eventClass, sizeof s.eventClass, nullptr);
    AEGetAttributePtr(&event, keyEventIDAttr, typeType, nullptr, &s.eventID, sizeof s.eventID, nullptr);
    AEDesc direct;
    if (AEGetParamDesc(&event, keyDirectObject, typeWildCard, &direct) == noErr) {
        s.directType = direct.descriptorType;
        s.directCount = 1;
        // A list is noted by its length and its first item's type; a single object counts as 1.
        if (direct.descriptorType == typeAEList) {
            AECountItems(&direct, &s.directCount);
            AEDesc first;
            if (AEGetNthDesc(&direct, 1, typeWildCard, nullptr, &first) == noErr) {
                s.directItemType = first.descriptorType;
                AEDisposeDesc(&first);
            }
        }
        AEDisposeDesc(&direct);
    }
    s.insertHereType = typeOfParam(event, keyAEInsertHere);
    AEDesc insh;
    // Asking for a record coerces the insertion location, so that its property can be read by key.
    if (AEGetParamDesc(&event, keyAEInsertHere, typeAERecord, &insh) == noErr) {
        AEGetKeyPtr(&insh, keyAEKeyData, typeType, nullptr, &s.insertHereProperty, sizeof s.insertHereProperty,
                    nullptr);
        AEDisposeDesc(&insh);
    }
    AEGetParamPtr(&event, keyAERequestedType, typeType, nullptr, &s.requestedType, sizeof s.requestedType, nullptr);
    s.mode = options.mode;
    s.priority = options.priority;
    s.timeout = options.timeout;
    s.idleProc = options.idleProc;
    AEDesc copy;
    // The record keeps its own duplicate, so it stays readable after the caller disposes of the
    // event.
    AEDuplicateDesc(&event, &copy);
    s.event = Desc(copy);

    std::lock_guard lock(mutex_);
    sent_.push_back(std::move(s));
    Reply r;
    if (!script_.empty()) {
        r = std::move(script_.front());
        script_.pop_front();
    }
    // The event is already recorded and the script entry used up, even when delivery is made to
    // fail.
    if (r.deliveryStatus != noErr)
        return r.deliveryStatus;
    if (!reply)
        return noErr;
    if (r.arrival == Reply::Arrival::Now) {
        fill(r, reply);
        *replied = true;
        return noErr;
    }
    pending_ = true;
    pendingReply_ = std::move(r);
    sentTicks_ = TickCount();
    return noErr;
}

bool RecordingTransport::poll(AppleEvent* reply) {
    std::lock_guard lock(mutex_);
    // Sent at tick 100 with 30 ticks to wait, the reply is first handed over at tick 130.
    if (!pending_ || pendingReply_.arrival != Reply::Arrival::AfterTicks ||
        TickCount() - sentTicks_ < pendingReply_.ticks)
        return false;
    fill(pendingReply_, reply);
    pending_ = false;
    return true;
}

} // namespace carbon::ae
