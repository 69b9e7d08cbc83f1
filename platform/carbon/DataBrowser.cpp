// The data browser's list view: columns, rows, selection, in-place editing of text cells, check box
// toggles, double clicks, scrolling and drawing. Cells are never cached: every draw and edit asks the
// item-data callback, as the application expects its model to be the only copy.

#include "platform/carbon/DataBrowser.h"

#include "platform/carbon/QuickDrawInternal.h"
#include "platform/carbon/Rendering.h"
#include "platform/carbon/ToolboxInternal.h"
#include "platform/quartz/HITheme.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

// Runs a list control whose rows are item ids and whose cell contents belong to the application.
// Drawing, clicking and editing fetch or store a cell by passing a record of this type to the
// item-data callback. Browser holds the columns, items, selection, scroll offset and the one edit
// in progress, and the exported functions reach it from the control through browserOf. A callback
// may destroy the control, which is why carbon::isView is asked again after calls that can run
// one.
struct OpaqueDataBrowserItemDataRef {
    DataBrowserItemID item = 0;
    DataBrowserPropertyID property = 0; // the column a property query is about
    CFStringRef text = nullptr;         // retained
    ThemeButtonValue button = 0;
    Boolean boolean = false;
    SInt32 value = 0, minimum = 0, maximum = 0;
    // These tell an answer from a default: draw shows text only with gotText, and editable() takes
    // a missing gotBoolean as no objection. Minimum and maximum have no flag.
    bool gotText = false, gotButton = false, gotBoolean = false, gotValue = false;
    ~OpaqueDataBrowserItemDataRef() {
        // Drops the one reference the record owns, which SetDataBrowserItemDataText retained or
        // endEdit created.
        if (text)
            CFRelease(text);
    }
};

namespace {

// The item data accessors: a null record or out pointer is paramErr.
template <class T>
OSStatus setItemData(DataBrowserItemDataRef d, T OpaqueDataBrowserItemDataRef::*field, T v,
                     bool OpaqueDataBrowserItemDataRef::*given = nullptr) {
    if (!d)
        return paramErr;
    d->*field = v;
    // The minimum and maximum setters pass no flag, hence the test.
    if (given)
        d->*given = true;
    return noErr;
}

// Does not look at the got flags: a field that nobody set is answered with its default, such as 0
// for value, and noErr.
template <class T>
OSStatus getItemData(DataBrowserItemDataRef d, T OpaqueDataBrowserItemDataRef::*field, T* out) {
    if (!d || !out)
        return paramErr;
    *out = d->*field;
    return noErr;
}

using carbon::Kind;

constexpr double kHeader = kCarbonStandInDataBrowserHeaderHeight;

// Copies of a Column share the title's single retain. It is released when the column is removed or
// the Browser destroyed, so code holding a copy must not release it.
struct Column {
    DataBrowserPropertyID id = 0;
    DataBrowserPropertyType type = kDataBrowserTextType;
    DataBrowserPropertyFlags flags = 0;
    CFStringRef title = nullptr; // retained
    UInt16 width = kCarbonStandInDataBrowserDefaultColumnWidth;
};

// Takes the colour as 0xRRGGBB: 0xFF8000 gives red 1.0, green 128/255 (about 0.5) and blue 0.
void setFill(CGContextRef c, UInt32 rgb) {
    CGContextSetRGBFillColor(c, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0, 1);
}

void frame(CGContextRef c, HIRect r) {
    if (r.size.width < 1 || r.size.height < 1)
        return;
    const UInt32 rgb = kCarbonStandInRenderFrame;
    CGContextSetRGBStrokeColor(c, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0, 1);
    CGContextSetLineWidth(c, 1);
    // The inset of half the line width keeps the stroke inside r: from x 10 with width 20, the
    // path runs from 10.5 to 29.5 and the ink covers 10 to 30.
    CGContextStrokeRect(c, CGRectInset(r, 0.5, 0.5));
}

void text(CGContextRef c, CFStringRef s, HIRect box, bool enabled) {
    // Callers subtract margins without checking, so a box can arrive with a negative width: a
    // column 4 wide gives its title a box of -2, and nothing is drawn.
    if (!s || CFStringGetLength(s) == 0 || box.size.width <= 0 || box.size.height <= 0)
        return;
    setFill(c, enabled ? kCarbonStandInRenderText : kCarbonStandInRenderDisabledText);
    HIThemeTextInfo info{};
    info.fontID = kThemeSmallSystemFont;
    info.horizontalFlushness = kHIThemeTextHorizontalFlushLeft;
    info.verticalFlushness = kHIThemeTextVerticalFlushCenter;
    info.truncationPosition = kHIThemeTextTruncationEnd;
    info.truncationMaxLines = 1;
    HIThemeDrawTextBox(s, &box, &info, c, kHIThemeOrientationNormal);
}

// The view extension behind one data browser control. It does not store the ControlRef, so methods
// that need the view are passed it. An editItem_ of 0 means that no edit is in progress.
class Browser final : public carbon::ViewExtension {
public:
    ~Browser() override {
        for (Column& c : columns_)
            if (c.title)
                CFRelease(c.title);
    }

    ControlPartCode hitTest(ControlRef v, HIPoint p) override {
        // View coordinates begin at boundsOrigin, not necessarily at zero. Points in the header
        // answer the row part too.
        const HIRect b{v->boundsOrigin, v->frame.size};
        return CGRectContainsPoint(b, p) ? ControlPartCode(kCarbonStandInDataBrowserRowPart)
                                         : ControlPartCode(kControlNoPart);
    }

