/*
 * Window pop-up menus are reached by item number: each call looks the control up with
 * GetWindowItem and then asks it for its menu, so no menu reference is kept here. The append
 * functions raise the control's maximum along with the menu, because a value above the maximum
 * cannot be selected. Exporter entries also carry a file type and a 16-bit flag as item
 * properties, which later calls use to find or read an entry without relying on its title or
 * position. Context menus take a separate path, from the application's nib into the menu list.
 */
#include "capture/framework/util/MenuItems.h"

#include "capture/framework/util/ApplicationBundle.h"
#include "capture/framework/util/WindowItems.h"
#include "platform/carbon/Controls.h"
#include "platform/carbon/IBCarbonRuntime.h"

namespace {

// The small system font of context menus.
constexpr SInt16 kContextMenuFont = 3;
constexpr UInt16 kContextMenuFontSize = 9;

// Both properties must be present for an item to count as an exporter entry. The outputs are
// written only after both reads succeed, so a plain text item leaves the caller's values as they
// were.
bool exporterProperties(MenuRef menu, MenuItemIndex item, OSType* fileType, Boolean* is16Bit) {
    OSType type = 0;
    UInt8 flag = 0;
    ByteCount got = 0;
    if (GetMenuItemProperty(menu, item, kExporterPropertyCreator, kExporterFileTypeTag, sizeof type, &got, &type) !=
            noErr ||
        GetMenuItemProperty(menu, item, kExporterPropertyCreator, kExporter16BitTag, sizeof flag, &got, &flag) !=
            noErr)
        return false;
    *fileType = type;
    *is16Bit = flag;
    return true;
}

} // namespace

MenuRef GetWindowItemMenue(WindowRef window, SInt32 number) {
    ControlRef c = GetWindowItem(window, number);
    return c ? GetControlPopupMenuHandle(c) : nullptr;
}

void DeleteAllMenuItems(WindowRef window, SInt32 number) {
    ControlRef c = GetWindowItem(window, number);
    if (!c)
        return;
    if (MenuRef menu = GetControlPopupMenuHandle(c))
        DeleteMenuItems(menu, 1, CountMenuItems(menu));
    // The maximum is reset even when the control has no menu, and it drops the selection range
    // until items are appended again.
    SetControl32BitMaximum(c, 0);
}

void AppendMenuItem(WindowRef window, SInt32 number, CFStringRef text) {
    ControlRef c = GetWindowItem(window, number);
    MenuRef menu = c ? GetControlPopupMenuHandle(c) : nullptr;
    if (!menu || !text)
        return;
    MenuItemIndex item = 0;
    // A new item goes to the end, so its index equals the item count and can serve directly as the
    // maximum: the third item gives 3.
    if (AppendMenuItemTextWithCFString(menu, text, 0, 0, &item) == noErr)
        SetControl32BitMaximum(c, item);
}

void AppendMenuItem(WindowRef window, SInt32 number, ConstStr255Param name, OSType fileType, Boolean is16Bit) {
    ControlRef c = GetWindowItem(window, number);
    MenuRef menu = c ? GetControlPopupMenuHandle(c) : nullptr;
    if (!menu || !name)
        return;
    MenuItemIndex item = 0;
    // The item is added under a placeholder text to obtain its index; title and properties are
    // then attached through that index.
    if (AppendMenuItemTextWithCFString(menu, CFSTR("test"), 0, 0, &item) != noErr)
        return;
    if (CFStringRef text = CFStringCreateWithPascalString(nullptr, name, kCFStringEncodingMacRoman)) {
        SetMenuItemTextWithCFString(menu, item, text);
        CFRelease(text);
    }
    // The flag is stored as exactly one byte, 0 or 1, the size exporterProperties asks for.
    // Changing one side alone would break the match between writing and reading.
    const UInt8 flag = is16Bit ? 1 : 0;
    SetMenuItemProperty(menu, item, kExporterPropertyCreator, kExporterFileTypeTag, sizeof fileType, &fileType);
    SetMenuItemProperty(menu, item, kExporterPropertyCreator, kExporter16BitTag, sizeof flag, &flag);
    SetControl32BitMaximum(c, CountMenuItems(menu));
}

void SetWindowItemMenu(WindowRef window, SInt32 number, SInt16 item) {
    if (ControlRef c = GetWindowItem(window, number))
        SetControlValue(c, item);
}

void SetWindowItemMenu(WindowRef window, SInt32 number, OSType fileType, Boolean is16Bit) {
    ControlRef c = GetWindowItem(window, number);
    MenuRef menu = c ? GetControlPopupMenuHandle(c) : nullptr;
    if (!menu)
        return;
    const UInt16 count = CountMenuItems(menu);
    for (MenuItemIndex item = 1; item <= count; ++item) {
        OSType type = 0;
        Boolean flag = false;
        // A Boolean may hold any non-zero byte for true, so both flags are reduced to true or
        // false before they are compared. Items without both properties are passed over.
        if (exporterProperties(menu, item, &type, &flag) && type == fileType && (flag != 0) == (is16Bit != 0)) {
            SetControl32BitValue(c, item);
            return;
        }
    }
}

void GetWindowItemMenu(WindowRef window, SInt32 number, OSType* fileType, Boolean* is16Bit) {
    ControlRef c = GetWindowItem(window, number);
    MenuRef menu = c ? GetControlPopupMenuHandle(c) : nullptr;
    if (!menu || !fileType || !is16Bit)
        return;
    const SInt32 item = GetControl32BitValue(c);
    // An empty pop-up has the value 0, which is no item. The check also makes the narrowing to
    // MenuItemIndex below lossless, since the count itself fits in 16 bits.
    if (item < 1 || item > CountMenuItems(menu))
        return;
    OSType type = 0;
    Boolean flag = false;
    if (exporterProperties(menu, MenuItemIndex(item), &type, &flag)) {
        *fileType = type;
        *is16Bit = flag;
    }
}

SInt16 GetWindowItemMenuItem(WindowRef window, SInt32 number) {
    ControlRef c = GetWindowItem(window, number);
    if (!c || !GetControlPopupMenuHandle(c))
        return 0;
    return GetControlValue(c);
}

MenuRef InstallContextMenu(CFStringRef menuName) {
    CFBundleRef bundle = CFBundleGetBundleWithIdentifier(kApplicationBundleIdentifier);
    if (!bundle || !menuName)
        return nullptr;
    IBNibRef nib = nullptr;
    if (CreateNibReferenceWithCFBundle(bundle, CFSTR("main"), &nib) != noErr)
        return nullptr;
    MenuRef menu = nullptr;
    if (CreateMenuFromNib(nib, menuName, &menu) == noErr && menu) {
        SetMenuFont(menu, kContextMenuFont, kContextMenuFontSize);
        // As a hierarchical menu it joins the menu list without showing a title in the menu bar.
        InsertMenu(menu, kInsertHierarchicalMenu);
    } else {
        // Failure is reported as NULL whatever the creation call left in the variable.
        menu = nullptr;
    }
    // The nib reference is needed only while the menu is created, so it is released on success and
    // failure alike.
    DisposeNibReference(nib);
    return menu;
}
