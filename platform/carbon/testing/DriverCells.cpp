// The driver's data browser actions.

#include "platform/carbon/DataBrowser.h"
#include "platform/carbon/ToolboxInternal.h"
#include "platform/carbon/testing/Driver.h"

namespace carbon::testing {

// Presses the middle of one cell. The browser supplies the cell's bounds, and pressAt, whose
// result is returned, does the click.
bool Driver::clickCell(WindowRef w, SInt32 id, uintptr_t item, UInt32 property, UInt32 clickCount, OSType sig) {
    ControlRef c = reachable(w, id, sig);
    if (!c)
        return false;
    HIRect cell{};
    const OSStatus s = CarbonStandInGetDataBrowserCellBounds(c, item, property, &cell);
    if (s != noErr) {
        fail("control " + std::to_string(id) + " has no cell " + std::to_string(item) + " '" + fourCC(property) +
             "' (" + std::to_string(s) + ")");
        return false;
    }
    // A cell at (10, 40) sized 100 by 18 is pressed at (60, 49).
    const HIPoint centre = CGPointMake(cell.origin.x + cell.size.width / 2, cell.origin.y + cell.size.height / 2);
    return pressAt(w, c, centre, {}, clickCount);
}

bool Driver::editCell(WindowRef w, SInt32 id, uintptr_t item, UInt32 property, const std::string& utf8, OSType sig) {
    ControlRef c = reachable(w, id, sig);
    if (!c)
        return false;
    // Asks the browser anew on each call and needs both item and property to match, so an edit
    // open in another cell does not count.
    auto editing = [&] {
        DataBrowserItemID i = 0;
        DataBrowserPropertyID p = 0;
        GetDataBrowserEditItem(c, &i, &p);
        return i == item && p == property;
    };
    // A cell already being edited gets no click; otherwise up to two single clicks are tried. A
    // click can run program code that disposes of the control, so c is checked before editing()
    // uses it again.
    for (int attempt = 0; attempt < 2 && !editing(); ++attempt)
        if (!clickCell(w, id, item, property, 1, sig) || !carbon::isView(c))
            return false;
    if (!editing()) {
        fail("cell " + std::to_string(item) + " '" + fourCC(property) + "' of control " + std::to_string(id) +
             " does not edit");
        return false;
    }
    CFStringRef s = carbon::utf8ToCf(utf8);
    if (!s) {
        fail("text is not UTF-8");
        return false;
    }
    const CFIndex n = CFStringGetLength(s);
    // The whole text is selected when the edit starts; the first character replaces it, and an
    // empty text deletes it.
    if (n == 0)
        key(w, 8);
    // One key goes out per UTF-16 unit, as a MacRoman byte. A character MacRoman lacks is typed as
    // '?'.
    for (CFIndex i = 0; i < n; ++i) {
        UInt8 b = '?';
        CFIndex used = 0;
        CFStringGetBytes(s, CFRangeMake(i, 1), kCFStringEncodingMacRoman, '?', false, &b, 1, &used);
        key(w, char(b));
    }
    CFRelease(s);
    return key(w, 13);
}

} // namespace carbon::testing