    // Handles one press through to its release. A slider drag is followed live; other presses wait
    // for the release, commit an edit open in another cell, and are then judged in order: no item,
    // double click, check box, start of an edit, plain selection. The answer is kControlNoPart
    // once the view is gone.
    ControlPartCode track(ControlRef v, HIPoint start, ControlPartCode part, UInt32 clicks) override {
        DataBrowserItemID item = 0;
        DataBrowserPropertyID property = 0;
        cellAt(v, start, &item, &property);
        if (const Column* col = column(property);
            item && clicks < 2 && col && col->type == kDataBrowserSliderType && editable(v, item, property)) {
            slide(v, item, property, start);
            return carbon::isView(v) ? part : ControlPartCode(kControlNoPart);
        }
        // The condition above may have called the application through editable(), so the view has
        // to be checked even when no slider was dragged.
        if (!carbon::isView(v))
            return kControlNoPart;
        HIPoint p = start;
        bool released = false;
        // The points are dropped: the cell under the press decides what happens, wherever the
        // pointer is released.
        while (carbon::nextPointerPoint(&p, &released) && !released) {
        }
        // Committing before the click acts means the text has been offered to the application
        // before any selection or check box callback runs. A click inside the edited cell leaves
        // the edit open.
        if (editItem_ && (item != editItem_ || property != editProperty_)) {
            endEdit(v, true);
            if (!carbon::isView(v))
                return kControlNoPart;
        }
        if (!item) {
            // cellAt finds no item in the header or below the last row; only the second clears the
            // selection.
            if (start.y - v->boundsOrigin.y >= kHeader) // below the header: the empty rows
                select(v, {}, kDataBrowserItemsAssign);
            return carbon::isView(v) ? part : ControlPartCode(kControlNoPart);
        }
        // Tested before the check box, so the second click of a double click does not toggle the
        // box again. The item is selected first, so the double-click handler finds it as the
        // selection.
        if (clicks >= 2) {
            select(v, {item}, kDataBrowserItemsAssign);
            if (carbon::isView(v))
                notify(v, item, kDataBrowserItemDoubleClicked);
            return carbon::isView(v) ? part : ControlPartCode(kControlNoPart);
        }
        const Column* col = column(property);
        if (col && col->type == kDataBrowserCheckboxType && editable(v, item, property)) {
            toggle(v, item, property);
            return carbon::isView(v) ? part : ControlPartCode(kControlNoPart);
        }
        // A text cell opens for editing only if its row was already the sole selection before this
        // click; the first click on a row just selects it.
        const bool onlySelected = selected_.size() == 1 && selected_.count(item);
        if (onlySelected && col && col->type == kDataBrowserTextType && item != editItem_) {
            // When the edit is refused, for example because the column is not editable, the click
            // falls through to plain selection.
            if (startEdit(v, item, property) == noErr || !carbon::isView(v))
                return carbon::isView(v) ? part : ControlPartCode(kControlNoPart);
        }
        if (item != editItem_)
            select(v, {item}, kDataBrowserItemsAssign);
        return carbon::isView(v) ? part : ControlPartCode(kControlNoPart);
    }

    OSStatus key(ControlRef v, EventRef e) override {
        // Keys are taken only during an edit. From here on every key is reported as handled,
        // including the ones that do nothing.
        if (!editItem_)
            return eventNotHandledErr;
        UInt8 ch = 0;
        GetEventParameter(e, kEventParamKeyMacCharCodes, typeChar, nullptr, 1, nullptr, &ch);
        switch (ch) {
        case 3:
        case 13:
        case 9:
            endEdit(v, true);
            return noErr;
        // Escape drops the typed text: with keep false, endEdit does not call the item-data
        // callback to store it.
        case 27:
            endEdit(v, false);
            return noErr;
        case 28:
            // A selection collapses to its start without a further step: 2 to 5 puts the caret at
            // 2. With no selection the caret moves one unit, 5 to 4, and stays at 0. Code 29
            // mirrors this towards the end.
            caret_ = selStart_ == selEnd_ ? (caret_ ? caret_ - 1 : 0) : selStart_;
            selStart_ = selEnd_ = caret_;
            return noErr;
        case 29:
            caret_ = selStart_ == selEnd_ ? std::min(edit_.size(), caret_ + 1) : selEnd_;
            selStart_ = selEnd_ = caret_;
            return noErr;
        case 30:
        case 31:
            return noErr;
        case 8:
        case 127:
            // With nothing selected, the range is first widened by one unit, backwards for 8 and
            // forwards for 127. At caret 3, code 8 selects 2 to 3 and the replacement below erases
            // it; at the start of the text it has nothing to widen and erases nothing.
            if (selStart_ == selEnd_) {
                if (ch == 8 && selStart_ > 0)
                    --selStart_;
                else if (ch == 127 && selEnd_ < edit_.size())
                    ++selEnd_;
            }
            replace(u"");
            return noErr;
        default:
            break;
        }
        // Remaining control codes are swallowed here so that they never enter the text. This
        // includes 0, the value ch keeps if the event gives no character.
        if (ch < 32)
            return noErr;
        // The key arrives as one MacRoman byte and the edit text is UTF-16: 0x8E becomes U+00E9. A
        // failed conversion inserts a question mark.
        CFStringRef s = CFStringCreateWithBytes(nullptr, &ch, 1, kCFStringEncodingMacRoman, false);
        UniChar u = s && CFStringGetLength(s) == 1 ? CFStringGetCharacterAtIndex(s, 0) : UniChar('?');
        if (s)
            CFRelease(s);
        replace(std::u16string(1, char16_t(u)));
        return noErr;
    }

    void focusLost(ControlRef v) override {
        // Losing the focus commits the text, as Return does, rather than dropping it.
        if (editItem_)
            endEdit(v, true);
    }

    void draw(ControlRef v, CGContextRef c) override;

    // ---- the C interface's work ----
    DataBrowserCallbacks callbacks{};
    DataBrowserCustomCallbacks custom{};
    UInt16 rowHeight = kCarbonStandInDataBrowserDefaultRowHeight;
    DataBrowserTableViewHiliteStyle hiliteStyle = kDataBrowserTableViewMinimalHilite;

    std::vector<Column>& columns() { return columns_; }
    // The pointer is into columns_, so adding or removing a column invalidates it.
    Column* column(DataBrowserPropertyID id) {
        for (Column& c : columns_)
            if (c.id == id)
                return &c;
        return nullptr;
    }
    const std::vector<DataBrowserItemID>& items() const { return items_; }
    bool has(DataBrowserItemID item) const { return std::find(items_.begin(), items_.end(), item) != items_.end(); }
    bool isSelected(DataBrowserItemID item) const { return selected_.count(item) != 0; }
    size_t selectedCount() const { return selected_.size(); }

    OSStatus add(ControlRef v, const std::vector<DataBrowserItemID>& ids) {
        std::set<DataBrowserItemID> fresh;
        // The whole list is checked before anything is added, so one bad id leaves the rows
        // unchanged and sends no notification. With rows 1 and 2, adding {3, 2} fails and 3 stays
        // out; fresh catches repeats within the call, such as {4, 4}.
        for (DataBrowserItemID id : ids)
            if (id == kDataBrowserNoItem || has(id) || !fresh.insert(id).second)
                return errDataBrowserItemNotAdded;
        for (DataBrowserItemID id : ids) {
            items_.push_back(id);
            notify(v, id, kDataBrowserItemAdded);
            // The callback destroyed the view; the remaining ids are dropped and this is not
            // treated as an error.
            if (!carbon::isView(v))
                return noErr;
        }
        v->needsDisplay = true;
        return noErr;
    }

    OSStatus remove(ControlRef v, std::vector<DataBrowserItemID> ids) {
        // An empty list means every item, which is why ids is taken by value: it can be filled in
        // here. As in add, all ids are checked before the first change.
        if (ids.empty())
            ids = items_;
        for (DataBrowserItemID id : ids)
            if (!has(id))
                return errDataBrowserItemNotFound;
        // An edit in a row about to go is abandoned, not stored.
        if (editItem_ && std::find(ids.begin(), ids.end(), editItem_) != ids.end())
            endEdit(v, false);
        for (DataBrowserItemID id : ids) {
            if (!carbon::isView(v))
                return noErr;
            // The deselection is reported while the item is still in the list, and the removal
            // only once it has left.
            if (selected_.erase(id))
                notify(v, id, kDataBrowserItemDeselected);
            if (!carbon::isView(v))
                return noErr;
            items_.erase(std::remove(items_.begin(), items_.end(), id), items_.end());
            if (carbon::isView(v))
                notify(v, id, kDataBrowserItemRemoved);
        }
        if (carbon::isView(v)) {
            // With fewer rows the old scroll offset may lie past the new end.
            clampScroll(v);
            v->needsDisplay = true;
        }
        return noErr;
    }

