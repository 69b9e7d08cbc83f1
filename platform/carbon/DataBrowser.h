#pragma once

// Data browser stand-in, list view only: rows by item id, columns by property id (text, check box,
// slider value, custom draw), one selection with an anchor, in-place editing of text cells, and the
// item-data, notification and custom draw callbacks. The browser keeps no cell data of its own: every
// cell is asked from the item-data callback when it is drawn or edited. Main thread.

#include "platform/carbon/Controls.h"

#ifdef __cplusplus
extern "C" {
#endif

// Pointer-sized, so a caller's pointer fits as an item id.
typedef uintptr_t DataBrowserItemID;
typedef UInt32 DataBrowserPropertyID;
typedef OSType DataBrowserPropertyType;
typedef UInt32 DataBrowserPropertyFlags;
typedef UInt32 DataBrowserItemNotification;
typedef UInt32 DataBrowserItemState;
typedef UInt32 DataBrowserSetOption;
typedef UInt32 DataBrowserRevealOptions;
typedef UInt32 DataBrowserTableViewHiliteStyle;
typedef UInt32 DataBrowserTableViewColumnIndex;
typedef OSType DataBrowserViewStyle;
typedef UInt16 DataBrowserTableViewRowHeight;
typedef UInt16 DataBrowserTableViewColumnWidth;
typedef SInt16 ThemeButtonValue;
typedef struct OpaqueDataBrowserItemDataRef* DataBrowserItemDataRef;

enum { kDataBrowserListView = 0x6c737476 /* 'lstv' */ };
enum { kDataBrowserNoItem = 0 };
enum {
    kDataBrowserItemNoProperty = 0,
    kDataBrowserItemIsActiveProperty = 1,
    kDataBrowserItemIsSelectableProperty = 2,
    kDataBrowserItemIsEditableProperty = 3,
    kDataBrowserItemIsContainerProperty = 4
};
enum {
    kDataBrowserCustomType = 0x3f3f3f3f,   // '????': drawn by the custom draw callback
    kDataBrowserTextType = 0x74657874,     // 'text'
    kDataBrowserCheckboxType = 0x63686278, // 'chbx'
    kDataBrowserSliderType = 0x736c6472    // 'sldr'
};
enum { kDataBrowserPropertyIsMutable = 1u << 0, kDataBrowserPropertyIsEditable = kDataBrowserPropertyIsMutable };
enum {
    kDataBrowserItemAdded = 1,
    kDataBrowserItemRemoved = 2,
    kDataBrowserEditStarted = 3,
    kDataBrowserEditStopped = 4,
    kDataBrowserItemSelected = 5,
    kDataBrowserItemDeselected = 6,
    kDataBrowserItemDoubleClicked = 7
};
enum { kDataBrowserItemNoState = 0, kDataBrowserItemIsSelected = 1u << 0 };
enum {
    kDataBrowserItemsAdd = 0,
    kDataBrowserItemsAssign = 1,
    kDataBrowserItemsToggle = 2,
    kDataBrowserItemsRemove = 3
};
enum { kDataBrowserRevealOnly = 0, kDataBrowserRevealAndCenterInView = 1u << 0 };
enum { kDataBrowserTableViewMinimalHilite = 0, kDataBrowserTableViewFillHilite = 1 };
enum { kThemeButtonOff = 0, kThemeButtonOn = 1, kThemeButtonMixed = 2 };
enum {
    errDataBrowserNotConfigured = -4970,
    errDataBrowserItemNotFound = -4971,
    errDataBrowserItemNotAdded = -4975,
    errDataBrowserPropertyNotFound = -4972,
    errDataBrowserInvalidPropertyPart = -4973,
    errDataBrowserInvalidPropertyData = -4974,
    errDataBrowserPropertyNotSupported = -4979
};
// The part a click on a row answers (the control hit's part).
enum { kCarbonStandInDataBrowserRowPart = 1 };
// Geometry of the list: a header row of this height above the rows; default row height and width.
enum {
    kCarbonStandInDataBrowserHeaderHeight = 17,
    kCarbonStandInDataBrowserDefaultRowHeight = 18,
    kCarbonStandInDataBrowserDefaultColumnWidth = 80
};

// Asked for a cell (setValue false: fill itemData; true: take the edited value from it) and for the
// item properties (kDataBrowserItemIsEditableProperty: GetDataBrowserItemDataProperty names the
// column asked about; answer with SetDataBrowserItemDataBooleanValue). Unsupported properties answer
// errDataBrowserPropertyNotSupported.
typedef OSStatus (*DataBrowserItemDataProcPtr)(ControlRef browser, DataBrowserItemID item,
                                               DataBrowserPropertyID property, DataBrowserItemDataRef itemData,
                                               Boolean setValue);
typedef DataBrowserItemDataProcPtr DataBrowserItemDataUPP;
typedef void (*DataBrowserItemNotificationProcPtr)(ControlRef browser, DataBrowserItemID item,
                                                   DataBrowserItemNotification message);
typedef DataBrowserItemNotificationProcPtr DataBrowserItemNotificationUPP;
typedef Boolean (*DataBrowserItemCompareProcPtr)(ControlRef browser, DataBrowserItemID itemOne,
                                                 DataBrowserItemID itemTwo, DataBrowserPropertyID sortProperty);
typedef DataBrowserItemCompareProcPtr DataBrowserItemCompareUPP;
// theRect is in the window's content coordinates; the current port is the window's, drawing into the
// render (QuickDraw.h).
typedef void (*DataBrowserDrawItemProcPtr)(ControlRef browser, DataBrowserItemID item, DataBrowserPropertyID property,
                                           DataBrowserItemState itemState, const Rect* theRect, SInt16 gdDepth,
                                           Boolean colorDevice);
typedef DataBrowserDrawItemProcPtr DataBrowserDrawItemUPP;

CARBON_EXPORT DataBrowserItemDataUPP NewDataBrowserItemDataUPP(DataBrowserItemDataProcPtr proc);
CARBON_EXPORT void DisposeDataBrowserItemDataUPP(DataBrowserItemDataUPP upp);
CARBON_EXPORT DataBrowserItemNotificationUPP NewDataBrowserItemNotificationUPP(DataBrowserItemNotificationProcPtr proc);
CARBON_EXPORT void DisposeDataBrowserItemNotificationUPP(DataBrowserItemNotificationUPP upp);
CARBON_EXPORT DataBrowserDrawItemUPP NewDataBrowserDrawItemUPP(DataBrowserDrawItemProcPtr proc);
CARBON_EXPORT void DisposeDataBrowserDrawItemUPP(DataBrowserDrawItemUPP upp);

enum { kDataBrowserLatestCallbacks = 0, kDataBrowserLatestCustomCallbacks = 0 };
typedef struct DataBrowserCallbacks {
    UInt32 version;
    union {
        struct {
            DataBrowserItemDataUPP itemDataCallback;
            DataBrowserItemCompareUPP itemCompareCallback;
            DataBrowserItemNotificationUPP itemNotificationCallback;
            void* reserved[7];
        } v1;
    } u;
} DataBrowserCallbacks;
typedef struct DataBrowserCustomCallbacks {
    UInt32 version;
    union {
        struct {
            DataBrowserDrawItemUPP drawItemCallback;
            void* reserved[6];
        } v1;
    } u;
} DataBrowserCustomCallbacks;

typedef struct DataBrowserTableViewColumnDesc {
    DataBrowserPropertyID propertyID;
    DataBrowserPropertyType propertyType;
    DataBrowserPropertyFlags propertyFlags;
} DataBrowserTableViewColumnDesc;
typedef struct DataBrowserListViewHeaderDesc {
    UInt32 version;
    UInt16 minimumWidth;
    UInt16 maximumWidth;
    SInt16 titleOffset;
    CFStringRef titleString;
    UInt16 initialOrder;
    ControlFontStyleRec btnFontStyle;
    ControlButtonContentInfo btnContentInfo;
} DataBrowserListViewHeaderDesc;
typedef struct DataBrowserListViewColumnDesc {
    DataBrowserTableViewColumnDesc propertyDesc;
    DataBrowserListViewHeaderDesc headerBtnDesc;
} DataBrowserListViewColumnDesc;
enum { kDataBrowserListViewLatestHeaderDesc = 0, kDataBrowserListViewAppendColumn = 0xFFFFFFFFu };

// Creation: a list view (other styles: paramErr) in the window's root.
CARBON_EXPORT OSStatus CreateDataBrowserControl(WindowRef window, const Rect* boundsRect, DataBrowserViewStyle style,
                                                ControlRef* outControl);
// A control that is not a data browser: errUnknownControl for every call below.
CARBON_EXPORT OSStatus InitDataBrowserCallbacks(DataBrowserCallbacks* callbacks);
CARBON_EXPORT OSStatus InitDataBrowserCustomCallbacks(DataBrowserCustomCallbacks* callbacks);
CARBON_EXPORT OSStatus SetDataBrowserCallbacks(ControlRef browser, const DataBrowserCallbacks* callbacks);
CARBON_EXPORT OSStatus GetDataBrowserCallbacks(ControlRef browser, DataBrowserCallbacks* callbacks);
CARBON_EXPORT OSStatus SetDataBrowserCustomCallbacks(ControlRef browser, const DataBrowserCustomCallbacks* callbacks);

// Columns: a property id already present gives errDataBrowserInvalidPropertyData; the width is the
// header's minimum width (0: the default). Title retained.
CARBON_EXPORT OSStatus AddDataBrowserListViewColumn(ControlRef browser, DataBrowserListViewColumnDesc* columnDesc,
                                                    DataBrowserTableViewColumnIndex position);
CARBON_EXPORT OSStatus RemoveDataBrowserTableViewColumn(ControlRef browser, DataBrowserPropertyID column);
CARBON_EXPORT OSStatus GetDataBrowserTableViewColumnCount(ControlRef browser, UInt32* numColumns);
// Unknown property: errDataBrowserPropertyNotFound.
CARBON_EXPORT OSStatus SetDataBrowserPropertyFlags(ControlRef browser, DataBrowserPropertyID property,
                                                   DataBrowserPropertyFlags flags);
CARBON_EXPORT OSStatus GetDataBrowserPropertyFlags(ControlRef browser, DataBrowserPropertyID property,
                                                   DataBrowserPropertyFlags* flags);
CARBON_EXPORT OSStatus SetDataBrowserTableViewNamedColumnWidth(ControlRef browser, DataBrowserPropertyID column,
                                                               UInt16 width);
CARBON_EXPORT OSStatus SetDataBrowserTableViewRowHeight(ControlRef browser, UInt16 height);
CARBON_EXPORT OSStatus SetDataBrowserTableViewHiliteStyle(ControlRef browser, DataBrowserTableViewHiliteStyle style);
CARBON_EXPORT OSStatus GetDataBrowserTableViewHiliteStyle(ControlRef browser, DataBrowserTableViewHiliteStyle* style);

// Items (container kDataBrowserNoItem: the list). items NULL: the ids 1..numItems. Adding an id that
// is present: errDataBrowserItemNotAdded, nothing added. Removing with numItems 0 removes all; each
// removed item gets kDataBrowserItemRemoved (a selected one kDataBrowserItemDeselected first), and
// an edit in progress ends without taking its text.
CARBON_EXPORT OSStatus AddDataBrowserItems(ControlRef browser, DataBrowserItemID container, ItemCount numItems,
                                           const DataBrowserItemID* items, DataBrowserPropertyID preSortProperty);
CARBON_EXPORT OSStatus RemoveDataBrowserItems(ControlRef browser, DataBrowserItemID container, ItemCount numItems,
                                              const DataBrowserItemID* items, DataBrowserPropertyID preSortProperty);
// Marks the rows for redrawing (cells are always asked afresh).
CARBON_EXPORT OSStatus UpdateDataBrowserItems(ControlRef browser, DataBrowserItemID container, ItemCount numItems,
                                              const DataBrowserItemID* items, DataBrowserPropertyID preSortProperty,
                                              DataBrowserPropertyID propertyID);
CARBON_EXPORT OSStatus GetDataBrowserItemCount(ControlRef browser, DataBrowserItemID container, Boolean recurse,
                                               DataBrowserItemState state, ItemCount* numItems);
// The row's position (0-based) in the list: errDataBrowserItemNotFound when absent.
CARBON_EXPORT OSStatus GetDataBrowserTableViewItemRow(ControlRef browser, DataBrowserItemID item, UInt32* row);

// Selection: ids not in the list are ignored; each change notifies selected/deselected per item.
CARBON_EXPORT OSStatus SetDataBrowserSelectedItems(ControlRef browser, ItemCount numItems,
                                                   const DataBrowserItemID* items, DataBrowserSetOption operation);
CARBON_EXPORT Boolean IsDataBrowserItemSelected(ControlRef browser, DataBrowserItemID item);
// The first and last selected rows in list order (both kDataBrowserNoItem when none).
CARBON_EXPORT OSStatus GetDataBrowserSelectionAnchor(ControlRef browser, DataBrowserItemID* first,
                                                     DataBrowserItemID* last);
// Scrolls the rows so the item's row is inside the view; unknown item: errDataBrowserItemNotFound.
CARBON_EXPORT OSStatus RevealDataBrowserItem(ControlRef browser, DataBrowserItemID item,
                                             DataBrowserPropertyID propertyID, DataBrowserRevealOptions options);
CARBON_EXPORT OSStatus GetDataBrowserScrollPosition(ControlRef browser, UInt32* top, UInt32* left);
CARBON_EXPORT OSStatus SetDataBrowserScrollPosition(ControlRef browser, UInt32 top, UInt32 left);

// In-place editing: starts an edit of a text cell the callback calls editable (kDataBrowserEditStarted;
// the cell's text, all selected); kDataBrowserNoItem ends the current edit, handing its text to the
// callback (setValue true), then kDataBrowserEditStopped. A cell that is not editable:
// errDataBrowserInvalidPropertyPart.
CARBON_EXPORT OSStatus SetDataBrowserEditItem(ControlRef browser, DataBrowserItemID item,
                                              DataBrowserPropertyID property);
CARBON_EXPORT OSStatus GetDataBrowserEditItem(ControlRef browser, DataBrowserItemID* item,
                                              DataBrowserPropertyID* property);
// The text being edited (a new string; NULL when no edit runs).
CARBON_EXPORT CFStringRef CarbonStandInCopyDataBrowserEditText(ControlRef browser);
// A cell's rectangle in the browser's view coordinates (rows scrolled); errDataBrowserItemNotFound or
// errDataBrowserPropertyNotFound.
CARBON_EXPORT OSStatus CarbonStandInGetDataBrowserCellBounds(ControlRef browser, DataBrowserItemID item,
                                                             DataBrowserPropertyID property, HIRect* outBounds);

// ---- Item data (inside the item-data callback) ----
// The text given by a get is retained by the browser; a text read after an edit is a new string the
// caller releases. A value of another kind than the cell's is kept as given.
CARBON_EXPORT OSStatus SetDataBrowserItemDataText(DataBrowserItemDataRef itemData, CFStringRef theData);
CARBON_EXPORT OSStatus GetDataBrowserItemDataText(DataBrowserItemDataRef itemData, CFStringRef* theData);
CARBON_EXPORT OSStatus SetDataBrowserItemDataButtonValue(DataBrowserItemDataRef itemData, ThemeButtonValue theData);
CARBON_EXPORT OSStatus GetDataBrowserItemDataButtonValue(DataBrowserItemDataRef itemData, ThemeButtonValue* theData);
CARBON_EXPORT OSStatus SetDataBrowserItemDataBooleanValue(DataBrowserItemDataRef itemData, Boolean theData);
CARBON_EXPORT OSStatus GetDataBrowserItemDataBooleanValue(DataBrowserItemDataRef itemData, Boolean* theData);
CARBON_EXPORT OSStatus SetDataBrowserItemDataValue(DataBrowserItemDataRef itemData, SInt32 theData);
CARBON_EXPORT OSStatus GetDataBrowserItemDataValue(DataBrowserItemDataRef itemData, SInt32* theData);
// A slider cell's range (a get answers them with the value); a drag on an editable slider cell sets
// each new value (linear between the ends of the cell's track, 3 pixels in from each side) at once.
CARBON_EXPORT OSStatus SetDataBrowserItemDataMinimum(DataBrowserItemDataRef itemData, SInt32 theData);
CARBON_EXPORT OSStatus GetDataBrowserItemDataMinimum(DataBrowserItemDataRef itemData, SInt32* theData);
CARBON_EXPORT OSStatus SetDataBrowserItemDataMaximum(DataBrowserItemDataRef itemData, SInt32 theData);
CARBON_EXPORT OSStatus GetDataBrowserItemDataMaximum(DataBrowserItemDataRef itemData, SInt32* theData);
// The column a property query (kDataBrowserItemIsEditableProperty) is about.
CARBON_EXPORT OSStatus GetDataBrowserItemDataProperty(DataBrowserItemDataRef itemData, DataBrowserPropertyID* theData);
CARBON_EXPORT OSStatus GetDataBrowserItemDataItemID(DataBrowserItemDataRef itemData, DataBrowserItemID* theData);

#ifdef __cplusplus
}
#endif
