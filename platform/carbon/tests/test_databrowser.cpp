#include "ToolboxFixture.h"
#include "platform/carbon/DataBrowser.h"
#include "platform/carbon/QuickDraw.h"
#include "platform/carbon/Rendering.h"
#include "platform/carbon/testing/NibBuilder.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using carbon::testing::NibBuilder;
using carbon::testing::NibColumn;
using carbon::testing::NibControl;
using carbon::testing::NibWindow;

// A filter list as the fluorescence page keeps it: the browser shows it and edits it through the
// callbacks only.
struct Filter {
    std::string name;
    SInt32 wavelength;
    bool active;
    RGBColor colour;
    SInt32 intensity = 1000;
};

struct Model {
    std::vector<Filter> filters;
    std::vector<std::string> log; // notifications and sets, in order
    bool editableAnswer = true;
    bool answerUnsupported = false; // every request answers -4979
};
Model* model = nullptr;

constexpr DataBrowserPropertyID kRow = fourCharCode("1000"), kName = fourCharCode("2000"), kWave = fourCharCode("3000"),
                                kSwatch = fourCharCode("4000"), kActive = fourCharCode("5000"),
                                kIntensity = fourCharCode("6000");

std::string utf8(CFStringRef s) {
    char buf[256] = {};
    CFStringGetCString(s, buf, sizeof(buf), kCFStringEncodingUTF8);
    return buf;
}

OSStatus itemData(ControlRef, DataBrowserItemID item, DataBrowserPropertyID property, DataBrowserItemDataRef data,
                  Boolean set) {
    if (model->answerUnsupported || item < 1 || item > model->filters.size())
        return errDataBrowserPropertyNotSupported;
    Filter& f = model->filters[item - 1];
    if (property == kDataBrowserItemIsEditableProperty) {
        DataBrowserPropertyID asked = 0;
        GetDataBrowserItemDataProperty(data, &asked);
        model->log.push_back("editable? " + carbon::testing::fourCC(asked));
        SetDataBrowserItemDataBooleanValue(data, model->editableAnswer && (asked == kName || asked == kWave ||
                                                                           asked == kActive || asked == kIntensity));
        return noErr;
    }
    if (property == kIntensity) {
        if (set) {
            GetDataBrowserItemDataValue(data, &f.intensity);
            model->log.push_back("set intensity " + std::to_string(f.intensity));
            return noErr;
        }
        SetDataBrowserItemDataMinimum(data, 0);
        SetDataBrowserItemDataMaximum(data, 1600);
        return SetDataBrowserItemDataValue(data, f.intensity);
    }
    if (!set) {
        CFStringRef s = nullptr;
        switch (property) {
        case kRow:
            s = CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%lu"), (unsigned long)item);
            break;
        case kName:
            s = cfs(f.name.c_str());
            break;
        case kWave:
            s = CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%d"), int(f.wavelength));
            break;
        case kActive:
            return SetDataBrowserItemDataButtonValue(data, f.active ? kThemeButtonOn : kThemeButtonOff);
        default:
            return errDataBrowserPropertyNotSupported;
        }
        SetDataBrowserItemDataText(data, s);
        CFRelease(s);
        return noErr;
    }
    if (property == kActive) {
        ThemeButtonValue v = 0;
        GetDataBrowserItemDataButtonValue(data, &v);
        f.active = v == kThemeButtonOn;
        model->log.push_back("set active " + std::to_string(v));
        return noErr;
    }
    if (property != kName && property != kWave)
        return errDataBrowserPropertyNotSupported;
    CFStringRef s = nullptr;
    GetDataBrowserItemDataText(data, &s);
    const std::string text = utf8(s);
    CFRelease(s);
    model->log.push_back("set " + carbon::testing::fourCC(property) + " " + text);
    if (property == kName)
        f.name = text;
    else
        f.wavelength = SInt32(std::atoi(text.c_str()));
    return noErr;
}