    // Works out the wanted set first, then changes and reports only the differences. With {1, 2}
    // selected, toggling {2, 3} wants {1, 3}, so 2 is deselected, then 3 selected. Selecting the
    // row already selected sends no notification, and ids not in the list are ignored.
    void select(ControlRef v, const std::vector<DataBrowserItemID>& ids, DataBrowserSetOption op) {
        std::set<DataBrowserItemID> want = selected_;
        std::set<DataBrowserItemID> given;
        for (DataBrowserItemID id : ids)
            if (has(id))
                given.insert(id);
        switch (op) {
        case kDataBrowserItemsAdd:
            want.insert(given.begin(), given.end());
            break;
        case kDataBrowserItemsAssign:
            want = given;
            break;
        case kDataBrowserItemsToggle:
            for (DataBrowserItemID id : given)
                if (!want.erase(id))
                    want.insert(id);
            break;
        case kDataBrowserItemsRemove:
            for (DataBrowserItemID id : given)
                want.erase(id);
            break;
        default:
            return;
        }
        // Deselections first, then selections, each in list order.
        const std::vector<DataBrowserItemID> order = items_;
        // Both passes walk a copy of the list, because a notification may add or remove items and
        // would invalidate an iterator into items_.
        for (DataBrowserItemID id : order)
            if (selected_.count(id) && !want.count(id)) {
                selected_.erase(id);
                notify(v, id, kDataBrowserItemDeselected);
                if (!carbon::isView(v))
                    return;
            }
        // has() is asked again since a callback run earlier in this call may have removed the
        // item.
        for (DataBrowserItemID id : order)
            if (!selected_.count(id) && want.count(id) && has(id)) {
                selected_.insert(id);
                notify(v, id, kDataBrowserItemSelected);
                if (!carbon::isView(v))
                    return;
            }
        v->needsDisplay = true;
    }

    void anchor(DataBrowserItemID* first, DataBrowserItemID* last) const {
        DataBrowserItemID f = kDataBrowserNoItem, l = kDataBrowserNoItem;
        // The ends are in list order, not in the order of clicking. With nothing selected both are
        // kDataBrowserNoItem, and either out pointer may be null.
        for (DataBrowserItemID id : items_)
            if (selected_.count(id)) {
                if (!f)
                    f = id;
                l = id;
            }
        if (first)
            *first = f;
        if (last)
            *last = l;
    }

    // The row is the item's zero-based place in items_, found by a linear search. When the item is
    // absent, the output is left untouched.
    OSStatus row(DataBrowserItemID item, UInt32* out) const {
        auto it = std::find(items_.begin(), items_.end(), item);
        if (it == items_.end())
            return errDataBrowserItemNotFound;
        *out = UInt32(it - items_.begin());
        return noErr;
    }

    OSStatus reveal(ControlRef v, DataBrowserItemID item, bool centre) {
        UInt32 r = 0;
        if (OSStatus s = row(item, &r); s != noErr)
            return s;
        // Scrolls no further than needed unless centring is asked. With rows 20 high, 100 visible
        // and the offset 0, row 7 spans 140 to 160: the offset becomes 60 to show it at the
        // bottom, or 140 - 40 = 100 to centre it. A row already in view does not move.
        const double visible = visibleHeight(v);
        const double rowTop = double(r) * rowHeight, rowBottom = rowTop + rowHeight;
        if (centre)
            top_ = UInt32(std::max(0.0, rowTop - std::floor((visible - rowHeight) / 2)));
        else if (rowTop < top_)
            top_ = UInt32(rowTop);
        else if (rowBottom > top_ + visible)
            top_ = UInt32(std::max(0.0, rowBottom - visible));
        // Centring a row near the end can ask for space beyond the last row; this pulls the offset
        // back.
        clampScroll(v);
        v->needsDisplay = true;
        return noErr;
    }
    UInt32 top() const { return top_; }
    void setTop(ControlRef v, UInt32 t) {
        // Any value may be passed, since clampScroll limits it to the last full view.
        top_ = t;
        clampScroll(v);
        v->needsDisplay = true;
    }

    // Checks the cell, commits any open edit, asks the application for the current text and only
    // then takes the focus and reports the start. It also answers noErr when a callback destroyed
    // the view on the way, so a caller that goes on must check the view itself.
    OSStatus startEdit(ControlRef v, DataBrowserItemID item, DataBrowserPropertyID property) {
        const Column* col = column(property);
        if (!has(item))
            return errDataBrowserItemNotFound;
        if (!col)
            return errDataBrowserPropertyNotFound;
        if (col->type != kDataBrowserTextType || !editable(v, item, property))
            return errDataBrowserInvalidPropertyPart;
        // Happens before the text is fetched, so reopening the same cell starts from what the
        // application has just stored.
        if (editItem_)
            endEdit(v, true);
        if (!carbon::isView(v))
            return noErr;
        OpaqueDataBrowserItemDataRef d;
        ask(v, item, property, d);
        if (!carbon::isView(v))
            return noErr;
        // If the callback gave no text, the edit starts empty.
        edit_ = toU16(d.gotText ? d.text : nullptr);
        editItem_ = item;
        editProperty_ = property;
        selStart_ = 0;
        // The whole text is selected, so the first character typed replaces it.
        selEnd_ = caret_ = edit_.size();
        // Keys go to the view with the focus; if this view already has it, nothing is asked.
        if (v->window && v->window->focus != v)
            SetKeyboardFocus(v->window, v, kCarbonStandInDataBrowserRowPart);
        notify(v, item, kDataBrowserEditStarted);
        if (carbon::isView(v))
            v->needsDisplay = true;
        return noErr;
    }

    // Ends the edit in progress; keep: the text goes to the callback first.
    void endEdit(ControlRef v, bool keep) {
        if (!editItem_)
            return;
        const DataBrowserItemID item = editItem_;
        const DataBrowserPropertyID property = editProperty_;
        const std::u16string textNow = edit_;
        // The edit is cleared before any callback runs, from copies taken above. A callback that
        // calls back in, say to remove the item, then finds no edit in progress and cannot end
        // this one twice.
        editItem_ = 0;
        editProperty_ = 0;
        edit_.clear();
        if (keep && callbacks.u.v1.itemDataCallback) {
            OpaqueDataBrowserItemDataRef d;
            d.item = item;
            d.property = property;
            // The created reference passes to the record, whose destructor releases it after the
            // callback; a callback that keeps the string needs its own retain or copy.
            d.text = CFStringCreateWithCharacters(nullptr, reinterpret_cast<const UniChar*>(textNow.data()),
                                                  CFIndex(textNow.size()));
            d.gotText = true;
            // The last argument is true to store a value; ask() passes false to query one.
            callbacks.u.v1.itemDataCallback(v, item, property, &d, true);
        }
        // Sent for abandoned edits too, so it does not tell that the text was stored.
        if (carbon::isView(v))
            notify(v, item, kDataBrowserEditStopped);
        if (carbon::isView(v))
            v->needsDisplay = true;
    }
    void editing(DataBrowserItemID* item, DataBrowserPropertyID* property) const {
        if (item)
            *item = editItem_;
        if (property)
            *property = editProperty_;
    }
    CFStringRef copyEditText() const {
        // Null means no edit is in progress; an edit with no text gives an empty string. The
        // caller releases the result.
        if (!editItem_)
            return nullptr;
        return CFStringCreateWithCharacters(nullptr, reinterpret_cast<const UniChar*>(edit_.data()),
                                            CFIndex(edit_.size()));
    }

