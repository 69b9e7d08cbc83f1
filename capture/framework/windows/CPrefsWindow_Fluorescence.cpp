// The fluorescence page: at most five filters in a list edited in place or through the filter
// editor, and the live colouring and merge prefix options.

#include "capture/framework/prefs/CFluorescencePrefs.h"
#include "capture/framework/util/TextNumbers.h"
#include "capture/framework/util/WindowItems.h"
#include "capture/framework/windows/CFilterWindow.h"
#include "capture/framework/windows/CPrefsWindow.h"
#include "capture/framework/windows/EditorChecks.h"
#include "platform/carbon/Appearance.h"

namespace {
enum : SInt32 { kList = 601, kDelete = 603, kEdit = 604, kLiveColour = 605, kMergePrefix = 606 };
// No code here creates columns, so these ids have to match the ones the list control already
// carries.
enum : DataBrowserPropertyID {
    kNumberColumn = 0x31303030,  // '1000'
    kNameColumn = 0x32303030,    // '2000'
    kWaveColumn = 0x33303030,    // '3000'
    kColourColumn = 0x34303030,  // '4000'
    kActiveColumn = 0x35303030   // '5000'
};
constexpr ItemCount kMaxFilters = 5;

// Shared null guard: callers test the group pointer once and need no separate check for missing
// preferences.
CFluorescencePrefs* fluorescenceOf(CPrefsIF* prefs) { return prefs ? prefs->GetFluorescencePrefs() : nullptr; }

// The filter a row id names (ids are 1-based positions); null for none.
CFilter* filterOf(CFluorescencePrefs* fl, DataBrowserItemID item) {
    // The test for kDataBrowserNoItem comes before the subtraction because that id is 0 and the id
    // type is unsigned, so item - 1 would wrap to a huge index. Row 1 is filter 0 and row 5 is
    // filter 4.
    return fl && item != kDataBrowserNoItem ? fl->GetFilter(item - 1) : nullptr;
}

CFStringRef copyNumber(long value) { return CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%ld"), value); }
}  // namespace

// Wires the list to the static callbacks below. It has to run before Fluorescence_PrefsToWindow
// adds rows, since the browser asks the data callback for the text of each cell it shows. Without
// the list control the method returns early, and the other methods test filterList_ for that case.
void CPrefsWindow::Fluorescence_InitGui() {
    filterList_ = GetWindowItem(window, kList);
    if (!filterList_)
        return;
    DataBrowserCallbacks callbacks{};
    InitDataBrowserCallbacks(&callbacks);
    itemDataUPP_ = NewDataBrowserItemDataUPP(Fluorescence_MyDataBrowserItemDataCallback);
    itemNotificationUPP_ = NewDataBrowserItemNotificationUPP(Fluorescence_MyDataBrowserItemNotificationCallback);
    callbacks.u.v1.itemDataCallback = itemDataUPP_;
    callbacks.u.v1.itemNotificationCallback = itemNotificationUPP_;
    SetDataBrowserCallbacks(filterList_, &callbacks);
    DataBrowserCustomCallbacks custom{};
    InitDataBrowserCustomCallbacks(&custom);
    drawItemUPP_ = NewDataBrowserDrawItemUPP(Fluorescence_MyCustomDrawCallback);
    custom.u.v1.drawItemCallback = drawItemUPP_;
    SetDataBrowserCustomCallbacks(filterList_, &custom);
    // The callbacks are static and receive the control but no user data, so the pointer to this
    // object travels in the control's reference.
    SetControlReference(filterList_, intptr_t(this));
    SetDataBrowserTableViewHiliteStyle(filterList_, kDataBrowserTableViewFillHilite);
    // These three columns are also the ones the data callback reports as editable for a row. Both
    // lists have to agree, or a cell will not open for editing.
    for (DataBrowserPropertyID column : {kNameColumn, kWaveColumn, kActiveColumn})
        SetDataBrowserPropertyFlags(filterList_, column, kDataBrowserPropertyIsEditable);
    cellEditing_ = false;
}

// Fills the page from the preferences. It also serves as the full refresh after a deletion, when
// the positions behind the row ids have shifted.
void CPrefsWindow::Fluorescence_PrefsToWindow() {
    CFluorescencePrefs* fl = fluorescenceOf(prefs_);
    if (!fl || !window)
        return;
    if (filterList_) {
        // A count of 0 with a null id array removes all rows of the container, so the add that
        // follows starts from an empty list.
        RemoveDataBrowserItems(filterList_, kDataBrowserNoItem, 0, nullptr, kDataBrowserItemNoProperty);
        // With a null id array the browser numbers the new rows from 1 upwards, which is the
        // numbering filterOf relies on.
        AddDataBrowserItems(filterList_, kDataBrowserNoItem, fl->GetNumObjects(), nullptr,
                            kDataBrowserItemNoProperty);
    }
    MySetControlValue(window, kLiveColour, fl->showFilterColorInLive.value ? 1 : 0);
    CFStringRef prefix = fl->mergePrefix.GetValue();
    SetWindowItemText(window, kMergePrefix, prefix ? prefix : CFSTR(""));
    // Comes after the rows were rebuilt, because removing them drops the selection that decides
    // whether the buttons are enabled.
    Fluorescence_Enable();
}

// Reads back just the checkbox and the prefix. Changes to filters need no collecting here, since
// the data callback and the filter editor work on the CFilter objects directly.
void CPrefsWindow::Fluorescence_PrefsFromWindow() {
    CFluorescencePrefs* fl = fluorescenceOf(prefs_);
    if (!fl || !window)
        return;
    if (filterList_)
        RemoveDataBrowserItems(filterList_, kDataBrowserNoItem, 0, nullptr, kDataBrowserItemNoProperty);
    fl->showFilterColorInLive.value = MyGetControlValue(window, kLiveColour) != 0;
    // When no text can be fetched the stored prefix stays as it was. A string that was fetched
    // belongs to this method and is released after use.
    if (CFStringRef prefix = GetWindowItemText(window, kMergePrefix)) {
        fl->mergePrefix.SetValue(prefix);
        CFRelease(prefix);
    }
}

namespace {
// Gives the first row of the selection, or kDataBrowserNoItem when the list is missing or the
// query fails. Delete, edit and button enabling all act on this one row, even if several are
// selected.
DataBrowserItemID anchorOf(ControlRef list) {
    DataBrowserItemID first = kDataBrowserNoItem, last = kDataBrowserNoItem;
    if (!list || GetDataBrowserSelectionAnchor(list, &first, &last) != noErr)
        return kDataBrowserNoItem;
    return first;
}
}  // namespace

// The buttons follow the same test that deletion and editing make, namely whether the anchor row
// leads to an existing filter.
void CPrefsWindow::Fluorescence_Enable() {
    if (filterOf(fluorescenceOf(prefs_), anchorOf(filterList_))) {
        EnableWindowItem(window, kDelete, true);
        EnableWindowItem(window, kEdit, true);
    } else {
        DisableWindowItem(window, kDelete, true);
        DisableWindowItem(window, kEdit, true);
    }
}

// Adds a filter in three stages: check the limit, let the user fill in a new CFilter, then hand it
// to the group and show its row. Leaving at either of the last two failures deletes the filter and
// keeps the list unchanged.
void CPrefsWindow::Fluorescence_AddFilter() {
    CFluorescencePrefs* fl = fluorescenceOf(prefs_);
    ItemCount rows = 0;
    if (!fl || !filterList_ ||
        GetDataBrowserItemCount(filterList_, kDataBrowserNoItem, false, kDataBrowserItemNoState, &rows) != noErr)
        return;
    // Checked before the editor opens, so the user is not asked to describe a filter that cannot
    // be added. With 5 rows present the call beeps and ends.
    if (rows >= kMaxFilters) {
        SysBeep(1);
        return;
    }
    CFilterWindow editor(fl);
    CFStringRef title = MyCFCopyLocalizedString(CFSTR("k_NewFiltertTitel_Key"));
    // If the localized title is missing, its key serves as the name, so the new filter does not
    // start without one.
    auto* filter = new CFilter(title ? title : CFSTR("k_NewFiltertTitel_Key"), 390, true);
    if (title)
        CFRelease(title);
    // The filter is not in the group yet, so a dismissed editor leaves this method as its owner.
    if (!editor.Show(filter)) {
        delete filter;
        return;
    }
    // Once AddObject succeeds the filter is no longer deleted here; on refusal it still has to be.
    if (!fl->AddObject(filter)) {
        delete filter;
        return;
    }
    // Read before the new row is selected, so it still names the earlier selection, which is taken
    // out again at the end.
    const DataBrowserItemID anchor = anchorOf(filterList_);
    // Ids are positions counted from 1, so with 3 rows present the new one gets id 4 and maps to
    // filter index 3.
    const DataBrowserItemID row = rows + 1;
    AddDataBrowserItems(filterList_, kDataBrowserNoItem, 1, &row, kDataBrowserItemNoProperty);
    SetDataBrowserSelectedItems(filterList_, 1, &row, kDataBrowserItemsAssign);
    RevealDataBrowserItem(filterList_, row, kNumberColumn, kDataBrowserRevealOnly);
    if (anchor != kDataBrowserNoItem && anchor != row)
        SetDataBrowserSelectedItems(filterList_, 1, &anchor, kDataBrowserItemsRemove);
}

void CPrefsWindow::Fluorescence_DeleteFilter() {
    CFluorescencePrefs* fl = fluorescenceOf(prefs_);
    CFilter* filter = filterOf(fl, anchorOf(filterList_));
    if (!filter) {
        SysBeep(1);
        return;
    }
    fl->DeleteObject(filter);
    // Deleting filter 2 of 4 turns the former rows 3 and 4 into 2 and 3. Rebuilding the whole list
    // keeps ids and positions in step, where removing a single row would leave a gap.
    Fluorescence_PrefsToWindow();
}

// Reached from the double click notification, and like deletion it works on the anchor row. The
// editor receives the existing CFilter, so on success one row needs redrawing and nothing has to
// be added.
void CPrefsWindow::Fluorescence_EditFilter() {
    CFluorescencePrefs* fl = fluorescenceOf(prefs_);
    const DataBrowserItemID row = anchorOf(filterList_);
    CFilter* filter = filterOf(fl, row);
    if (!filter) {
        SysBeep(1);
        return;
    }
    CFilterWindow editor(fl);
    if (editor.Show(filter))
        UpdateDataBrowserItems(filterList_, kDataBrowserNoItem, 1, &row, kDataBrowserItemNoProperty,
                               kDataBrowserItemNoProperty);
}

// Makes the delete keys remove the selected filter. Character 8 is backspace and 127 is forward
// delete; other keys, or a focus outside the list, are left to the next handler.
OSStatus CPrefsWindow::Fluorescence_HandleKey(EventRef event) {
    char c = 0;
    GetEventParameter(event, kEventParamKeyMacCharCodes, typeChar, nullptr, 1, nullptr, &c);
    ControlRef focus = nullptr;
    // While a cell is being edited the same keys must erase characters in its text, so
    // cellEditing_ keeps them from deleting the whole filter.
    if (cellEditing_ || (c != 127 && c != 8) || !window || GetKeyboardFocus(window, &focus) != noErr ||
        !focus || focus != filterList_)
        return eventNotHandledErr;
    Fluorescence_DeleteFilter();
    Fluorescence_Enable();
    return noErr;
}

// One callback serves both directions: with setValue false it supplies cell contents, with
// setValue true it checks an edit and stores it in the filter. A rejected edit leaves the filter
// unchanged and still returns noErr, as the user has already been told by an alert.
OSStatus CPrefsWindow::Fluorescence_MyDataBrowserItemDataCallback(ControlRef browser, DataBrowserItemID item,
                                                                  DataBrowserPropertyID property,
                                                                  DataBrowserItemDataRef itemData, Boolean setValue) {
    CPrefsWindow* self = FromControl(browser);
    CFluorescencePrefs* fl = self ? fluorescenceOf(self->prefs_) : nullptr;
    CFilter* filter = filterOf(fl, item);
    if (!filter)
        return noErr;
    if (!setValue) {
        CFStringRef text = nullptr;
        switch (property) {
        // Here the property asks a question about a row, and the column it concerns has to be
        // fetched from the item data.
        case kDataBrowserItemIsEditableProperty: {
            DataBrowserPropertyID column = 0;
            GetDataBrowserItemDataProperty(itemData, &column);
            return SetDataBrowserItemDataBooleanValue(
                itemData, column == kNameColumn || column == kWaveColumn || column == kActiveColumn);
        }
        case kNumberColumn:
            text = copyNumber(long(item));
            break;
        case kNameColumn:
            return SetDataBrowserItemDataText(itemData, filter->name.GetValue() ? filter->name.GetValue()
                                                                                : CFSTR(""));
        case kWaveColumn:
            text = copyNumber(long(filter->wavelength.value));
            break;
        case kActiveColumn:
            return SetDataBrowserItemDataButtonValue(itemData, filter->active.value ? kThemeButtonOn
                                                                                    : kThemeButtonOff);
        // The cell has no text or value to supply, because Fluorescence_MyCustomDrawCallback
        // paints it.
        case kColourColumn:
            return noErr;
        default:
            return errDataBrowserPropertyNotSupported;
        }
        const OSStatus status = SetDataBrowserItemDataText(itemData, text ? text : CFSTR(""));
        if (text)
            CFRelease(text);
        return status;
    }
    switch (property) {
    case kNameColumn: {
        CFStringRef text = nullptr;
        if (GetDataBrowserItemDataText(itemData, &text) != noErr || !text)
            return noErr;
        if (CFStringGetLength(text) == 0)
            EditorAlert(CFSTR("k_FilterName_Empty"));
        else if (!fl->CheckUniqueDyeName(filter, text))
            EditorAlert(CFSTR("k_FilterName_NotUnique"));
        else
            filter->name.SetValue(text);
        CFRelease(text);
        return noErr;
    }
    case kWaveColumn: {
        CFStringRef text = nullptr;
        if (GetDataBrowserItemDataText(itemData, &text) != noErr || !text)
            return noErr;
        if (CFStringGetLength(text) > 0) {
            // The conversion reads a leading number and gives 0 when there is none, so an entry
            // such as "abc" reaches the range check as 0. An empty entry is skipped without an
            // alert.
            const long nm = CFStringGetIntValue(text);
            if (!CFluorescencePrefs::CheckValidWaveLength(nm))
                EditorAlert(CFSTR("k_Wavelength_OutOfRange"));
            else if (!fl->CheckUniqueWaveLength(filter, nm))
                EditorAlert(CFSTR("k_Wavelength_NotUnique"));
            else
                filter->wavelength.value = int32_t(nm);
        }
        CFRelease(text);
        return noErr;
    }
    case kActiveColumn: {
        ThemeButtonValue value = kThemeButtonOff;
        if (GetDataBrowserItemDataButtonValue(itemData, &value) == noErr)
            filter->active.value = value == kThemeButtonOn;
        return noErr;
    }
    default:
        return errDataBrowserPropertyNotSupported;
    }
}

// Keeps cellEditing_ in step with the browser's in-place editor, which Fluorescence_HandleKey
// depends on, and opens the filter editor on a double click.
void CPrefsWindow::Fluorescence_MyDataBrowserItemNotificationCallback(ControlRef browser, DataBrowserItemID,
                                                                      DataBrowserItemNotification message) {
    CPrefsWindow* self = FromControl(browser);
    if (!self)
        return;
    switch (message) {
    case kDataBrowserEditStarted:
        self->cellEditing_ = true;
        break;
    case kDataBrowserEditStopped:
        self->cellEditing_ = false;
        break;
    case kDataBrowserItemDoubleClicked:
        self->Fluorescence_EditFilter();
        break;
    default:
        break;
    }
}

// Fills the colour cell with the filter's own colour. Other columns, and rows without a filter,
// are left untouched.
void CPrefsWindow::Fluorescence_MyCustomDrawCallback(ControlRef browser, DataBrowserItemID item,
                                                     DataBrowserPropertyID property, DataBrowserItemState,
                                                     const Rect* cell, SInt16, Boolean) {
    CPrefsWindow* self = FromControl(browser);
    CFilter* filter = self ? filterOf(fluorescenceOf(self->prefs_), item) : nullptr;
    if (property != kColourColumn || !filter || !cell)
        return;
    RGBColor colour{0, 0, 0}, previous{};
    filter->GetRGBColor(&colour);
    // The foreground colour belongs to the port and outlives this call, so it is saved and put
    // back to keep later drawing from taking on the filter's colour.
    GetForeColor(&previous);
    RGBForeColor(&colour);
    PaintRect(cell);
    RGBForeColor(&previous);
}