void notification(ControlRef, DataBrowserItemID item, DataBrowserItemNotification message) {
    if (message == kDataBrowserItemAdded || message == kDataBrowserItemRemoved)
        return;
    model->log.push_back(std::to_string(message) + "@" + std::to_string(item));
}

void drawItem(ControlRef, DataBrowserItemID item, DataBrowserPropertyID property, DataBrowserItemState, const Rect* r,
              SInt16, Boolean) {
    if (property != kSwatch || item < 1 || item > model->filters.size())
        return;
    RGBColor saved;
    GetForeColor(&saved);
    RGBForeColor(&model->filters[item - 1].colour);
    PaintRect(r);
    RGBForeColor(&saved);
}

class DataBrowser : public Toolbox {
protected:
    void SetUp() override {
        Toolbox::SetUp();
        model_.filters = {{"DAPI", 461, true, {0, 0, 0xFFFF}},
                          {"FITC", 518, false, {0, 0xFFFF, 0}},
                          {"TRITC", 576, true, {0xFFFF, 0, 0}}};
        model = &model_;
        NibControl list;
        list.kind = "data-browser";
        list.id = 601;
        list.frame = CGRectMake(10, 10, 400, 17 + 18 * 4);
        list.columns = {{"1000", "text", "#", 30, false},
                        {"2000", "text", "Name", 100, true},
                        {"3000", "text", "nm", 60, true},
                        {"4000", "custom", "", 40, false},
                        {"5000", "checkbox", "On", 30, true}};
        NibWindow w;
        w.bounds = CGRectMake(100, 100, 420, 200);
        w.controls = {list};
        CFDataRef data = NibBuilder().window("Prefs_Fluorescence", w).copyData();
        IBNibRef nib = nullptr;
        ASSERT_EQ(CarbonStandInCreateNibReferenceFromData(data, &nib), noErr);
        CFRelease(data);
        ASSERT_EQ(CreateWindowFromNib(nib, CFSTR("Prefs_Fluorescence"), &window_), noErr);
        DisposeNibReference(nib);
        ShowWindow(window_);
        browser_ = driver_.control(window_, 601);
        ASSERT_NE(browser_, nullptr);
        DataBrowserCallbacks cb;
        InitDataBrowserCallbacks(&cb);
        cb.u.v1.itemDataCallback = NewDataBrowserItemDataUPP(itemData);
        cb.u.v1.itemNotificationCallback = NewDataBrowserItemNotificationUPP(notification);
        ASSERT_EQ(SetDataBrowserCallbacks(browser_, &cb), noErr);
        DataBrowserCustomCallbacks ccb;
        InitDataBrowserCustomCallbacks(&ccb);
        ccb.u.v1.drawItemCallback = NewDataBrowserDrawItemUPP(drawItem);
        ASSERT_EQ(SetDataBrowserCustomCallbacks(browser_, &ccb), noErr);
        ASSERT_EQ(AddDataBrowserItems(browser_, kDataBrowserNoItem, 3, nullptr, kDataBrowserItemNoProperty), noErr);
    }
    void TearDown() override {
        DisposeWindow(window_);
        model = nullptr;
        Toolbox::TearDown();
    }
    std::string editText() {
        CFStringRef s = CarbonStandInCopyDataBrowserEditText(browser_);
        if (!s)
            return "<none>";
        std::string out = utf8(s);
        CFRelease(s);
        return out;
    }

    Model model_;
    WindowRef window_ = nullptr;
    ControlRef browser_ = nullptr;
};