    OSStatus cellBounds(ControlRef v, DataBrowserItemID item, DataBrowserPropertyID property, HIRect* out) const {
        UInt32 r = 0;
        if (OSStatus s = row(item, &r); s != noErr)
            return s;
        // The rectangle is in view coordinates and is not clipped: with rows 20 high and an offset
        // of 30, row 3 starts 30 below the header, while row 0 starts 30 above the header's bottom
        // edge. Its left edge is the sum of the widths of the columns before it.
        double x = 0;
        for (const Column& c : columns_) {
            if (c.id == property) {
                *out =
                    CGRectMake(v->boundsOrigin.x + x,
                               v->boundsOrigin.y + kHeader + double(r) * rowHeight - double(top_), c.width, rowHeight);
                return noErr;
            }
            x += c.width;
        }
        return errDataBrowserPropertyNotFound;
    }

private:
    static std::u16string toU16(CFStringRef s) {
        std::u16string out;
        if (!s)
            return out;
        out.resize(size_t(CFStringGetLength(s)));
        CFStringGetCharacters(s, CFRangeMake(0, CFIndex(out.size())), reinterpret_cast<UniChar*>(out.data()));
        return out;
    }

    // A view shorter than its header has no room for rows, not a negative height.
    double visibleHeight(ControlRef v) const { return std::max(0.0, double(v->frame.size.height) - kHeader); }
    void clampScroll(ControlRef v) {
        // Ten rows of 20 make 200; with 150 visible, the offset may reach 50. If the rows all fit,
        // the only offset is 0.
        const double total = double(items_.size()) * rowHeight;
        const double maxTop = std::max(0.0, total - visibleHeight(v));
        top_ = UInt32(std::min(double(top_), maxTop));
    }

    // The row and column under a point of the view's coordinates (0 for none).
    void cellAt(ControlRef v, HIPoint p, DataBrowserItemID* item, DataBrowserPropertyID* property) const {
        *item = 0;
        *property = 0;
        // Measured from the top of the row area, so a point in the header is negative and finds no
        // item.
        const double y = p.y - v->boundsOrigin.y - kHeader;
        if (y < 0 || rowHeight == 0)
            return;
        // The offset is added to reach list coordinates: 25 below the header with an offset of 30
        // and rows 20 high is 55 / 20, which is row 2.
        const double r = std::floor((y + top_) / rowHeight);
        if (r < 0 || r >= double(items_.size()))
            return;
        *item = items_[size_t(r)];
        // Right of the last column the item is found but the property stays 0, so a click there
        // can still select the row.
        double x = p.x - v->boundsOrigin.x;
        for (const Column& c : columns_) {
            if (x >= 0 && x < c.width) {
                *property = c.id;
                return;
            }
            x -= c.width;
        }
    }

    void ask(ControlRef v, DataBrowserItemID item, DataBrowserPropertyID property, OpaqueDataBrowserItemDataRef& d) {
        d.item = item;
        d.property = property;
        // Without a callback the record keeps its defaults. The returned status is not looked at;
        // readers go by the fields and got flags of the record.
        if (callbacks.u.v1.itemDataCallback)
            callbacks.u.v1.itemDataCallback(v, item, property, &d, false);
    }

    void notify(ControlRef v, DataBrowserItemID item, DataBrowserItemNotification message) {
        if (callbacks.u.v1.itemNotificationCallback)
            callbacks.u.v1.itemNotificationCallback(v, item, message);
    }

    // The column must be editable; the callback's answer to the editable query then decides (a callback
    // that does not answer it leaves the column's flag).
    bool editable(ControlRef v, DataBrowserItemID item, DataBrowserPropertyID property) {
        const Column* col = column(property);
        if (!col || !(col->flags & kDataBrowserPropertyIsEditable))
            return false;
        if (!callbacks.u.v1.itemDataCallback)
            return true;
        OpaqueDataBrowserItemDataRef d;
        d.item = item;
        // The query names the editable property, so the column in question travels in the record,
        // where GetDataBrowserItemDataProperty finds it.
        d.property = property;
        const OSStatus s = callbacks.u.v1.itemDataCallback(v, item, kDataBrowserItemIsEditableProperty, &d, false);
        // A destroyed view answers false, which keeps callers from starting to act on the cell.
        if (!carbon::isView(v))
            return false;
        return s != noErr || !d.gotBoolean || d.boolean;
    }

    void toggle(ControlRef v, DataBrowserItemID item, DataBrowserPropertyID property) {
        OpaqueDataBrowserItemDataRef now;
        ask(v, item, property, now);
        if (!carbon::isView(v) || !callbacks.u.v1.itemDataCallback)
            return;
        OpaqueDataBrowserItemDataRef d;
        d.item = item;
        d.property = property;
        // The opposite of the application's current value is sent, and nothing is remembered here:
        // the next draw asks again. A value other than kThemeButtonOn, such as a mixed one, turns
        // on.
        d.button = now.button == kThemeButtonOn ? ThemeButtonValue(kThemeButtonOff) : ThemeButtonValue(kThemeButtonOn);
        d.gotButton = true;
        callbacks.u.v1.itemDataCallback(v, item, property, &d, true);
        if (carbon::isView(v))
            v->needsDisplay = true;
    }

    // The slider's value under x (view coordinates) within the cell's track.
    static SInt32 sliderValue(const HIRect& cell, double x, SInt32 minimum, SInt32 maximum) {
        // The margin of 3 on each side matches the track that draw() paints. The minimum of 1
        // keeps the division below valid in very narrow columns.
        const double left = cell.origin.x + 3, width = std::max(1.0, double(cell.size.width) - 6);
        // A pointer beyond either end of the track holds the value at that end. In a cell at 0 and
        // 106 wide, x 53 gives (53 - 3) / 100 = 0.5, which on a range of 0 to 10 is 5.
        const double f = std::clamp((x - left) / width, 0.0, 1.0);
        // The span is taken in double because the difference of two SInt32 limits may not fit in
        // SInt32.
        return SInt32(std::lround(double(minimum) + f * (double(maximum) - double(minimum))));
    }

