#pragma once

// Pop-up menus of window items and context menus of the application's nib. Main thread.

#include "capture/framework/CaptureFrameworkExport.h"
#include "platform/carbon/Menus.h"
#include "platform/corefoundation/CoreFoundation.h"

// The properties an exporter entry carries (creator 'ZQAM'): its default file type (4 bytes) and one
// byte, 1 for the 16-bit entry.
constexpr PropertyCreator kExporterPropertyCreator = 0x5a51414d; // 'ZQAM'
constexpr PropertyTag kExporterFileTypeTag = 0x4558504f;         // 'EXPO'
constexpr PropertyTag kExporter16BitTag = 0x31362020;            // '16  '

CAPTURE_EXPORT MenuRef GetWindowItemMenue(WindowRef window, SInt32 number);
// Empties the pop-up's menu and sets the pop-up's maximum to 0.
CAPTURE_EXPORT void DeleteAllMenuItems(WindowRef window, SInt32 number);
// Appends the item and makes it the pop-up's maximum.
CAPTURE_EXPORT void AppendMenuItem(WindowRef window, SInt32 number, CFStringRef text);
// Exporter entry: appends the item named name carrying the exporter properties and makes it the
// pop-up's maximum.
CAPTURE_EXPORT void AppendMenuItem(WindowRef window, SInt32 number, ConstStr255Param name, OSType fileType,
                                   Boolean is16Bit);
// Selects item (1-based).
CAPTURE_EXPORT void SetWindowItemMenu(WindowRef window, SInt32 number, SInt16 item);
// Selects the first item whose exporter properties are the file type and the 16-bit flag; the selection
// stays when none is.
CAPTURE_EXPORT void SetWindowItemMenu(WindowRef window, SInt32 number, OSType fileType, Boolean is16Bit);
// The exporter properties of the selected item (outputs untouched where the item has none).
CAPTURE_EXPORT void GetWindowItemMenu(WindowRef window, SInt32 number, OSType* fileType, Boolean* is16Bit);
// The selected item; 0 when the control or its menu is missing.
CAPTURE_EXPORT SInt16 GetWindowItemMenuItem(WindowRef window, SInt32 number);
// The named menu of the application's nib "main" in font 3 at size 9, inserted into the menu list as a
// hierarchical menu; NULL when the nib or the menu cannot be loaded. The caller keeps the menu.
CAPTURE_EXPORT MenuRef InstallContextMenu(CFStringRef menuName);
