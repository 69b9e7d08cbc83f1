// Small system services the application asks of the toolbox: Gestalt, the key map, sound playback,
// number texts and help tags.

#include "platform/carbon/Events.h"
#include "platform/carbon/Gestalt.h"
#include "platform/carbon/MacHelp.h"
#include "platform/carbon/MacMemory.h"
#include "platform/carbon/Sound.h"
#include "platform/carbon/TextUtils.h"
#include "platform/carbon/ToolboxInternal.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

namespace {

// ---- Gestalt ----
struct GestaltAnswer {
    SInt32 response;
    OSErr status;
};
// The mutex guards answers; Gestalt and both functions that change the table hold it throughout
// their access.
struct GestaltTable {
    std::mutex mutex;
    std::map<OSType, GestaltAnswer> answers;
};
std::map<OSType, GestaltAnswer> defaultAnswers() {
    return {{gestaltSystemVersion, {0x1049, noErr}}};
}
GestaltTable& gestalt() {
    // Allocated once and never freed, so the table can still be used while other static objects
    // are destroyed at exit.
    static GestaltTable* t = [] {
        auto* table = new GestaltTable;
        table->answers = defaultAnswers();
        return table;
    }();
    return *t;
}

// ---- Keys ----
std::atomic<UInt8> keyBytes[16];

// ---- Sound ----
std::atomic<long> soundsPlayed{0};
std::atomic<long> lastSoundSize{0};

// ---- Help tags ----
void retainContent(HMHelpContent& c) {
    if ((c.contentType == kHMCFStringContent || c.contentType == kHMCFStringLocalizedContent) && c.u.tagCFString)
        CFRetain(c.u.tagCFString);
}
void releaseContent(HMHelpContent& c) {
    if ((c.contentType == kHMCFStringContent || c.contentType == kHMCFStringLocalizedContent) && c.u.tagCFString)
        CFRelease(c.u.tagCFString);
}
// Each record owns one reference to each of its strings. Unlike the Gestalt table this map has no
// lock, so its callers must keep to one thread.
std::map<ControlRef, HMHelpContentRec>& helpRecords() {
    static auto* records = new std::map<ControlRef, HMHelpContentRec>;
    return *records;
}

} // namespace