    // Live tracking of a slider cell: each new value goes to the set callback at once.
    void slide(ControlRef v, DataBrowserItemID item, DataBrowserPropertyID property, HIPoint start) {
        OpaqueDataBrowserItemDataRef now;
        // The range and starting value are asked once and hold for the whole drag.
        ask(v, item, property, now);
        if (!carbon::isView(v) || now.maximum < now.minimum)
            return;
        HIRect cell{};
        if (cellBounds(v, item, property, &cell) != noErr)
            return;
        SInt32 value = now.value;
        HIPoint p = start;
        bool released = false;
        // The first pass uses the press point itself, so a click without movement already sets the
        // slider. Only a value that differs from the last one is sent, so small movements within
        // one step cause no callback.
        for (bool more = true; more;) {
            const SInt32 nv = sliderValue(cell, p.x, now.minimum, now.maximum);
            if (nv != value && callbacks.u.v1.itemDataCallback) {
                value = nv;
                OpaqueDataBrowserItemDataRef d;
                d.item = item;
                d.property = property;
                d.value = nv;
                d.minimum = now.minimum;
                d.maximum = now.maximum;
                d.gotValue = true;
                callbacks.u.v1.itemDataCallback(v, item, property, &d, true);
                if (!carbon::isView(v))
                    return;
                v->needsDisplay = true;
            }
            HIPoint wp;
            more = carbon::nextPointerPoint(&wp, &released);
            // The press point came in view coordinates, but later points come in window
            // coordinates and must be converted before sliderValue compares them with the cell.
            if (more)
                p = carbon::fromWindow(v, wp);
        }
    }

    void replace(const std::u16string& with) {
        // Replaces the selection and leaves a bare caret after the new text: "abcd" with 1 to 3
        // selected and "X" typed becomes "aXd" with the caret at 2. With no selection it inserts.
        const size_t a = std::min(selStart_, selEnd_), b = std::max(selStart_, selEnd_);
        edit_.replace(a, b - a, with);
        caret_ = selStart_ = selEnd_ = a + with.size();
    }

    std::vector<Column> columns_;
    // The order here is the order on screen: row r shows items_[r].
    std::vector<DataBrowserItemID> items_;
    // Ordered by id, not by row, so code that needs list order walks items_ and looks ids up here.
    std::set<DataBrowserItemID> selected_;
    // The scroll offset in view units, not in rows, so the top row may be partly hidden.
    UInt32 top_ = 0;
    DataBrowserItemID editItem_ = 0;
    DataBrowserPropertyID editProperty_ = 0;
    std::u16string edit_;
    // Offsets into edit_ in UTF-16 units; equal start and end mean a bare caret.
    size_t selStart_ = 0, selEnd_ = 0, caret_ = 0;
};

// Paints the background, the header, the rows that can be seen and last the border. Cell callbacks
// run in the middle of this, so rows, columns or the view itself may change while it draws.
void Browser::draw(ControlRef v, CGContextRef c) {
    const HIRect b{v->boundsOrigin, v->frame.size};
    const bool enabled = IsControlEnabled(v);
    setFill(c, kCarbonStandInRenderField);
    CGContextFillRect(c, b);
    // Header.
    const HIRect header = CGRectMake(b.origin.x, b.origin.y, b.size.width, kHeader);
    setFill(c, kCarbonStandInRenderButtonFace);
    CGContextFillRect(c, header);
    frame(c, header);
    double x = b.origin.x;
    for (const Column& col : columns_) {
        text(c, col.title, CGRectMake(x + 3, header.origin.y, col.width - 6, header.size.height), enabled);
        x += col.width;
    }
    // Rows, clipped below the header.
    CGContextSaveGState(c);
    CGContextClipToRect(c, CGRectMake(b.origin.x, b.origin.y + header.size.height, b.size.width,
                                      std::max<CGFloat>(0, b.size.height - header.size.height)));
    // A copy, because callbacks may change items_ during the loop. Each item is looked up again
    // below, so its rectangle follows its present row, and drawing of rows stops at an item that
    // has gone.
    const std::vector<DataBrowserItemID> rows = items_;
    const HIPoint viewInWindow = carbon::toWindow(v, CGPointMake(0, 0));
    for (DataBrowserItemID item : rows) {
        if (!carbon::isView(v) || !has(item))
            break;
        UInt32 r = 0;
        row(item, &r);
        const HIRect rowRect =
            CGRectMake(b.origin.x, b.origin.y + header.size.height + double(r) * rowHeight - double(top_), b.size.width,
                       rowHeight);
        // Rows wholly out of sight are skipped before any callback, so the application is asked
        // only about rows at least partly in view.
        if (rowRect.origin.y >= b.origin.y + b.size.height ||
            rowRect.origin.y + rowHeight <= header.origin.y + header.size.height)
            continue;
        const bool sel = isSelected(item);
        if (sel) {
            setFill(c, hiliteStyle == kDataBrowserTableViewFillHilite ? kCarbonStandInRenderHilite
                                                                      : kCarbonStandInRenderButtonFace);
            CGContextFillRect(c, rowRect);
        }
        double cx = b.origin.x;
        // Indexed, with the size read again each time and the column copied, because a callback
        // may add or remove columns and invalidate iterators or references.
        for (size_t i = 0; i < columns_.size(); ++i) {
            const Column col = columns_[i];
            const HIRect cell = CGRectMake(cx, rowRect.origin.y, col.width, rowHeight);
            cx += col.width;
            // The cell being edited shows the text typed so far without asking the application,
            // which does not receive it until endEdit.
            if (item == editItem_ && col.id == editProperty_) {
                setFill(c, kCarbonStandInRenderField);
                CGContextFillRect(c, cell);
                frame(c, cell);
                CFStringRef s = copyEditText();
                text(c, s, CGRectInset(cell, 3, 1), enabled);
                if (s)
                    CFRelease(s);
                continue;
            }
            if (col.type == kDataBrowserCustomType) {
                if (!custom.u.v1.drawItemCallback)
                    continue;
                // The callback draws with QuickDraw into the window's port, in window coordinates.
                const Rect qd{SInt16(std::lround(cell.origin.y - b.origin.y + viewInWindow.y)),
                              SInt16(std::lround(cell.origin.x - b.origin.x + viewInWindow.x)),
                              SInt16(std::lround(cell.origin.y - b.origin.y + viewInWindow.y + cell.size.height)),
                              SInt16(std::lround(cell.origin.x - b.origin.x + viewInWindow.x + cell.size.width))};
                GrafPtr saved = nullptr;
                GetPort(&saved);
                // The callback draws into the current port, so the window's port is made current
                // here and the previous one put back afterwards.
                SetPortWindowPort(v->window);
                GrafPtr port = reinterpret_cast<GrafPtr>(GetWindowPort(v->window));
                // Ties the port to this context with the offset from window to view coordinates.
                // With the view at x 40 in the window and bounds starting at 0, a cell at x 10 is
                // passed as 50 and the binding carries -40.
                const carbon::PortBinding old = carbon::bindPort(
                    port, carbon::PortBinding{c, b.origin.x - viewInWindow.x, b.origin.y - viewInWindow.y});
                CGContextSaveGState(c);
                // Keeps the application's drawing out of the neighbouring cells.
                CGContextClipToRect(c, cell);
                custom.u.v1.drawItemCallback(v, item, col.id,
                                             sel ? kDataBrowserItemIsSelected : kDataBrowserItemNoState, &qd, 32, true);
                // The context, binding and port are put back before the view is checked, so they
                // are restored even if the callback destroyed it.
                CGContextRestoreGState(c);
                carbon::bindPort(port, old);
                SetPort(saved);
                if (!carbon::isView(v))
                    break;
                continue;
            }
            OpaqueDataBrowserItemDataRef d;
            ask(v, item, col.id, d);
            // Leaves only the column loop; the check at the top of the row loop then ends that
            // too, so the saved graphics state is still restored below.
            if (!carbon::isView(v))
                break;
            if (col.type == kDataBrowserCheckboxType) {
                // At most 12, and 4 less than a low row: a row 14 high gets a box of 10, placed 2
                // below the row's top.
                const CGFloat side = std::min<CGFloat>(12, rowHeight - 4);
                const HIRect box =
                    CGRectMake(cell.origin.x + 3, cell.origin.y + std::floor((rowHeight - side) / 2), side, side);
                setFill(c, kCarbonStandInRenderField);
                CGContextFillRect(c, box);
                frame(c, box);
                // Whatever is not off gets the mark, so a mixed value looks the same as on.
                if (d.button != kThemeButtonOff) {
                    setFill(c, kCarbonStandInRenderMark);
                    CGContextFillRect(c, CGRectInset(box, 3, 3));
                }
            } else if (col.type == kDataBrowserSliderType) {
                setFill(c, kCarbonStandInRenderFrame);
                CGContextFillRect(c,
                                  CGRectMake(cell.origin.x + 3, cell.origin.y + rowHeight / 2 - 1, col.width - 6, 2));
                // With an empty range only the track is drawn, which also avoids dividing by zero.
                if (d.maximum > d.minimum) {
                    const double f = std::clamp(double(d.value - d.minimum) / double(d.maximum - d.minimum), 0.0, 1.0);
                    // The reverse of sliderValue: in a column 106 wide, 25 on a range of 0 to 100
                    // lies 3 + 25 = 28 from the cell's left, and the thumb covers 26 to 31.
                    const double x = cell.origin.x + 3 + f * std::max(0.0, double(col.width) - 6);
                    setFill(c, kCarbonStandInRenderAccent);
                    CGContextFillRect(c, CGRectMake(std::floor(x) - 2, cell.origin.y + 2, 5, rowHeight - 4));
                }
            } else {
                text(c, d.gotText ? d.text : nullptr, CGRectInset(cell, 3, 1), enabled);
            }
        }
    }
    CGContextRestoreGState(c);
    // Drawn after the rows so that their fills cannot cover the border.
    if (carbon::isView(v))
        frame(c, b);
}

Browser* browserOf(ControlRef c) {
    // The kind test is what makes the cast valid. Null covers both a control that is not a live
    // view and one of another kind; most callers report it as errUnknownControl.
    return carbon::isView(c) && c->kind == Kind::DataBrowser ? static_cast<Browser*>(c->ext) : nullptr;
}

std::vector<DataBrowserItemID> idList(ItemCount n, const DataBrowserItemID* items) {
    std::vector<DataBrowserItemID> out;
    // A null array stands for the ids 1 to n: n = 3 gives 1, 2, 3.
    for (ItemCount i = 0; i < n; ++i)
        out.push_back(items ? items[i] : DataBrowserItemID(i + 1));
    return out;
}

} // namespace

