// Menus, the menu list, pop-up and contextual menus through the modal responder, beeps and
// the recorded mouse.

#include "platform/carbon/ToolboxInternal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

// A reference-counted menu. Items hold retained strings and submenus but have no destructor that
// gives them back, so code that drops an item must call releaseItem first.
struct OpaqueMenuRef {
    struct Item {
        CFStringRef text = nullptr; // retained
        MenuCommand command = 0;
        CharParameter mark = noMark;
        bool enabled = true;
        MenuItemAttributes attributes = 0;
        MenuRef submenu = nullptr; // retained
        std::map<std::pair<PropertyCreator, PropertyTag>, std::vector<uint8_t>> properties;
    };
    // The first reference belongs to whoever called CreateNewMenu.
    long refs = 1;
    MenuID id = 0;
    CFStringRef title = nullptr; // retained
    // Callers count items from 1 while this vector counts from 0. Inserting or deleting items
    // invalidates pointers that item() returned.
    std::vector<Item> items;
    SInt16 fontID = 0;
    UInt16 fontSize = 0;
};

namespace {

// Holds each live menu; isMenu looks here to decide whether a reference is valid.
std::set<MenuRef>& menuSet() {
    static std::set<MenuRef> s;
    return s;
}
std::vector<MenuRef>& menuList() { // InsertMenu's list, retained
    static std::vector<MenuRef> l;
    return l;
}
long liveMenus = 0;
MenuRef rootMenu = nullptr; // retained
MenuID hilitedMenu = 0;
long beeps = 0;
HIPoint mouse{0, 0};
bool buttonDown = false;
CarbonStandInModalResponder responder = nullptr;
void* responderData = nullptr;
// The on-screen front end answers menus only; dialogs on screen wait for the user's clicks.
CarbonStandInModalResponder screenMenuResponder = nullptr;
void* screenMenuResponderData = nullptr;

// A script's answer when there is one, else the screen's menu window, else none.
SInt32 askMenu(const char* kind, const char* text, MenuRef m) {
    // With neither responder set, CarbonStandInAskModal answers 0, which means nothing was chosen.
    if (responder || !screenMenuResponder)
        return CarbonStandInAskModal(kind, text, m);
    const CarbonStandInModalRequest req{kind ? kind : "", text ? text : "", m};
    return screenMenuResponder(&req, screenMenuResponderData);
}

// Looks the address up without reading through it, so a menu that has already been deleted can be
// tested too.
bool isMenu(MenuRef m) {
    return m && menuSet().count(m);
}

// Accepts indexes from 1 to the item count and gives null for anything else, including an invalid
// menu.
OpaqueMenuRef::Item* item(MenuRef m, MenuItemIndex i) {
    if (!isMenu(m) || i < 1 || i > m->items.size())
        return nullptr;
    return &m->items[i - 1];
}

// Leaves the fields dangling, so the caller must erase the item or delete its menu straight
// afterwards. Releasing the submenu can delete it and cascade into its own items.
void releaseItem(OpaqueMenuRef::Item& it) {
    if (it.text)
        CFRelease(it.text);
    if (it.submenu)
        ReleaseMenu(it.submenu);
}

OpaqueMenuRef::Item makeItem(CFStringRef text, MenuItemAttributes attrs, MenuCommand cmd) {
    OpaqueMenuRef::Item it;
    // The item keeps its own copy, so the caller may release or change its string afterwards.
    it.text = CFStringCreateCopy(nullptr, text);
    it.command = cmd;
    it.attributes = attrs;
    // The attribute only sets the starting state. Later enabling and disabling change the flag and
    // leave the attributes as they were.
    it.enabled = !(attrs & kMenuItemAttrDisabled);
    return it;
}

// The first item with the command, depth first through the submenus (a menu met again is not searched twice).
OpaqueMenuRef::Item* itemWithCommand(MenuRef m, MenuCommand cmd, std::set<MenuRef>& seen) {
    // The seen set stops endless recursion when submenus form a loop. A null submenu also ends
    // here, since isMenu refuses it.
    if (!isMenu(m) || !seen.insert(m).second)
        return nullptr;
    for (auto& it : m->items) {
        // The item is tested before its submenu, so a parent wins over its children. Command 0
        // matches the first item that has no command set.
        if (it.command == cmd)
            return &it;
        if (auto* found = itemWithCommand(it.submenu, cmd, seen))
            return found;
    }
    return nullptr;
}

OpaqueMenuRef::Item* commandItem(MenuRef m, MenuCommand cmd) {
    std::set<MenuRef> seen;
    // A null menu means the search starts at the root menu; with no root menu either, the result
    // is null.
    return itemWithCommand(m ? m : rootMenu, cmd, seen);
}

// Takes the menu out of InsertMenu's list (by identity: ids need not be unique).
void removeFromMenuList(MenuRef m) {
    auto& l = menuList();
    auto it = std::find(l.begin(), l.end(), m);
    if (it == l.end())
        return;
    // Erased before the release, so the list never holds a menu whose last reference has gone.
    l.erase(it);
    ReleaseMenu(m);
}

} // namespace