TEST_F(DataBrowser, SetsAndGetsEachColumnThroughTheCallback) {
    struct Case {
        DataBrowserPropertyID column;
        const char* typed;  // nullptr: a click on the check box
        const char* before; // what the cell shows before (its text when an edit starts)
        const char* after;  // and after
    };
    const Case cases[] = {
        {kName, "Cy5", "FITC", "Cy5"},
        {kWave, "650", "518", "650"},
        {kActive, nullptr, "0", "1"},
        {kActive, nullptr, "1", "0"},
    };
    auto shown = [&](DataBrowserPropertyID column) -> std::string {
        if (column == kActive)
            return std::to_string(model_.filters[1].active);
        if (SetDataBrowserEditItem(browser_, 2, column) != noErr)
            return "<not editable>";
        const std::string t = editText();
        SetDataBrowserEditItem(browser_, kDataBrowserNoItem, 0);
        return t;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(carbon::testing::fourCC(c.column));
        EXPECT_EQ(shown(c.column), c.before);
        if (c.typed)
            ASSERT_TRUE(driver_.editCell(window_, 601, 2, c.column, c.typed));
        else
            ASSERT_TRUE(driver_.clickCell(window_, 601, 2, kActive));
        EXPECT_EQ(shown(c.column), c.after);
    }
    EXPECT_EQ(model_.filters[1].name, "Cy5");
    EXPECT_EQ(model_.filters[1].wavelength, 650);
    EXPECT_EQ(model_.filters[0].name, "DAPI") << "other rows stay";
}

TEST_F(DataBrowser, EditCellReplacesTheTextAndEndsWithStartedSetStopped) {
    ASSERT_TRUE(driver_.editCell(window_, 601, 1, kName, "Hoechst"));
    EXPECT_EQ(model_.filters[0].name, "Hoechst");
    const std::vector<std::string> want = {"6@0", "5@1", "editable? 2000", "3@1", "set 2000 Hoechst", "4@1"};
    std::vector<std::string> got;
    for (const std::string& s : model_.log)
        if (s != "6@0")
            got.push_back(s);
    EXPECT_EQ(got, std::vector<std::string>(want.begin() + 1, want.end()));
    DataBrowserItemID item = 9;
    GetDataBrowserEditItem(browser_, &item, nullptr);
    EXPECT_EQ(item, DataBrowserItemID(kDataBrowserNoItem));
}

TEST_F(DataBrowser, EscapeEndsTheEditWithoutSettingAndBackspaceOutsideAnEditPassesOn) {
    int windowKeys = 0;
    EventTypeSpec keyDown{kEventClassKeyboard, kEventRawKeyDown};
    EventHandlerRef h = nullptr;
    InstallEventHandler(
        GetWindowEventTarget(window_),
        [](EventHandlerCallRef, EventRef, void* d) -> OSStatus {
            ++*static_cast<int*>(d);
            return noErr;
        },
        1, &keyDown, &windowKeys, &h);
    ASSERT_EQ(
        SetDataBrowserSelectedItems(browser_, 1, std::vector<DataBrowserItemID>{3}.data(), kDataBrowserItemsAssign),
        noErr);
    SetKeyboardFocus(window_, browser_, kCarbonStandInDataBrowserRowPart);
    driver_.key(window_, 8);
    EXPECT_EQ(windowKeys, 1) << "not editing: the key reaches the window";
    model_.log.clear();
    ASSERT_EQ(SetDataBrowserEditItem(browser_, 3, kWave), noErr);
    driver_.key(window_, 8);
    driver_.key(window_, '1');
    EXPECT_EQ(editText(), "1");
    EXPECT_EQ(windowKeys, 1) << "editing: the browser keeps the keys";
    driver_.key(window_, 27);
    EXPECT_EQ(model_.filters[2].wavelength, 576);
    EXPECT_EQ(model_.log, (std::vector<std::string>{"editable? 3000", "3@3", "4@3"}));
    RemoveEventHandler(h);
}

