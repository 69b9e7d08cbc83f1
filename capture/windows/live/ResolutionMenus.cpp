// The resolution pop-up menus' items and their entry indices.
#include "capture/windows/live/ResolutionMenus.h"

#include <cstdint>

#include "capture/framework/util/WindowItems.h"
#include "platform/carbon/Controls.h"
#include "platform/carbon/Menus.h"

namespace {

// Creator and tag together are the key an item's index is stored under, so appending and looking
// up must use the same pair.
constexpr PropertyCreator kResolutionPropertyCreator = 0x5A51414D;  // 'ZQAM'
constexpr PropertyTag kResolutionIndexTag = 0x494E4458;             // 'INDX'

// False when the item has no such property or one of another size; *index then keeps its value,
// which GetWindowItemMenu_Resolution relies on.
bool ResolutionIndexOf(MenuRef menu, MenuItemIndex item, int32_t* index) {
    int32_t value = 0;
    ByteCount got = 0;
    if (GetMenuItemProperty(menu, item, kResolutionPropertyCreator, kResolutionIndexTag, sizeof value, &got, &value) !=
            noErr ||
        got != sizeof value)
        return false;
    *index = value;
    return true;
}

}  // namespace

void AppendMenuItem_Resolution(WindowRef window, int id, CFStringRef title, int index) {
    ControlRef c = GetWindowItem(window, id);
    MenuRef menu = c ? GetControlPopupMenuHandle(c) : nullptr;
    if (!menu || !title)
        return;
    MenuItemIndex item = 0;
    if (AppendMenuItemTextWithCFString(menu, title, 0, 0, &item) != noErr)
        return;
    // Fixed at four bytes because ResolutionIndexOf refuses any other size.
    const int32_t value = index;
    SetMenuItemProperty(menu, item, kResolutionPropertyCreator, kResolutionIndexTag, sizeof value, &value);
    // The control's value is an item number, so its maximum must reach the new item before that
    // item can be selected.
    SetControl32BitMaximum(c, item);
}

void SetWindowItemMenu_Resolution(WindowRef window, int id, int index) {
    ControlRef c = GetWindowItem(window, id);
    MenuRef menu = c ? GetControlPopupMenuHandle(c) : nullptr;
    if (!menu)
        return;
    const UInt16 count = CountMenuItems(menu);
    // Item numbers start at 1 and differ from the indices carried: with entries 0, 2 and 5
    // appended to an empty menu, index 5 selects item 3.
    for (MenuItemIndex item = 1; item <= count; ++item) {
        int32_t value = 0;
        if (ResolutionIndexOf(menu, item, &value) && value == index) {
            SetControl32BitValue(c, item);
            return;
        }
    }
}

void GetWindowItemMenu_Resolution(WindowRef window, int id, long item, int* index) {
    ControlRef c = GetWindowItem(window, id);
    MenuRef menu = c ? GetControlPopupMenuHandle(c) : nullptr;
    // The range is checked on the long, before the cast to MenuItemIndex could cut it.
    if (!menu || !index || item < 1 || item > CountMenuItems(menu))
        return;
    int32_t value = 0;
    if (ResolutionIndexOf(menu, MenuItemIndex(item), &value))
        *index = value;
}