namespace carbon {

std::string cfToUtf8(CFStringRef s) {
    if (!s)
        return {};
    const CFIndex n = CFStringGetLength(s);
    CFIndex used = 0;
    // The first pass has no buffer and only measures; the second fills a string of that size. The
    // character count would not do: "é" is one UTF-16 unit but two UTF-8 bytes. Characters that
    // cannot be converted become '?'.
    CFStringGetBytes(s, CFRangeMake(0, n), kCFStringEncodingUTF8, '?', false, nullptr, 0, &used);
    std::string out(size_t(used), '\0');
    CFStringGetBytes(s, CFRangeMake(0, n), kCFStringEncodingUTF8, '?', false,
                     reinterpret_cast<UInt8*>(out.data()), used, &used);
    return out;
}

// The caller owns the returned string and must release it.
CFStringRef utf8ToCf(const std::string& s) {
    return CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>(s.data()), CFIndex(s.size()),
                                   kCFStringEncodingUTF8, false);
}

UInt16 menuItemCount(MenuRef m) {
    // The cast cannot truncate, because appending and inserting both stop at 0xFFFF items.
    return isMenu(m) ? UInt16(m->items.size()) : 0;
}

namespace {
MenuPlacement placement;
} // namespace

// Stores where the next menu should appear, for a responder to read through menuPlacement. It
// lasts for one chooseMenuItem call, so it must be set just before that call.
void setMenuPlacement(const MenuPlacement& p) {
    placement = p;
}

const MenuPlacement& menuPlacement() {
    return placement;
}

// Describes the menu as text, asks for an answer and returns a 1-based item index, or 0 when
// nothing usable was chosen.
SInt32 chooseMenuItem(MenuRef m, const char* kind) {
    // Resets the placement on every way out, the early return for an invalid menu included, so one
    // menu's position cannot leak into the next.
    struct Clear {
        ~Clear() { placement = MenuPlacement{}; }
    } clear;
    if (!isMenu(m))
        return 0;
    // A menu with id 3, titled File, with items Open and Quit becomes: menu 3 "File": [Open]
    // [Quit].
    std::string text = "menu " + std::to_string(m->id) + " \"" + cfToUtf8(m->title) + "\":";
    for (const auto& it : m->items)
        text += " [" + cfToUtf8(it.text) + "]";
    const SInt32 chosen = askMenu(kind, text.c_str(), m);
    // The menu is checked again because the responder runs outside code that may have released it.
    // An index out of range, a disabled item or a separator counts as no choice.
    if (!isMenu(m) || chosen < 1 || chosen > SInt32(m->items.size()) || !m->items[size_t(chosen - 1)].enabled ||
        (m->items[size_t(chosen - 1)].attributes & kMenuItemAttrSeparator))
        return 0;
    return chosen;
}

// These names are also what kindFromName compares against, so each must stay unique.
const char* kindName(Kind k) {
    switch (k) {
    case Kind::Root: return "root";
    case Kind::UserPane: return "user-pane";
    case Kind::Group: return "group";
    case Kind::StaticText: return "static-text";
    case Kind::EditText: return "edit-text";
    case Kind::PushButton: return "push";
    case Kind::CheckBox: return "check";
    case Kind::RadioGroup: return "radio-group";
    case Kind::RadioButton: return "radio";
    case Kind::LittleArrows: return "little-arrows";
    case Kind::Slider: return "slider";
    case Kind::ProgressBar: return "progress";
    case Kind::Popup: return "popup";
    case Kind::Bevel: return "bevel";
    case Kind::Tabs: return "tabs";
    case Kind::ScrollView: return "scroll-view";
    case Kind::DataBrowser: return "data-browser";
    case Kind::TextView: return "text-view";
    case Kind::Custom: return "custom";
    }
    return "";
}