namespace carbon {
ViewExtension* newDataBrowserExtension() {
    return new Browser;
}
} // namespace carbon

extern "C" {

// The UPP types here are the plain function pointers, so nothing is allocated and the dispose
// functions have nothing to free.
DataBrowserItemDataUPP NewDataBrowserItemDataUPP(DataBrowserItemDataProcPtr p) {
    return p;
}
void DisposeDataBrowserItemDataUPP(DataBrowserItemDataUPP) {}
DataBrowserItemNotificationUPP NewDataBrowserItemNotificationUPP(DataBrowserItemNotificationProcPtr p) {
    return p;
}
void DisposeDataBrowserItemNotificationUPP(DataBrowserItemNotificationUPP) {}
DataBrowserDrawItemUPP NewDataBrowserDrawItemUPP(DataBrowserDrawItemProcPtr p) {
    return p;
}
void DisposeDataBrowserDrawItemUPP(DataBrowserDrawItemUPP) {}

OSStatus CreateDataBrowserControl(WindowRef window, const Rect* r, DataBrowserViewStyle style, ControlRef* out) {
    // A null window is accepted and passed on to finishCreate; any other must be a known window.
    if (!r || !out || style != kDataBrowserListView || (window && !carbon::isWindow(window)))
        return paramErr;
    ControlRef v =
        carbon::newView(Kind::DataBrowser, CGRectMake(r->left, r->top, r->right - r->left, r->bottom - r->top));
    return carbon::finishCreate(window, v, out);
}

OSStatus InitDataBrowserCallbacks(DataBrowserCallbacks* cb) {
    if (!cb)
        return paramErr;
    *cb = DataBrowserCallbacks{};
    cb->version = kDataBrowserLatestCallbacks;
    return noErr;
}

OSStatus InitDataBrowserCustomCallbacks(DataBrowserCustomCallbacks* cb) {
    if (!cb)
        return paramErr;
    *cb = DataBrowserCustomCallbacks{};
    cb->version = kDataBrowserLatestCustomCallbacks;
    return noErr;
}

OSStatus SetDataBrowserCallbacks(ControlRef c, const DataBrowserCallbacks* cb) {
    Browser* b = browserOf(c);
    if (!b)
        return errUnknownControl;
    if (!cb)
        return paramErr;
    // The structure is copied, so the caller's may go away, but the functions it points to must
    // stay callable while the control uses them.
    b->callbacks = *cb;
    return noErr;
}

OSStatus GetDataBrowserCallbacks(ControlRef c, DataBrowserCallbacks* cb) {
    Browser* b = browserOf(c);
    if (!b)
        return errUnknownControl;
    if (!cb)
        return paramErr;
    *cb = b->callbacks;
    return noErr;
}

OSStatus SetDataBrowserCustomCallbacks(ControlRef c, const DataBrowserCustomCallbacks* cb) {
    Browser* b = browserOf(c);
    if (!b)
        return errUnknownControl;
    if (!cb)
        return paramErr;
    b->custom = *cb;
    return noErr;
}

OSStatus AddDataBrowserListViewColumn(ControlRef c, DataBrowserListViewColumnDesc* desc,
                                      DataBrowserTableViewColumnIndex position) {
    Browser* b = browserOf(c);
    if (!b)
        return errUnknownControl;
    if (!desc)
        return paramErr;
    const DataBrowserPropertyType t = desc->propertyDesc.propertyType;
    // These are the types that draw() and track() know how to handle.
    if (t != kDataBrowserTextType && t != kDataBrowserCheckboxType && t != kDataBrowserCustomType &&
        t != kDataBrowserSliderType)
        return errDataBrowserPropertyNotSupported;
    // Property ids below 1024 are the browser's own (the item properties).
    if (desc->propertyDesc.propertyID < 1024 || b->column(desc->propertyDesc.propertyID))
        return errDataBrowserInvalidPropertyData;
    Column col;
    // Clicks, edits and width changes name a column by its id alone, which is why a repeated id
    // was refused above.
    col.id = desc->propertyDesc.propertyID;
    col.type = t;
    col.flags = desc->propertyDesc.propertyFlags;
    // A minimum width of 0 leaves the default width.
    if (desc->headerBtnDesc.minimumWidth)
        col.width = desc->headerBtnDesc.minimumWidth;
    // The column keeps its own reference, so the caller may release the title after this call.
    if (desc->headerBtnDesc.titleString)
        col.title = static_cast<CFStringRef>(CFRetain(desc->headerBtnDesc.titleString));
    auto& cols = b->columns();
    // A position past the end appends: 10 with two columns present inserts at index 2.
    cols.insert(cols.begin() + std::min<size_t>(position, cols.size()), col);
    c->needsDisplay = true;
    return noErr;
}

OSStatus RemoveDataBrowserTableViewColumn(ControlRef c, DataBrowserPropertyID column) {
    Browser* b = browserOf(c);
    if (!b)
        return errUnknownControl;
    auto& cols = b->columns();
    for (auto it = cols.begin(); it != cols.end(); ++it)
        if (it->id == column) {
            DataBrowserItemID editing = 0;
            DataBrowserPropertyID property = 0;
            b->editing(&editing, &property);
            // The edit is abandoned, not stored, when its column goes.
            if (editing && property == column)
                b->endEdit(c, false);
            // cols refers into the Browser, so it must not be touched if the callback destroyed
            // the view.
            if (!carbon::isView(c))
                return noErr;
            // Searched again because a callback run by endEdit may have changed the columns and
            // left the outer iterator invalid.
            for (auto jt = cols.begin(); jt != cols.end(); ++jt)
                if (jt->id == column) {
                    if (jt->title)
                        CFRelease(jt->title);
                    cols.erase(jt);
                    break;
                }
            return noErr;
        }
    return errDataBrowserPropertyNotFound;
}

OSStatus GetDataBrowserTableViewColumnCount(ControlRef c, UInt32* n) {
    Browser* b = browserOf(c);
    if (!b)
        return errUnknownControl;
    if (!n)
        return paramErr;
    *n = UInt32(b->columns().size());
    return noErr;
}

OSStatus SetDataBrowserPropertyFlags(ControlRef c, DataBrowserPropertyID property, DataBrowserPropertyFlags flags) {
    Browser* b = browserOf(c);
    if (!b)
        return errUnknownControl;
    Column* col = b->column(property);
    if (!col)
        return errDataBrowserPropertyNotFound;
    col->flags = flags;
    return noErr;
}

OSStatus GetDataBrowserPropertyFlags(ControlRef c, DataBrowserPropertyID property, DataBrowserPropertyFlags* flags) {
    Browser* b = browserOf(c);
    if (!b)
        return errUnknownControl;
    Column* col = b->column(property);
    if (!col)
        return errDataBrowserPropertyNotFound;
    if (!flags)
        return paramErr;
    *flags = col->flags;
    return noErr;
}

OSStatus SetDataBrowserTableViewNamedColumnWidth(ControlRef c, DataBrowserPropertyID column, UInt16 width) {
    Browser* b = browserOf(c);
    if (!b)
        return errUnknownControl;
    Column* col = b->column(column);
    if (!col)
        return errDataBrowserPropertyNotFound;
    col->width = width;
    c->needsDisplay = true;
    return noErr;
}

OSStatus SetDataBrowserTableViewRowHeight(ControlRef c, UInt16 height) {
    Browser* b = browserOf(c);
    if (!b)
        return errUnknownControl;
    if (height == 0)
        return paramErr;
    b->rowHeight = height;
    // Keeps the same offset but clamps it again, since lower rows make the list shorter. The
    // offset is not in rows, so another row may now be at the top.
    b->setTop(c, b->top());
    return noErr;
}

OSStatus SetDataBrowserTableViewHiliteStyle(ControlRef c, DataBrowserTableViewHiliteStyle style) {
    Browser* b = browserOf(c);
    if (!b)
        return errUnknownControl;
    if (style != kDataBrowserTableViewMinimalHilite && style != kDataBrowserTableViewFillHilite)
        return paramErr;
    b->hiliteStyle = style;
    return noErr;
}

OSStatus GetDataBrowserTableViewHiliteStyle(ControlRef c, DataBrowserTableViewHiliteStyle* style) {
    Browser* b = browserOf(c);
    if (!b)
        return errUnknownControl;
    if (!style)
        return paramErr;
    *style = b->hiliteStyle;
    return noErr;
}

OSStatus AddDataBrowserItems(ControlRef c, DataBrowserItemID container, ItemCount n, const DataBrowserItemID* items,
                             DataBrowserPropertyID) {
    Browser* b = browserOf(c);
    if (!b)
        return errUnknownControl;
    // The list is flat, so the root is the only container there is.
    if (container != kDataBrowserNoItem)
        return errDataBrowserItemNotFound;
    return b->add(c, idList(n, items));
}

OSStatus RemoveDataBrowserItems(ControlRef c, DataBrowserItemID container, ItemCount n, const DataBrowserItemID* items,
                                DataBrowserPropertyID) {
    Browser* b = browserOf(c);
    if (!b)
        return errUnknownControl;
    if (container != kDataBrowserNoItem)
        return errDataBrowserItemNotFound;
    // A count of 0 becomes an empty list, which remove() takes as all items; the array is not
    // looked at in that case.
    return b->remove(c, n ? idList(n, items) : std::vector<DataBrowserItemID>{});
}

OSStatus UpdateDataBrowserItems(ControlRef c, DataBrowserItemID, ItemCount, const DataBrowserItemID*,
                                DataBrowserPropertyID, DataBrowserPropertyID) {
    if (!browserOf(c))
        return errUnknownControl;
    // No cell is cached, so a redraw is enough to fetch fresh values. The ids are ignored and the
    // whole view is drawn again.
    c->needsDisplay = true;
    return noErr;
}

OSStatus GetDataBrowserItemCount(ControlRef c, DataBrowserItemID container, Boolean, DataBrowserItemState state,
                                 ItemCount* n) {
    Browser* b = browserOf(c);
    if (!b)
        return errUnknownControl;
    if (!n)
        return paramErr;
    if (container != kDataBrowserNoItem)
        return errDataBrowserItemNotFound;
    *n = (state & kDataBrowserItemIsSelected) ? b->selectedCount() : b->items().size();
    return noErr;
}

OSStatus GetDataBrowserTableViewItemRow(ControlRef c, DataBrowserItemID item, UInt32* row) {
    Browser* b = browserOf(c);
    if (!b)
        return errUnknownControl;
    if (!row)
        return paramErr;
    return b->row(item, row);
}

OSStatus SetDataBrowserSelectedItems(ControlRef c, ItemCount n, const DataBrowserItemID* items,
                                     DataBrowserSetOption op) {
    Browser* b = browserOf(c);
    if (!b)
        return errUnknownControl;
    // Adding accepts a null array as 1 to n, but here it is an error unless the count is 0.
    // Assigning with a count of 0 clears the selection.
    if (op > kDataBrowserItemsRemove || (n && !items))
        return paramErr;
    b->select(c, idList(n, items), op);
    return noErr;
}

Boolean IsDataBrowserItemSelected(ControlRef c, DataBrowserItemID item) {
    Browser* b = browserOf(c);
    return b && b->isSelected(item);
}

OSStatus GetDataBrowserSelectionAnchor(ControlRef c, DataBrowserItemID* first, DataBrowserItemID* last) {
    Browser* b = browserOf(c);
    if (!b)
        return errUnknownControl;
    b->anchor(first, last);
    return noErr;
}

OSStatus RevealDataBrowserItem(ControlRef c, DataBrowserItemID item, DataBrowserPropertyID,
                               DataBrowserRevealOptions options) {
    Browser* b = browserOf(c);
    if (!b)
        return errUnknownControl;
    // Option bits other than centring are ignored; without it the list scrolls only as far as
    // needed.
    return b->reveal(c, item, (options & kDataBrowserRevealAndCenterInView) != 0);
}

OSStatus GetDataBrowserScrollPosition(ControlRef c, UInt32* top, UInt32* left) {
    Browser* b = browserOf(c);
    if (!b)
        return errUnknownControl;
    if (top)
        *top = b->top();
    // There is no horizontal scrolling, so the left offset is 0, and SetDataBrowserScrollPosition
    // ignores the one it is given.
    if (left)
        *left = 0;
    return noErr;
}

OSStatus SetDataBrowserScrollPosition(ControlRef c, UInt32 top, UInt32) {
    Browser* b = browserOf(c);
    if (!b)
        return errUnknownControl;
    b->setTop(c, top);
    return noErr;
}

OSStatus SetDataBrowserEditItem(ControlRef c, DataBrowserItemID item, DataBrowserPropertyID property) {
    Browser* b = browserOf(c);
    if (!b)
        return errUnknownControl;
    // Asking to edit no item ends the current edit and stores its text.
    if (item == kDataBrowserNoItem) {
        b->endEdit(c, true);
        return noErr;
    }
    return b->startEdit(c, item, property);
}

OSStatus GetDataBrowserEditItem(ControlRef c, DataBrowserItemID* item, DataBrowserPropertyID* property) {
    Browser* b = browserOf(c);
    if (!b)
        return errUnknownControl;
    b->editing(item, property);
    return noErr;
}

CFStringRef CarbonStandInCopyDataBrowserEditText(ControlRef c) {
    Browser* b = browserOf(c);
    return b ? b->copyEditText() : nullptr;
}

OSStatus CarbonStandInGetDataBrowserCellBounds(ControlRef c, DataBrowserItemID item, DataBrowserPropertyID property,
                                               HIRect* out) {
    Browser* b = browserOf(c);
    if (!b)
        return errUnknownControl;
    if (!out)
        return paramErr;
    return b->cellBounds(c, item, property, out);
}

OSStatus SetDataBrowserItemDataText(DataBrowserItemDataRef d, CFStringRef s) {
    if (!d || !s)
        return paramErr;
    // Retained before the old text is released, because both may be the same string and the record
    // may hold its last reference.
    CFRetain(s);
    if (d->text)
        CFRelease(d->text);
    d->text = s;
    d->gotText = true;
    return noErr;
}

OSStatus GetDataBrowserItemDataText(DataBrowserItemDataRef d, CFStringRef* s) {
    if (!d || !s)
        return paramErr;
    // Unlike the numeric getters, this fails when no text was given. On success the caller owns
    // the copy and releases it.
    if (!d->gotText || !d->text)
        return errDataBrowserInvalidPropertyData;
    *s = CFStringCreateCopy(nullptr, d->text);
    return noErr;
}

OSStatus SetDataBrowserItemDataButtonValue(DataBrowserItemDataRef d, ThemeButtonValue v) {
    return setItemData(d, &OpaqueDataBrowserItemDataRef::button, v, &OpaqueDataBrowserItemDataRef::gotButton);
}

OSStatus GetDataBrowserItemDataButtonValue(DataBrowserItemDataRef d, ThemeButtonValue* v) {
    return getItemData(d, &OpaqueDataBrowserItemDataRef::button, v);
}

OSStatus SetDataBrowserItemDataBooleanValue(DataBrowserItemDataRef d, Boolean v) {
    return setItemData(d, &OpaqueDataBrowserItemDataRef::boolean, v, &OpaqueDataBrowserItemDataRef::gotBoolean);
}

OSStatus GetDataBrowserItemDataBooleanValue(DataBrowserItemDataRef d, Boolean* v) {
    return getItemData(d, &OpaqueDataBrowserItemDataRef::boolean, v);
}

OSStatus SetDataBrowserItemDataValue(DataBrowserItemDataRef d, SInt32 v) {
    return setItemData(d, &OpaqueDataBrowserItemDataRef::value, v, &OpaqueDataBrowserItemDataRef::gotValue);
}

OSStatus GetDataBrowserItemDataValue(DataBrowserItemDataRef d, SInt32* v) {
    return getItemData(d, &OpaqueDataBrowserItemDataRef::value, v);
}

OSStatus SetDataBrowserItemDataMinimum(DataBrowserItemDataRef d, SInt32 v) {
    // No flag records this; draw() and slide() judge the range by comparing the two limits, which
    // both start at 0.
    return setItemData(d, &OpaqueDataBrowserItemDataRef::minimum, v);
}

OSStatus GetDataBrowserItemDataMinimum(DataBrowserItemDataRef d, SInt32* v) {
    return getItemData(d, &OpaqueDataBrowserItemDataRef::minimum, v);
}

OSStatus SetDataBrowserItemDataMaximum(DataBrowserItemDataRef d, SInt32 v) {
    return setItemData(d, &OpaqueDataBrowserItemDataRef::maximum, v);
}

OSStatus GetDataBrowserItemDataMaximum(DataBrowserItemDataRef d, SInt32* v) {
    return getItemData(d, &OpaqueDataBrowserItemDataRef::maximum, v);
}

OSStatus GetDataBrowserItemDataProperty(DataBrowserItemDataRef d, DataBrowserPropertyID* p) {
    // Answers the column even during the editable query, where the callback's property argument
    // names the query instead.
    return getItemData(d, &OpaqueDataBrowserItemDataRef::property, p);
}

OSStatus GetDataBrowserItemDataItemID(DataBrowserItemDataRef d, DataBrowserItemID* item) {
    return getItemData(d, &OpaqueDataBrowserItemDataRef::item, item);
}

} // extern "C"
