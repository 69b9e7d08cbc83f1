#pragma once

// Menu Manager stand-in: menus of items with text, command ids, marks, enabled states, submenus and
// properties by creator and tag; pop-up and contextual menus are answered by the modal responder
// (the test driver's scripts), a menu bar list for InsertMenu. Main thread.

#include "platform/carbon/CarbonEvents.h"
#include "platform/carbon/Controls.h"
#include "platform/carbon/MacTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef UInt16 MenuItemIndex;
typedef UInt32 MenuAttributes;
typedef UInt32 MenuItemAttributes;
typedef UInt32 PropertyCreator;
typedef UInt32 PropertyTag;
typedef UInt32 PropertyAttributes;
typedef SInt16 CharParameter;

enum { kMenuItemAttrDisabled = 1u << 0, kMenuItemAttrSeparator = 1u << 6 };
enum { kInsertHierarchicalMenu = -1 };
enum { noMark = 0, checkMark = 0x12 };
enum { menuPropertyNotFoundErr = -5603, menuItemNotFoundErr = -5620, menuNotFoundErr = -5623 };
enum { kCMNothingSelected = 0, kCMMenuItemSelected = 1 };
enum { kCMHelpItemNoHelp = 0, kCMHelpItemRemoveHelp = 3 }; // ContextualMenuSelect's help item (none is shown)
enum { kEventMenuTargetItem = 32 };

CARBON_EXPORT OSStatus CreateNewMenu(MenuID inMenuID, MenuAttributes inMenuAttributes, MenuRef* outMenuRef);
// Menus are reference counted; DisposeMenu is ReleaseMenu.
CARBON_EXPORT OSStatus RetainMenu(MenuRef inMenu);
CARBON_EXPORT OSStatus ReleaseMenu(MenuRef inMenu);
CARBON_EXPORT void DisposeMenu(MenuRef theMenu);
CARBON_EXPORT MenuID GetMenuID(MenuRef menu);
CARBON_EXPORT OSStatus SetMenuTitleWithCFString(MenuRef inMenu, CFStringRef inString);
CARBON_EXPORT OSStatus CopyMenuTitleAsCFString(MenuRef inMenu, CFStringRef* outString);
CARBON_EXPORT OSStatus AppendMenuItemTextWithCFString(MenuRef menu, CFStringRef inString,
                                                      MenuItemAttributes inAttributes, MenuCommand inCommandID,
                                                      MenuItemIndex* outNewItem);
// After item afterItem (0: at the top).
CARBON_EXPORT OSStatus InsertMenuItemTextWithCFString(MenuRef menu, CFStringRef inString, MenuItemIndex inAfterItem,
                                                      MenuItemAttributes inAttributes, MenuCommand inCommandID);
CARBON_EXPORT OSStatus SetMenuItemTextWithCFString(MenuRef inMenu, MenuItemIndex inItem, CFStringRef inString);
CARBON_EXPORT OSStatus CopyMenuItemTextAsCFString(MenuRef inMenu, MenuItemIndex inItem, CFStringRef* outString);
CARBON_EXPORT UInt16 CountMenuItems(MenuRef theMenu);
CARBON_EXPORT OSStatus DeleteMenuItems(MenuRef inMenu, MenuItemIndex inFirstItem, ItemCount inNumItems);
CARBON_EXPORT void DeleteMenuItem(MenuRef theMenu, MenuItemIndex item);
CARBON_EXPORT OSStatus SetMenuItemCommandID(MenuRef inMenu, MenuItemIndex inItem, MenuCommand inCommandID);
CARBON_EXPORT OSStatus GetMenuItemCommandID(MenuRef inMenu, MenuItemIndex inItem, MenuCommand* outCommandID);
// The first item with the command (index 1-based); none: menuItemNotFoundErr.
CARBON_EXPORT OSStatus GetIndMenuItemWithCommandID(MenuRef inMenu, MenuCommand inCommandID, UInt32 inItemIndex,
                                                   MenuRef* outMenu, MenuItemIndex* outIndex);