bool kindFromName(const std::string& name, Kind* out) {
    // Reuses kindName as the only table. A new kind is found by name only if its value lies
    // between UserPane and Custom and kindName knows it. "root" is not found unless Root's value
    // falls in that range, and on failure *out is untouched.
    for (int i = int(Kind::UserPane); i <= int(Kind::Custom); ++i)
        if (name == kindName(Kind(i))) {
            *out = Kind(i);
            return true;
        }
    return false;
}

} // namespace carbon

extern "C" {

// The attributes are ignored. The caller receives the single starting reference and gives it back
// with ReleaseMenu or DisposeMenu.
OSStatus CreateNewMenu(MenuID id, MenuAttributes, MenuRef* out) {
    if (!out)
        return paramErr;
    auto* m = new OpaqueMenuRef;
    m->id = id;
    // An empty title instead of null lets later code release or copy the title without a check.
    m->title = CFStringCreateWithCString(nullptr, "", kCFStringEncodingUTF8);
    menuSet().insert(m);
    ++liveMenus;
    *out = m;
    return noErr;
}

OSStatus RetainMenu(MenuRef m) {
    if (!isMenu(m))
        return paramErr;
    ++m->refs;
    return noErr;
}

OSStatus ReleaseMenu(MenuRef m) {
    if (!isMenu(m))
        return paramErr;
    if (--m->refs > 0)
        return noErr;
    // The menu leaves the set before its items are released, so a submenu chain that leads back
    // here is refused by isMenu instead of deleting the menu twice.
    menuSet().erase(m);
    for (auto& it : m->items)
        releaseItem(it);
    CFRelease(m->title);
    delete m;
    --liveMenus;
    return noErr;
}

// Drops one reference only: a menu that is still in the menu list or attached as a submenu lives
// on.
void DisposeMenu(MenuRef m) {
    ReleaseMenu(m);
}

MenuID GetMenuID(MenuRef m) {
    return isMenu(m) ? m->id : 0;
}

OSStatus SetMenuTitleWithCFString(MenuRef m, CFStringRef s) {
    if (!isMenu(m) || !s)
        return paramErr;
    // Copied before the old title is released, in case the caller passes that very string.
    CFStringRef copy = CFStringCreateCopy(nullptr, s);
    CFRelease(m->title);
    m->title = copy;
    return noErr;
}

OSStatus CopyMenuTitleAsCFString(MenuRef m, CFStringRef* out) {
    if (!isMenu(m) || !out)
        return paramErr;
    *out = CFStringCreateCopy(nullptr, m->title);
    return noErr;
}

OSStatus AppendMenuItemTextWithCFString(MenuRef m, CFStringRef s, MenuItemAttributes attrs, MenuCommand cmd,
                                        MenuItemIndex* outItem) {
    // The item limit keeps each 1-based index within 16 bits.
    if (!isMenu(m) || !s || m->items.size() >= 0xFFFF)
        return paramErr;
    m->items.push_back(makeItem(s, attrs, cmd));
    if (outItem)
        *outItem = MenuItemIndex(m->items.size());
    return noErr;
}

OSStatus InsertMenuItemTextWithCFString(MenuRef m, CFStringRef s, MenuItemIndex after, MenuItemAttributes attrs,
                                        MenuCommand cmd) {
    if (!isMenu(m) || !s || m->items.size() >= 0xFFFF)
        return paramErr;
    // The new item goes after the given one: 0 puts it first, 2 makes it item 3, and an index past
    // the end appends it.
    const size_t at = std::min<size_t>(after, m->items.size());
    m->items.insert(m->items.begin() + long(at), makeItem(s, attrs, cmd));
    return noErr;
}

OSStatus SetMenuItemTextWithCFString(MenuRef m, MenuItemIndex i, CFStringRef s) {
    auto* it = item(m, i);
    // A missing item is reported ahead of a null argument. The casts give both branches of the
    // conditional one type.
    if (!it || !s)
        return it ? OSStatus(paramErr) : OSStatus(menuItemNotFoundErr);
    CFStringRef copy = CFStringCreateCopy(nullptr, s);
    CFRelease(it->text);
    it->text = copy;
    return noErr;
}

OSStatus CopyMenuItemTextAsCFString(MenuRef m, MenuItemIndex i, CFStringRef* out) {
    auto* it = item(m, i);
    if (!it || !out)
        return it ? OSStatus(paramErr) : OSStatus(menuItemNotFoundErr);
    *out = CFStringCreateCopy(nullptr, it->text);
    return noErr;
}

UInt16 CountMenuItems(MenuRef m) {
    return carbon::menuItemCount(m);
}

OSStatus DeleteMenuItems(MenuRef m, MenuItemIndex first, ItemCount count) {
    if (!isMenu(m))
        return paramErr;
    if (first < 1 || first > m->items.size())
        return menuItemNotFoundErr;
    // Clamped to the end of the menu: with 5 items, first 4 and count 10, the range is offsets 3
    // up to 5, so items 4 and 5 go.
    const size_t end = std::min<size_t>(m->items.size(), size_t(first - 1) + count);
    // References are given back before the erase, as erasing an item does not release them.
    for (size_t i = first - 1; i < end; ++i)
        releaseItem(m->items[i]);
    m->items.erase(m->items.begin() + (first - 1), m->items.begin() + long(end));
    return noErr;
}

void DeleteMenuItem(MenuRef m, MenuItemIndex i) {
    DeleteMenuItems(m, i, 1);
}

OSStatus SetMenuItemCommandID(MenuRef m, MenuItemIndex i, MenuCommand cmd) {
    auto* it = item(m, i);
    if (!it)
        return menuItemNotFoundErr;
    it->command = cmd;
    return noErr;
}

OSStatus GetMenuItemCommandID(MenuRef m, MenuItemIndex i, MenuCommand* out) {
    auto* it = item(m, i);
    if (!it || !out)
        return it ? OSStatus(paramErr) : OSStatus(menuItemNotFoundErr);
    *out = it->command;
    return noErr;
}

// Looks only at this menu's own items and not into submenus, unlike the command calls that go
// through commandItem.
OSStatus GetIndMenuItemWithCommandID(MenuRef m, MenuCommand cmd, UInt32 index, MenuRef* outMenu,
                                     MenuItemIndex* outIndex) {
    if (!isMenu(m) || index < 1)
        return paramErr;
    UInt32 seen = 0;
    // The counter advances only on a match: for commands A, B, A, asking for the second A gives
    // item 3.
    for (size_t i = 0; i < m->items.size(); ++i)
        if (m->items[i].command == cmd && ++seen == index) {
            if (outMenu)
                *outMenu = m;
            if (outIndex)
                *outIndex = MenuItemIndex(i + 1);
            return noErr;
        }
    return menuItemNotFoundErr;
}

void SetItemMark(MenuRef m, MenuItemIndex i, CharParameter mark) {
    if (auto* it = item(m, i))
        it->mark = mark;
}

void GetItemMark(MenuRef m, MenuItemIndex i, CharParameter* mark) {
    if (!mark)
        return;
    // A missing item reads as unmarked, so the output is set whenever mark is not null.
    auto* it = item(m, i);
    *mark = it ? it->mark : CharParameter(noMark);
}

void CheckMenuItem(MenuRef m, MenuItemIndex i, Boolean checked) {
    SetItemMark(m, i, checked ? CharParameter(checkMark) : CharParameter(noMark));
}

void EnableMenuItem(MenuRef m, MenuItemIndex i) {
    if (auto* it = item(m, i))
        it->enabled = true;
}

void DisableMenuItem(MenuRef m, MenuItemIndex i) {
    if (auto* it = item(m, i))
        it->enabled = false;
}

Boolean IsMenuItemEnabled(MenuRef m, MenuItemIndex i) {
    auto* it = item(m, i);
    return it && it->enabled;
}

OSStatus SetMenuItemHierarchicalMenu(MenuRef m, MenuItemIndex i, MenuRef sub) {
    auto* it = item(m, i);
    if (!it)
        return menuItemNotFoundErr;
    // Only a direct self-reference is refused. Longer loops, such as two menus that hold each
    // other, can still be built, which is why the command search keeps a seen set.
    if ((sub && !isMenu(sub)) || sub == m)
        return paramErr;
    // The new submenu is retained before the old one is released. If both are the same menu, the
    // other order could delete it in between.
    if (sub)
        RetainMenu(sub);
    if (it->submenu)
        ReleaseMenu(it->submenu);
    it->submenu = sub;
    return noErr;
}

// The submenu comes back without an added reference, so a caller that keeps it must retain it. An
// item with no submenu gives null and noErr.
OSStatus GetMenuItemHierarchicalMenu(MenuRef m, MenuItemIndex i, MenuRef* out) {
    auto* it = item(m, i);
    if (!it || !out)
        return it ? OSStatus(paramErr) : OSStatus(menuItemNotFoundErr);
    *out = it->submenu;
    return noErr;
}

OSStatus SetMenuItemProperty(MenuRef m, MenuItemIndex i, PropertyCreator creator, PropertyTag tag, ByteCount size,
                             const void* data) {
    auto* it = item(m, i);
    if (!it)
        return menuItemNotFoundErr;
    if (size && !data)
        return paramErr;
    const auto* b = static_cast<const uint8_t*>(data);
    // Replaces an earlier value under the same creator and tag. A size of 0 stores an empty value,
    // which still counts as present.
    it->properties[{creator, tag}] = std::vector<uint8_t>(b, b + size);
    return noErr;
}

OSStatus GetMenuItemProperty(MenuRef m, MenuItemIndex i, PropertyCreator creator, PropertyTag tag,
                             ByteCount bufferSize, ByteCount* actual, void* buffer) {
    auto* it = item(m, i);
    if (!it)
        return menuItemNotFoundErr;
    auto p = it->properties.find({creator, tag});
    if (p == it->properties.end())
        return menuPropertyNotFoundErr;
    // The stored size is reported before the buffer is checked, so a caller whose buffer does not
    // fit learns the right size along with the error.
    if (actual)
        *actual = p->second.size();
    // A null buffer makes this a size query, which is how GetMenuItemPropertySize uses it.
    if (!buffer)
        return noErr;
    // The size must match exactly; a larger buffer is refused too.
    if (bufferSize != p->second.size())
        return errDataSizeMismatch;
    if (!p->second.empty())
        std::memcpy(buffer, p->second.data(), p->second.size());
    return noErr;
}

OSStatus GetMenuItemPropertySize(MenuRef m, MenuItemIndex i, PropertyCreator creator, PropertyTag tag,
                                 ByteCount* size) {
    if (!size)
        return paramErr;
    return GetMenuItemProperty(m, i, creator, tag, 0, size, nullptr);
}

OSStatus RemoveMenuItemProperty(MenuRef m, MenuItemIndex i, PropertyCreator creator, PropertyTag tag) {
    auto* it = item(m, i);
    if (!it)
        return menuItemNotFoundErr;
    return it->properties.erase({creator, tag}) ? OSStatus(noErr) : OSStatus(menuPropertyNotFoundErr);
}

OSStatus SetMenuFont(MenuRef m, SInt16 font, UInt16 size) {
    if (!isMenu(m))
        return paramErr;
    m->fontID = font;
    m->fontSize = size;
    return noErr;
}

OSStatus GetMenuFont(MenuRef m, SInt16* font, UInt16* size) {
    if (!isMenu(m))
        return paramErr;
    if (font)
        *font = m->fontID;
    if (size)
        *size = m->fontSize;
    return noErr;
}

void InsertMenu(MenuRef m, MenuID before) {
    if (!isMenu(m))
        return;
    auto& l = menuList();
    // A menu already in the list keeps its place and gains no second reference.
    if (std::find(l.begin(), l.end(), m) != l.end())
        return;
    RetainMenu(m);
    // With before at 0, or an id that is not in the list, the search ends at the list's end and
    // the menu is appended.
    auto at = std::find_if(l.begin(), l.end(), [&](MenuRef x) { return before > 0 && x->id == before; });
    l.insert(at, m);
}

void DeleteMenu(MenuID id) {
    auto& l = menuList();
    // Ids may repeat, so only the first menu with this id is removed.
    auto it = std::find_if(l.begin(), l.end(), [&](MenuRef x) { return x->id == id; });
    if (it == l.end())
        return;
    MenuRef m = *it;
    l.erase(it);
    ReleaseMenu(m);
}

// Finds only menus in the menu list, and the result carries no added reference.
MenuRef GetMenuRef(MenuID id) {
    for (MenuRef m : menuList())
        if (m->id == id)
            return m;
    return nullptr;
}

// Swaps the root menu and keeps the menu list in step: the old root's submenus leave the list and
// the new root's are appended in item order. Null just removes the root.
OSStatus SetRootMenu(MenuRef m) {
    if (m && !isMenu(m))
        return paramErr;
    // Retained before the old root is released, so setting the current root again does not delete
    // it.
    if (m)
        RetainMenu(m);
    MenuRef old = rootMenu;
    if (old)
        for (const auto& it : old->items)
            if (it.submenu)
                removeFromMenuList(it.submenu);
    rootMenu = m;
    if (m)
        for (const auto& it : m->items)
            if (it.submenu)
                InsertMenu(it.submenu, 0);
    // Released last, because the loop above still walks the old root's items and those items keep
    // their submenus alive.
    if (old)
        ReleaseMenu(old);
    return noErr;
}

// The caller must release a non-null result.
MenuRef AcquireRootMenu(void) {
    if (rootMenu)
        RetainMenu(rootMenu);
    return rootMenu;
}

void ClearMenuBar(void) {
    // Takes out the root's submenus first; the loop below then removes menus that were inserted on
    // their own. Each round erases one entry, so it ends with an empty list.
    SetRootMenu(nullptr);
    auto& l = menuList();
    while (!l.empty())
        removeFromMenuList(l.front());
    hilitedMenu = 0;
}

// Affects only the first item with the command, even when several items share it.
OSStatus EnableMenuCommand(MenuRef m, MenuCommand cmd) {
    auto* it = commandItem(m, cmd);
    if (!it)
        return menuItemNotFoundErr;
    it->enabled = true;
    return noErr;
}

OSStatus DisableMenuCommand(MenuRef m, MenuCommand cmd) {
    auto* it = commandItem(m, cmd);
    if (!it)
        return menuItemNotFoundErr;
    it->enabled = false;
    return noErr;
}

Boolean IsMenuCommandEnabled(MenuRef m, MenuCommand cmd) {
    auto* it = commandItem(m, cmd);
    return it && it->enabled;
}

void HiliteMenu(MenuID id) {
    hilitedMenu = id;
}

MenuID CarbonStandInHilitedMenu(void) {
    return hilitedMenu;
}

// Wraps the command in an event and sends it to the focus window's target, or to the application
// target when no window has the focus. The result is whatever the handlers returned.
OSStatus ProcessHICommand(const HICommand* command) {
    if (!command)
        return paramErr;
    EventRef e = nullptr;
    CreateEvent(nullptr, kEventClassCommand, kEventCommandProcess, 0, 0, &e);
    SetEventParameter(e, kEventParamDirectObject, typeHICommand, sizeof *command, command);
    WindowRef focus = GetUserFocusWindow();
    const OSStatus s = SendEventToEventTarget(e, focus ? GetWindowEventTarget(focus) : GetApplicationEventTarget());
    ReleaseEvent(e);
    return s;
}

SInt32 PopUpMenuSelect(MenuRef m, short top, short left, MenuItemIndex popUpItem) {
    // The rectangle takes left before top, the reverse of this function's parameters. A popUpItem
    // of 0 is treated as item 1.
    carbon::setMenuPlacement(
        carbon::MenuPlacement{true, CGRectMake(left, top, 0, 0), MenuItemIndex(popUpItem ? popUpItem : 1)});
    const SInt32 chosen = carbon::chooseMenuItem(m, "popup-menu");
    // The menu id goes in the high 16 bits and the item in the low 16: item 3 of menu 5 gives
    // 0x00050003. Zero means nothing was chosen.
    return chosen ? (SInt32(m->id) << 16) | chosen : 0;
}

OSStatus ContextualMenuSelect(MenuRef m, Point, Boolean, UInt32, ConstStr255Param, const void*,
                              UInt32* outType, MenuID* outMenuID, MenuItemIndex* outItem) {
    if (!isMenu(m))
        return paramErr;
    // The point and the other unnamed arguments are ignored, and no placement is set here before
    // asking.
    const SInt32 chosen = carbon::chooseMenuItem(m, "context-menu");
    // The outputs are filled in on a cancel as well, with zero for the menu id and the item, so
    // the caller does not read stale values.
    if (outType)
        *outType = chosen ? kCMMenuItemSelected : kCMNothingSelected;
    if (outMenuID)
        *outMenuID = chosen ? m->id : 0;
    if (outItem)
        *outItem = MenuItemIndex(chosen);
    return chosen ? OSStatus(noErr) : OSStatus(userCanceledErr);
}

long CarbonStandInLiveMenuCount(void) {
    return liveMenus;
}

void SysBeep(short) {
    // Nothing sounds; the count is what CarbonStandInBeepCount reports.
    ++beeps;
}

void GetGlobalMouse(Point* p) {
    if (p)
        *p = Point{SInt16(mouse.y), SInt16(mouse.x)};
}

OSStatus HIGetMousePosition(HICoordinateSpace space, void* object, HIPoint* out) {
    if (!out)
        return paramErr;
    *out = mouse;
    // The space decides what object is read as: a window here, a view below, and nothing for other
    // spaces, which get the global position. With the mouse at (150, 90) and the content's corner
    // at (100, 50), the window answer is (50, 40).
    if (space == kHICoordSpaceWindow) {
        auto* w = static_cast<WindowRef>(object);
        if (!carbon::isWindow(w))
            return paramErr;
        *out = CGPointMake(mouse.x - w->content.left, mouse.y - w->content.top);
    } else if (space == kHICoordSpaceView) {
        auto* v = static_cast<ControlRef>(object);
        // A view needs a valid window as well, since its position is worked out through that
        // window's content origin.
        if (!carbon::isView(v) || !carbon::isWindow(v->window))
            return paramErr;
        *out = carbon::fromWindow(v, CGPointMake(mouse.x - v->window->content.left, mouse.y - v->window->content.top));
    }
    return noErr;
}

CGError CGPostMouseEvent(CGPoint where, boolean_t update, CGButtonCount buttons, boolean_t down, ...) {
    // Checked before anything is recorded, so a refused event changes neither the position nor the
    // button.
    if (!std::isfinite(where.x) || !std::isfinite(where.y))
        return 1001; // kCGErrorIllegalArgument
    if (update)
        mouse = where;
    // Only the first button is recorded. With a count of 0 the earlier button state stays, and any
    // further button arguments are ignored.
    if (buttons >= 1)
        buttonDown = down != 0;
    return 0;
}

long CarbonStandInBeepCount(void) {
    return beeps;
}

Boolean CarbonStandInMouseButtonDown(void) {
    return buttonDown;
}

void CarbonStandInSetGlobalMouse(HIPoint where) {
    mouse = where;
}

// Passing null removes the responder, after which modal questions answer 0 and menus go to the
// screen's responder if one is set. The data pointer is handed back unchanged on each call.
void CarbonStandInSetModalResponder(CarbonStandInModalResponder r, void* data) {
    responder = r;
    responderData = data;
}

void CarbonStandInSetScreenMenuResponder(CarbonStandInModalResponder r, void* data) {
    screenMenuResponder = r;
    screenMenuResponderData = data;
}

SInt32 CarbonStandInAskModal(const char* kind, const char* text, void* object) {
    // The answer 0 can also come from a responder; CarbonStandInHasModalResponder tells the two
    // cases apart.
    if (!responder)
        return 0;
    // Null strings become empty ones, so a responder can read both without a check. The request
    // lives only for the call and must not be kept.
    const CarbonStandInModalRequest req{kind ? kind : "", text ? text : "", object};
    return responder(&req, responderData);
}

Boolean CarbonStandInHasModalResponder(void) {
    return responder != nullptr;
}

} // extern "C"