extern "C" {

OSErr Gestalt(OSType selector, SInt32* response) {
    if (!response)
        return paramErr;
    GestaltTable& t = gestalt();
    std::lock_guard lock(t.mutex);
    auto it = t.answers.find(selector);
    if (it == t.answers.end())
        return gestaltUndefSelectorErr;
    // An answer stored with an error status returns that status and leaves *response as it was.
    if (it->second.status == noErr)
        *response = it->second.response;
    return it->second.status;
}

void CarbonStandInSetGestalt(OSType selector, SInt32 response, OSErr status) {
    GestaltTable& t = gestalt();
    std::lock_guard lock(t.mutex);
    t.answers[selector] = {response, status};
}

void CarbonStandInResetGestalt(void) {
    GestaltTable& t = gestalt();
    std::lock_guard lock(t.mutex);
    t.answers = defaultAnswers();
}

// Every byte is loaded atomically, but the sixteen loads are not one snapshot: a key changed
// meanwhile may or may not show.
void GetKeys(KeyMap theKeys) {
    if (!theKeys)
        return;
    auto* bytes = reinterpret_cast<UInt8*>(theKeys);
    for (int i = 0; i < 16; ++i)
        bytes[i] = keyBytes[i].load();
}

void CarbonStandInSetKeyDown(UInt16 keyCode, Boolean down) {
    if (keyCode >= kCarbonStandInKeyCodeCount)
        return;
    // Eight keys share a byte: key code 49 is byte 6, bit 1, mask 0x02. The atomic or/and keeps
    // changes made at the same time to the other seven.
    const auto bit = static_cast<UInt8>(1u << (keyCode % 8));
    if (down)
        keyBytes[keyCode / 8].fetch_or(bit);
    else
        keyBytes[keyCode / 8].fetch_and(static_cast<UInt8>(~bit));
}

// NULL clears the whole map, which is how CarbonStandInClearKeys works.
void CarbonStandInSetKeyMap(const KeyMapByteArray bytes) {
    for (int i = 0; i < 16; ++i)
        keyBytes[i].store(bytes ? bytes[i] : 0);
}

void CarbonStandInClearKeys(void) {
    CarbonStandInSetKeyMap(nullptr);
}

// The channel is tested first, so a channel together with a NULL handle gives badChannel. A
// refused call changes neither the count nor the size.
OSErr SndPlay(SndChannelPtr chan, SndListHandle sndHandle, Boolean) {
    if (chan)
        return badChannel;
    if (!sndHandle || !*sndHandle)
        return nilHandleErr;
    // Stored before the count goes up, so a thread that sees the new count also sees this size or
    // a later one.
    lastSoundSize.store(GetHandleSize(reinterpret_cast<Handle>(sndHandle)));
    soundsPlayed.fetch_add(1);
    return noErr;
}

long CarbonStandInSoundPlayCount(void) {
    return soundsPlayed.load();
}

long CarbonStandInLastSoundSize(void) {
    return lastSoundSize.load();
}

// Reads a Pascal string, whose first byte is its length: an optional sign, then digits up to the
// first other character. "12a" gives 12, and a string without digits gives 0.
void StringToNum(ConstStr255Param theString, long* theNum) {
    if (!theString || !theNum)
        return;
    const unsigned length = theString[0];
    unsigned i = 1;
    bool negative = false;
    if (i <= length && (theString[i] == '-' || theString[i] == '+'))
        negative = theString[i++] == '-';
    UInt32 value = 0; // unsigned: an overlong number wraps without undefined behaviour
    for (; i <= length && theString[i] >= '0' && theString[i] <= '9'; ++i)
        value = value * 10u + UInt32(theString[i] - '0');
    // Negation is done unsigned as well: for "-12", 0 - 12 wraps to 0xFFFFFFF4, which the cast
    // below turns into -12.
    if (negative)
        value = 0u - value;
    *theNum = static_cast<SInt32>(value);
}

void NumToString(long theNum, Str255 theString) {
    if (!theString)
        return;
    // Only the low 32 bits of theNum are used, so the longest text is "-2147483648", 11
    // characters, and the buffer always suffices.
    char text[16];
    const int n = std::snprintf(text, sizeof text, "%d", static_cast<int>(static_cast<SInt32>(theNum)));
    theString[0] = static_cast<unsigned char>(n);
    std::memcpy(theString + 1, text, size_t(n));
}

OSStatus HMSetControlHelpContent(ControlRef inControl, const HMHelpContentRec* inContent) {
    if (!inContent || !carbon::isView(inControl))
        return paramErr;
    HMHelpContentRec copy = *inContent;
    // The new strings are retained before the old ones are released, so setting the same string
    // again cannot free it in between.
    for (HMHelpContent& c : copy.content)
        retainContent(c);
    auto& records = helpRecords();
    auto it = records.find(inControl);
    if (it != records.end()) {
        for (HMHelpContent& c : it->second.content)
            releaseContent(c);
        it->second = copy;
    } else {
        records.emplace(inControl, copy);
    }
    return noErr;
}

// The strings in the copy still belong to the stored record: they are not retained for the caller,
// and the record lets go of them at the next set or at forgetHelpContent.
OSStatus HMGetControlHelpContent(ControlRef inControl, HMHelpContentRec* outContent) {
    if (!outContent || !carbon::isView(inControl))
        return paramErr;
    auto& records = helpRecords();
    auto it = records.find(inControl);
    if (it != records.end()) {
        *outContent = it->second;
        return noErr;
    }
    // A control without a record is no error: it gets a cleared record that says kHMNoContent for
    // both entries.
    std::memset(outContent, 0, sizeof *outContent);
    outContent->version = kMacHelpVersion;
    outContent->content[0].contentType = kHMNoContent;
    outContent->content[1].contentType = kHMNoContent;
    return noErr;
}

} // extern "C"

namespace carbon {

// Releases the strings and drops the record. The map is keyed by the control's address, so a
// record left behind would pass to a later control created at the same address.
void forgetHelpContent(ControlRef v) {
    auto& records = helpRecords();
    auto it = records.find(v);
    if (it == records.end())
        return;
    for (HMHelpContent& c : it->second.content)
        releaseContent(c);
    records.erase(it);
}

} // namespace carbon