TEST_F(DataBrowser, AnEditEndsWithItsTextWhenTheFocusMovesOn) {
    ControlRef field = nullptr;
    Rect r = qdRect(10, 150, 100, 20);
    CFStringRef empty = cfs("");
    ASSERT_EQ(CreateEditUnicodeTextControl(window_, &r, empty, false, nullptr, &field), noErr);
    CFRelease(empty);
    const ControlID fieldID{carbon::testing::kDefaultSignature, 606};
    SetControlID(field, &fieldID);
    ASSERT_EQ(SetDataBrowserEditItem(browser_, 1, kWave), noErr);
    driver_.key(window_, '4');
    driver_.key(window_, '0');
    driver_.key(window_, '5');
    model_.log.clear();
    ASSERT_TRUE(driver_.click(window_, 606));
    EXPECT_EQ(model_.log, (std::vector<std::string>{"set 3000 405", "4@1"}));
    EXPECT_EQ(model_.filters[0].wavelength, 405);
    EXPECT_EQ(driver_.focus(window_).id, 606);
}

TEST_F(DataBrowser, EditableQueryDecidesWhichCellsEdit) {
    struct Case {
        DataBrowserPropertyID column;
        bool answer;
        OSStatus expected;
    };
    const Case cases[] = {
        {kName, true, noErr},
        {kName, false, errDataBrowserInvalidPropertyPart},
        {kRow, true, errDataBrowserInvalidPropertyPart},    // the column is not editable: not even asked
        {kSwatch, true, errDataBrowserInvalidPropertyPart}, // custom cells do not edit
        {fourCharCode("9000"), true, errDataBrowserPropertyNotFound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(carbon::testing::fourCC(c.column) + (c.answer ? " yes" : " no"));
        model_.editableAnswer = c.answer;
        model_.log.clear();
        EXPECT_EQ(SetDataBrowserEditItem(browser_, 1, c.column), c.expected);
        SetDataBrowserEditItem(browser_, kDataBrowserNoItem, 0);
        const bool asked =
            !model_.log.empty() && model_.log.front() == "editable? " + carbon::testing::fourCC(c.column);
        EXPECT_EQ(asked, c.column == kName);
    }
    // A check box the callback calls not editable does not toggle.
    model_.editableAnswer = false;
    ASSERT_TRUE(driver_.clickCell(window_, 601, 1, kActive));
    EXPECT_TRUE(model_.filters[0].active);
}

TEST_F(DataBrowser, DraggingASliderCellSetsEachValueOnTheWay) {
    DataBrowserListViewColumnDesc desc{};
    desc.propertyDesc = {kIntensity, kDataBrowserSliderType, kDataBrowserPropertyIsEditable};
    desc.headerBtnDesc.minimumWidth = 106; // a track of 100 pixels
    ASSERT_EQ(AddDataBrowserListViewColumn(browser_, &desc, kDataBrowserListViewAppendColumn), noErr);
    HIRect cell{};
    ASSERT_EQ(CarbonStandInGetDataBrowserCellBounds(browser_, 2, kIntensity, &cell), noErr);
    const double left = cell.origin.x + 3, y = cell.origin.y + cell.size.height / 2;
    model_.log.clear();
    ASSERT_TRUE(driver_.drag(window_, 601,
                             {CGPointMake(left + 50, y), CGPointMake(left + 75, y), CGPointMake(left + 75, y + 30),
                              CGPointMake(left + 200, y)}));
    EXPECT_EQ(model_.log, (std::vector<std::string>{"editable? 6000", "set intensity 800", "set intensity 1200",
                                                    "set intensity 1600"}));
    EXPECT_EQ(model_.filters[1].intensity, 1600);
    EXPECT_FALSE(IsDataBrowserItemSelected(browser_, 2)) << "a slider drag does not select";
}

TEST_F(DataBrowser, DoubleClickSelectsTheRowAndNotifies) {
    ASSERT_TRUE(driver_.clickCell(window_, 601, 3, kName, 2));
    EXPECT_EQ(model_.log, (std::vector<std::string>{"5@3", "7@3"}));
    EXPECT_TRUE(IsDataBrowserItemSelected(browser_, 3));
    DataBrowserItemID editing = 0;
    GetDataBrowserEditItem(browser_, &editing, nullptr);
    EXPECT_EQ(editing, DataBrowserItemID(kDataBrowserNoItem));
}

TEST_F(DataBrowser, UnsupportedPropertiesAnswerMinus4979AndShowNothing) {
    DataBrowserListViewColumnDesc desc{};
    desc.propertyDesc = {fourCharCode("6000"), fourCharCode("zzzz"), 0};
    EXPECT_EQ(AddDataBrowserListViewColumn(browser_, &desc, kDataBrowserListViewAppendColumn),
              errDataBrowserPropertyNotSupported);
    desc.propertyDesc = {kName, kDataBrowserTextType, 0};
    EXPECT_EQ(AddDataBrowserListViewColumn(browser_, &desc, 0), errDataBrowserInvalidPropertyData);
    EXPECT_EQ(SetDataBrowserPropertyFlags(browser_, fourCharCode("6000"), 0), errDataBrowserPropertyNotFound);
    // A callback answering -4979 to everything: the editable query falls back on the column's flag and
    // the cell's text is empty.
    model_.answerUnsupported = true;
    ASSERT_EQ(SetDataBrowserEditItem(browser_, 1, kName), noErr);
    EXPECT_EQ(editText(), "");
    SetDataBrowserEditItem(browser_, kDataBrowserNoItem, 0);
    EXPECT_EQ(model_.filters[0].name, "DAPI");
    CFStringRef title = cfs("x");
    ControlRef push = nullptr;
    Rect r = qdRect(0, 0, 10, 10);
    ASSERT_EQ(CreatePushButtonControl(nullptr, &r, title, &push), noErr);
    CFRelease(title);
    EXPECT_EQ(AddDataBrowserItems(push, 0, 1, nullptr, 0), errUnknownControl);
    DisposeControl(push);
}

TEST_F(DataBrowser, SelectionAnchorAndRevealFollowTheRows) {
    std::vector<DataBrowserItemID> more;
    for (DataBrowserItemID i = 4; i <= 20; ++i)
        more.push_back(i);
    for (DataBrowserItemID i = 4; i <= 20; ++i)
        model_.filters.push_back({"F" + std::to_string(i), SInt32(400 + i), false, {0, 0, 0}});
    ASSERT_EQ(AddDataBrowserItems(browser_, 0, more.size(), more.data(), 0), noErr);
    EXPECT_EQ(AddDataBrowserItems(browser_, 0, 1, more.data(), 0), errDataBrowserItemNotAdded);
    DataBrowserItemID first = 9, last = 9;
    GetDataBrowserSelectionAnchor(browser_, &first, &last);
    EXPECT_EQ(first, DataBrowserItemID(0));
    EXPECT_EQ(last, DataBrowserItemID(0));
    const std::vector<DataBrowserItemID> pick = {7, 5, 99};
    SetDataBrowserSelectedItems(browser_, pick.size(), pick.data(), kDataBrowserItemsAssign);
    GetDataBrowserSelectionAnchor(browser_, &first, &last);
    EXPECT_EQ(first, DataBrowserItemID(5));
    EXPECT_EQ(last, DataBrowserItemID(7));
    const DataBrowserItemID five = 5;
    SetDataBrowserSelectedItems(browser_, 1, &five, kDataBrowserItemsRemove);
    GetDataBrowserSelectionAnchor(browser_, &first, &last);
    EXPECT_EQ(first, DataBrowserItemID(7));

    // Four rows show; revealing row 18 scrolls it to the bottom, row 2 back to the top.
    ASSERT_EQ(RevealDataBrowserItem(browser_, 18, kRow, kDataBrowserRevealOnly), noErr);
    UInt32 top = 0;
    GetDataBrowserScrollPosition(browser_, &top, nullptr);
    EXPECT_EQ(top, 18u * 18 - 4 * 18);
    HIRect cell{};
    ASSERT_EQ(CarbonStandInGetDataBrowserCellBounds(browser_, 18, kName, &cell), noErr);
    EXPECT_GE(cell.origin.y, 17);
    EXPECT_LE(cell.origin.y + cell.size.height, 17 + 18 * 4);
    RevealDataBrowserItem(browser_, 2, kRow, kDataBrowserRevealOnly);
    GetDataBrowserScrollPosition(browser_, &top, nullptr);
    EXPECT_EQ(top, 18u);
    EXPECT_EQ(RevealDataBrowserItem(browser_, 99, kRow, 0), errDataBrowserItemNotFound);

    // Removing all rows deselects the selected one first.
    model_.log.clear();
    ASSERT_EQ(RemoveDataBrowserItems(browser_, 0, 0, nullptr, 0), noErr);
    EXPECT_EQ(model_.log, (std::vector<std::string>{"6@7"}));
    ItemCount n = 9;
    GetDataBrowserItemCount(browser_, 0, false, 0, &n);
    EXPECT_EQ(n, 0u);
}

TEST_F(DataBrowser, RendersCustomSwatchesChecksAndTheFilledSelection) {
    SetDataBrowserTableViewHiliteStyle(browser_, kDataBrowserTableViewFillHilite);
    const DataBrowserItemID two = 2;
    SetDataBrowserSelectedItems(browser_, 1, &two, kDataBrowserItemsAssign);
    const carbon::testing::Pixels px = driver_.renderPixels(window_);
    ASSERT_GT(px.width, 0u);
    if (const char* dir = std::getenv("ORV_RENDER_DIR"))
        driver_.renderWindow(window_, std::string(dir) + "/databrowser.png");
    auto cellCentre = [&](DataBrowserItemID item, DataBrowserPropertyID p) {
        HIRect r{};
        CarbonStandInGetDataBrowserCellBounds(browser_, item, p, &r);
        HIPoint c = CGPointMake(r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2);
        HIViewConvertPoint(&c, browser_, nullptr);
        return c;
    };
    struct Probe {
        DataBrowserItemID item;
        DataBrowserPropertyID column;
        uint32_t expected;
    };
    const Probe probes[] = {
        {1, kSwatch, 0xFF0000FF},
        {2, kSwatch, 0xFF00FF00},
        {3, kSwatch, 0xFFFF0000},
        {1, kActive, 0xFF000000u | kCarbonStandInRenderMark},
        {2, kActive, 0xFF000000u | kCarbonStandInRenderField}, // off: an empty box
    };
    for (const Probe& p : probes) {
        const HIPoint c = p.column == kActive
                              ? CGPointMake(cellCentre(p.item, p.column).x - 15 + 3 + 6, cellCentre(p.item, p.column).y)
                              : cellCentre(p.item, p.column);
        EXPECT_EQ(px.at(c.x, c.y), p.expected) << p.item << " " << carbon::testing::fourCC(p.column);
    }
    // The selected row's empty part of a text cell is filled.
    HIRect r{};
    CarbonStandInGetDataBrowserCellBounds(browser_, 2, kWave, &r);
    HIPoint corner = CGPointMake(r.origin.x + r.size.width - 2, r.origin.y + 2);
    HIViewConvertPoint(&corner, browser_, nullptr);
    EXPECT_EQ(px.at(corner.x, corner.y), 0xFF000000u | kCarbonStandInRenderHilite);
    // The custom draw left the window's port colour as it was.
    GrafPtr port = nullptr;
    GetPort(&port);
    SetPortWindowPort(window_);
    RGBColor fore{1, 1, 1};
    GetForeColor(&fore);
    EXPECT_EQ(fore.red | fore.green | fore.blue, 0);
    SetPort(port);
}

} // namespace