CARBON_EXPORT void SetItemMark(MenuRef theMenu, MenuItemIndex item, CharParameter markChar);
CARBON_EXPORT void GetItemMark(MenuRef theMenu, MenuItemIndex item, CharParameter* markChar);
CARBON_EXPORT void CheckMenuItem(MenuRef theMenu, MenuItemIndex item, Boolean checked);
CARBON_EXPORT void EnableMenuItem(MenuRef theMenu, MenuItemIndex item);
CARBON_EXPORT void DisableMenuItem(MenuRef theMenu, MenuItemIndex item);
CARBON_EXPORT Boolean IsMenuItemEnabled(MenuRef menu, MenuItemIndex item);
CARBON_EXPORT OSStatus SetMenuItemHierarchicalMenu(MenuRef inMenu, MenuItemIndex inItem, MenuRef inHierMenu);
CARBON_EXPORT OSStatus GetMenuItemHierarchicalMenu(MenuRef inMenu, MenuItemIndex inItem, MenuRef* outHierMenu);
// Bytes kept per item by creator and tag; a missing one: menuPropertyNotFoundErr; a buffer of another
// size than the stored value: errDataSizeMismatch (nothing copied).
CARBON_EXPORT OSStatus SetMenuItemProperty(MenuRef menu, MenuItemIndex item, PropertyCreator propertyCreator,
                                           PropertyTag propertyTag, ByteCount propertySize, const void* propertyData);
CARBON_EXPORT OSStatus GetMenuItemProperty(MenuRef menu, MenuItemIndex item, PropertyCreator propertyCreator,
                                           PropertyTag propertyTag, ByteCount bufferSize, ByteCount* actualSize,
                                           void* propertyBuffer);
CARBON_EXPORT OSStatus GetMenuItemPropertySize(MenuRef menu, MenuItemIndex item, PropertyCreator propertyCreator,
                                               PropertyTag propertyTag, ByteCount* size);
CARBON_EXPORT OSStatus RemoveMenuItemProperty(MenuRef menu, MenuItemIndex item, PropertyCreator propertyCreator,
                                              PropertyTag propertyTag);
// Recorded (font id and size) for painters.
CARBON_EXPORT OSStatus SetMenuFont(MenuRef menu, SInt16 inFontID, UInt16 inFontSize);
CARBON_EXPORT OSStatus GetMenuFont(MenuRef menu, SInt16* outFontID, UInt16* outFontSize);
// The menu list (menu bar and hierarchical menus) that GetMenuRef and pop-up buttons search by id.
CARBON_EXPORT void InsertMenu(MenuRef theMenu, MenuID beforeID);
CARBON_EXPORT void DeleteMenu(MenuID menuID);
CARBON_EXPORT MenuRef GetMenuRef(MenuID menuID);
#define GetMenuHandle GetMenuRef

// The menu bar: the root menu, whose items' submenus are the bar's menus (each also in the menu list).
// SetRootMenu retains the new root and lets the old one and its menus go; ClearMenuBar empties the bar
// and the whole menu list. AcquireRootMenu answers the root retained (NULL: none).
CARBON_EXPORT OSStatus SetRootMenu(MenuRef inMenu);
CARBON_EXPORT MenuRef AcquireRootMenu(void);
CARBON_EXPORT void ClearMenuBar(void);
// The first item with the command, searched depth first through the menu and its submenus (a NULL menu:
// the root menu); menuItemNotFoundErr when none has it.
CARBON_EXPORT OSStatus EnableMenuCommand(MenuRef inMenu, MenuCommand inCommandID);
CARBON_EXPORT OSStatus DisableMenuCommand(MenuRef inMenu, MenuCommand inCommandID);
// False also when no item has the command.
CARBON_EXPORT Boolean IsMenuCommandEnabled(MenuRef inMenu, MenuCommand inCommandID);
// The menu shown highlighted in the bar (0: none); recorded, the bar is not drawn.
CARBON_EXPORT void HiliteMenu(MenuID menuID);
CARBON_EXPORT MenuID CarbonStandInHilitedMenu(void);
// A command chosen from a menu: kEventCommandProcess with the HICommand to the user focus window's target,
// else the application's.
CARBON_EXPORT OSStatus ProcessHICommand(const HICommand* inCommand);
// Asks the modal responder for an item: (menu id << 16) | item, 0 when none was chosen.
CARBON_EXPORT SInt32 PopUpMenuSelect(MenuRef menu, short top, short left, MenuItemIndex popUpItem);
CARBON_EXPORT OSStatus ContextualMenuSelect(MenuRef inMenu, Point inGlobalLocation, Boolean inReserved,
                                            UInt32 inHelpType, ConstStr255Param inHelpItemString,
                                            const void* inSelection, UInt32* outUserSelectionType,
                                            MenuID* outMenuID, MenuItemIndex* outMenuItem);
CARBON_EXPORT long CarbonStandInLiveMenuCount(void);

#ifdef __cplusplus
}
#endif
