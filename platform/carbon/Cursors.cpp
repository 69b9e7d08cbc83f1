// The cursor shown (theme cursors, cursor resources, records of the caller) and the records of the
// cursor resources.

#include "platform/carbon/Cursors.h"

#include "platform/carbon/Appearance.h"
#include "platform/carbon/CursorsInternal.h"
#include "platform/carbon/ResourcesInternal.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>

namespace {

// Keeps one process-wide record of the cursor being shown and of the cursor records read from
// resources, all behind one mutex. GetCursor decodes a resource into a map entry and hands out a
// handle to it. SetCursor and SetThemeCursor both go through showCursor, which applies the change,
// counts it and then calls the observer. SetCursor recognises a resource's record by its address,
// so entries must stay in place for the life of the process.
struct CursorEntry {
    Cursor record{};
    Cursor* master = &record;  // what the CursHandle points at
};

struct CursorState {
    std::mutex mutex;
    // Handles given out point into these entries, so erasing one would leave callers with a
    // dangling CursHandle.
    std::map<SInt16, std::unique_ptr<CursorEntry>> records;  // guarded by mutex; never shrinks
    CarbonStandInCursorState shown{kCarbonStandInThemeCursorKind, kThemeArrowCursor};  // guarded by mutex
    Cursor image{};                                                                   // guarded by mutex
    ThemeCursor lastTheme = kThemeArrowCursor;                                         // guarded by mutex
    long changes = 0;                                                                  // guarded by mutex
    carbon::CursorObserver observer = nullptr;                                         // guarded by mutex
    void* observerData = nullptr;                                                      // guarded by mutex
};

CursorState& cursorState() {
    // Never deleted, so the state stays usable for code that runs during static destruction.
    static CursorState* const s = new CursorState;
    return *s;
}

UInt16 cursorWord(const uint8_t* p) {
    // Bytes 0x12 0x34 give 0x1234 whatever the byte order of the host.
    return UInt16((UInt16(p[0]) << 8) | p[1]);
}

// Records the change and tells the front end, outside the lock (it reads the state back).
template <typename Change>
void showCursor(Change change) {
    CursorState& s = cursorState();
    carbon::CursorObserver observer = nullptr;
    void* data = nullptr;
    {
        std::lock_guard lock(s.mutex);
        change(s);
        ++s.changes;
        // Observer and data are copied under the lock as a pair, so a concurrent setCursorObserver
        // cannot mix an old one with a new one.
        observer = s.observer;
        data = s.observerData;
    }
    if (observer)
        observer(data);
}

} // namespace

namespace carbon {

void setCursorObserver(CursorObserver observer, void* data) {
    CursorState& s = cursorState();
    std::lock_guard lock(s.mutex);
    s.observer = observer;
    s.observerData = data;
}

} // namespace carbon

extern "C" {

CursHandle GetCursor(SInt16 cursorID) {
    std::vector<uint8_t> bytes;
    OSErr err = noErr;
    if (!carbon::readResourceBytes(kCursorResourceType, cursorID, bytes, err))
        return nullptr;
    if (bytes.size() != kCursorResourceSize) {
        carbon::setResError(paramErr);
        return nullptr;
    }
    Cursor c{};
    for (int i = 0; i < 16; ++i) {
        c.data[i] = cursorWord(&bytes[size_t(2 * i)]);
        // Image rows take the first 32 bytes, so row 3 reads image bytes 6 and 7 and mask bytes 38
        // and 39.
        c.mask[i] = cursorWord(&bytes[size_t(32 + 2 * i)]);
    }
    c.hotSpot.v = SInt16(cursorWord(&bytes[64]));
    c.hotSpot.h = SInt16(cursorWord(&bytes[66]));
    CursorState& s = cursorState();
    std::lock_guard lock(s.mutex);
    std::unique_ptr<CursorEntry>& e = s.records[cursorID];
    if (!e)
        e = std::make_unique<CursorEntry>();
    e->record = c;
    return &e->master;
}

void SetCursor(const Cursor* crsr) {
    if (!crsr)
        return;
    showCursor([crsr](CursorState& s) {
        // The caller's own record is assumed until an address matches. A copy of a resource's
        // record therefore counts as the caller's own, even with the same bits.
        s.shown = {kCarbonStandInRecordCursorKind, 0};
        for (const auto& [id, e] : s.records)
            if (crsr == &e->record) {
                s.shown = {kCarbonStandInResourceCursorKind, id};
                break;
            }
        s.image = *crsr;
    });
}

OSStatus SetThemeCursor(ThemeCursor c) {
    showCursor([c](CursorState& s) {
        s.shown = {kCarbonStandInThemeCursorKind, SInt32(c)};
        // SetCursor leaves this alone, so CarbonStandInThemeCursor still answers the last theme
        // cursor while a record is shown.
        s.lastTheme = c;
    });
    return noErr;
}

ThemeCursor CarbonStandInThemeCursor(void) {
    CursorState& s = cursorState();
    std::lock_guard lock(s.mutex);
    return s.lastTheme;
}

long CarbonStandInCursorChanges(void) {
    CursorState& s = cursorState();
    std::lock_guard lock(s.mutex);
    return s.changes;
}

CarbonStandInCursorState CarbonStandInCurrentCursor(void) {
    CursorState& s = cursorState();
    std::lock_guard lock(s.mutex);
    return s.shown;
}

Boolean CarbonStandInCurrentCursorImage(UInt16 data[16], UInt16 mask[16], SInt16* hotV, SInt16* hotH) {
    CursorState& s = cursorState();
    std::lock_guard lock(s.mutex);
    // A theme cursor does not touch the image, which may still hold an earlier record; the out
    // parameters are left as they were.
    if (s.shown.kind == kCarbonStandInThemeCursorKind)
        return false;
    if (data)
        std::memcpy(data, s.image.data, sizeof s.image.data);
    if (mask)
        std::memcpy(mask, s.image.mask, sizeof s.image.mask);
    if (hotV)
        *hotV = s.image.hotSpot.v;
    if (hotH)
        *hotH = s.image.hotSpot.h;
    return true;
}

} // extern "C"
