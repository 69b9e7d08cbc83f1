/*
 * File, folder, application and save choosers are run here as modal dialogs. A create call makes a
 * dialog object and enters it in a set of live handles, against which later calls check the handle
 * they are given. NavDialogRun builds the window, then either asks the modal responder or runs the
 * modal loop, where navHandler serves the buttons. A choice is recorded only by
 * CarbonStandInNavChoose, which applies the same rules as the on-screen list. NavDialogGetReply
 * afterwards turns the recorded choice into a reply record. The handle set, live count and start
 * folder are shared without a lock.
 */
#include "platform/carbon/Navigation.h"

#include "platform/carbon/DialogsInternal.h"
#include "platform/carbon/ToolboxInternal.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace carbon::dialogs;

// buildWindow uses these values as indexes into its titles array, so both must keep the same
// order.
enum class Mode { GetFile, ChooseFolder, ChooseApplication, PutFile };

constexpr UInt32 kUpCommand = 0x6e765570; // 'nvUp'
constexpr int kChooserWidth = 460, kChooserHeight = 380, kListRows = 12, kRowHeight = 20;

// The flags are independent: a folder in ChooseFolder mode has both, a plain file in PutFile mode
// has neither and is shown disabled.
struct Entry {
    std::string name;
    bool folder = false;  // navigable
    bool offered = false; // a choice
};

} // namespace

// The object lives from make to NavDialogDispose and can be run more than once. A non-null window
// marks a run in progress.
struct OpaqueNavDialogRef {
    Mode mode = Mode::GetFile;
    NavDialogOptionFlags flags = 0;
    CFStringRef title = nullptr;    // retained
    CFStringRef saveName = nullptr; // retained
    std::string folder;             // shown on screen
    // In the order of the radio buttons: button value n stands for entries[n - 1].
    std::vector<Entry> entries;
    WindowRef window = nullptr;
    ControlRef list = nullptr;
    NavUserAction action = kNavUserActionNone;
    // Set by CarbonStandInNavChoose and cleared again by NavDialogRun unless the run ended with a
    // confirming action.
    bool chosen = false;
    // For PutFile the path is the folder and the name is kept apart; in the other modes the path
    // is the item itself and the name is empty.
    std::string chosenPath, chosenName;
    bool replacing = false;
};

namespace {

std::set<NavDialogRef>& navDialogs() {
    static std::set<NavDialogRef> s;
    return s;
}
long liveNav = 0;
std::string startFolder;

// Only the address is compared, so a handle that is not in the set is refused without being read.
bool isNav(NavDialogRef d) {
    return d && navDialogs().count(d);
}

const char* kindOf(Mode m) {
    switch (m) {
    case Mode::GetFile:
        return "get-file";
    case Mode::ChooseFolder:
        return "choose-folder";
    case Mode::ChooseApplication:
        return "choose-application";
    case Mode::PutFile:
        return "put-file";
    }
    return "";
}

// Accepts a single path component. This keeps the directory's own "." and ".." out of listings and
// stops a save name from reaching into another folder.
bool validName(const std::string& n) {
    return !n.empty() && n != "." && n != ".." && n.find('/') == std::string::npos;
}

// Adds a slash only where one is needed: "/" and "a" give "/a", "/x" and "a" give "/x/a".
std::string join(const std::string& folder, const std::string& name) {
    return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

// Trailing slashes are dropped first: "/a/b/" gives "/a" and "/a" gives "/". The root is its own
// parent, and a bare name gives ".".
std::string navParentOf(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    const size_t slash = p.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : p.substr(0, slash);
}

// "/a/b/" gives "b"; "/" gives an empty string, which validName refuses.
std::string lastOf(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    const size_t slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

// Any failure answers 0, which callers treat as a file without a type.
OSType finderType(const std::string& path) {
    FSRef ref;
    if (FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, nullptr) != noErr)
        return 0;
    FSCatalogInfo info{};
    if (FSGetCatalogInfo(&ref, kFSCatInfoFinderInfo, &info, nullptr, nullptr, nullptr) != noErr)
        return 0;
    FileInfo fi{};
    std::memcpy(&fi, info.finderInfo, sizeof fi);
    return fi.fileType;
}

// Returns false for an item that should not be listed at all, leaving out untouched. An item that
// is listed but cannot be picked returns true with offered false.
bool classify(NavDialogRef d, const std::string& folder, const std::string& name, Entry* out) {
    if (!validName(name) || (name[0] == '.' && !(d->flags & kNavAllowInvisibleFiles)))
        return false;
    const std::string path = join(folder, name);
    struct stat st {};
    // stat follows symbolic links, so a link to a folder counts as a folder and a dangling link is
    // skipped.
    if (stat(path.c_str(), &st) != 0)
        return false;
    Entry e{name, false, false};
    const bool dir = S_ISDIR(st.st_mode);
    // With kNavSupportPackages, "Foo.app" is treated as one item instead of a folder to enter. The
    // length test keeps a directory named just ".app" an ordinary folder.
    const bool package =
        dir && (d->flags & kNavSupportPackages) && name.size() > 4 && name.compare(name.size() - 4, 4, ".app") == 0;
    if (dir && !package) {
        e.folder = true;
        e.offered = d->mode == Mode::ChooseFolder;
    } else if (dir || S_ISREG(st.st_mode)) {
        switch (d->mode) {
        case Mode::GetFile:
            e.offered = true;
            break;
        case Mode::ChooseApplication:
            e.offered = package || finderType(path) == kApplicationFileType;
            break;
        // ChooseFolder and PutFile still list files, but do not offer them.
        default:
            break;
        }
    } else {
        // Sockets, pipes and devices are neither folders nor files to choose.
        return false;
    }
    *out = e;
    return true;
}

// On failure out keeps its old contents, so the caller decides what to show.
bool list(NavDialogRef d, const std::string& folder, std::vector<Entry>* out) {
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return false;
    std::vector<std::string> names;
    while (dirent* de = readdir(dir))
        names.emplace_back(de->d_name);
    closedir(dir);
    // readdir gives no useful order. The sort is by bytes, so "Zoo" comes before "apple".
    std::sort(names.begin(), names.end());
    out->clear();
    for (const std::string& n : names) {
        Entry e;
        if (classify(d, folder, n, &e))
            out->push_back(e);
    }
    return true;
}

std::string chooserStartFolder() {
    if (!startFolder.empty())
        return startFolder;
    const char* h = std::getenv("HOME");
    return h && *h ? h : "/";
}

NavDialogRef make(Mode mode, const NavDialogCreationOptions* o, NavDialogRef* out) {
    auto* d = new OpaqueNavDialogRef;
    d->mode = mode;
    NavDialogCreationOptions defaults{};
    if (!o) {
        NavGetDefaultDialogCreationOptions(&defaults);
        o = &defaults;
    }
    d->flags = o->optionFlags;
    // The strings are copied, so the dialog owns them until NavDialogDispose, whatever the caller
    // does with its options.
    d->title = o->windowTitle ? CFStringCreateCopy(nullptr, o->windowTitle) : nullptr;
    d->saveName = o->saveFileName ? CFStringCreateCopy(nullptr, o->saveFileName) : nullptr;
    // The start folder is read once, at creation; a later CarbonStandInNavSetStartFolder affects
    // only dialogs made after it.
    d->folder = chooserStartFolder();
    navDialogs().insert(d);
    ++liveNav;
    *out = d;
    return d;
}

// ---- The on-screen form ----

void fillList(NavDialogRef d) {
    ControlRef g = d->list;
    // Iterates over a copy, so that disposing a control cannot disturb the loop.
    for (ControlRef c : std::vector<ControlRef>(g->children))
        DisposeControl(c);
    // A folder that cannot be read shows as empty, with its path still displayed.
    if (!list(d, d->folder, &d->entries))
        d->entries.clear();
    int row = 0;
    for (const Entry& e : d->entries) {
        // Further entries stay in d->entries but get no button.
        if (row == kListRows)
            break;
        CFStringRef t = cfstr((e.name + (e.folder ? "/" : "")).c_str());
        // Row 0 spans 4 to 22 and row 1 spans 24 to 42; the last, row 11, ends at 242, inside the
        // 248 high list.
        const Rect r{SInt16(4 + row * kRowHeight), 4, SInt16(4 + row * kRowHeight + 18), SInt16(kChooserWidth - 48)};
        ControlRef radio = nullptr;
        CreateRadioButtonControl(nullptr, &r, t, 0, true, &radio);
        CFRelease(t);
        const ControlID id{kCarbonStandInNavSignature, kCarbonStandInNavFirstEntryID + row};
        SetControlID(radio, &id);
        if (!e.folder && !e.offered)
            DisableControl(radio);
        HIViewAddSubview(g, radio);
        ++row;
    }
    SetControl32BitMaximum(g, row);
    // Value 0 means nothing selected, so a selection made in the previous folder does not carry
    // over to the new one.
    SetControl32BitValue(g, 0);
    ControlRef pathText = nullptr;
    const ControlID pid{kCarbonStandInNavSignature, kCarbonStandInNavFolderTextID};
    GetControlByID(d->window, &pid, &pathText);
    CFStringRef p = cfstr(d->folder.c_str());
    SetControlData(pathText, 0, kControlStaticTextCFStringTag, sizeof p, &p);
    CFRelease(p);
}

// Only records the action and ends the loop; NavDialogRun disposes of the window once the loop has
// returned.
void finish(NavDialogRef d, NavUserAction action) {
    d->action = action;
    QuitAppModalLoopForWindow(d->window);
}

OSStatus navHandler(EventHandlerCallRef, EventRef e, void* data) {
    auto* d = static_cast<NavDialogRef>(data);
    if (!isNav(d) || GetEventClass(e) != kEventClassCommand)
        return eventNotHandledErr;
    HICommand cmd{};
    GetEventParameter(e, kEventParamDirectObject, typeHICommand, nullptr, sizeof cmd, nullptr, &cmd);
    const SInt32 picked = GetControl32BitValue(d->list);
    // The group's value is 1-based: 3 picks entries[2], while 0 or a value past the end gives no
    // selection.
    const Entry* sel = picked >= 1 && picked <= SInt32(d->entries.size()) ? &d->entries[size_t(picked - 1)] : nullptr;
    switch (cmd.commandID) {
    case kHICommandCancel:
        finish(d, kNavUserActionCancel);
        return noErr;
    case kUpCommand:
        d->folder = navParentOf(d->folder);
        fillList(d);
        return noErr;
    case kHICommandOK:
        break;
    default:
        return eventNotHandledErr;
    }
    // OK on a selected folder opens it, except in ChooseFolder mode, where the selected folder is
    // itself the answer.
    const bool enter = sel && sel->folder && !(d->mode == Mode::ChooseFolder && sel->offered);
    if (enter) {
        d->folder = join(d->folder, sel->name);
        fillList(d);
        return noErr;
    }
    // Stays an error when OK is pressed with nothing that can be chosen, which leads to the beep
    // below.
    OSStatus s = paramErr;
    if (d->mode == Mode::PutFile) {
        ControlRef field = nullptr;
        const ControlID nid{kCarbonStandInNavSignature, kCarbonStandInNavNameID};
        GetControlByID(d->window, &nid, &field);
        s = CarbonStandInNavChoose(d, d->folder.c_str(), utf8(field ? field->text : nullptr).c_str());
    } else if (sel && sel->offered) {
        s = CarbonStandInNavChoose(d, join(d->folder, sel->name).c_str(), nullptr);
    } else if (d->mode == Mode::ChooseFolder) {
        // With nothing selected, the folder being shown is the choice.
        s = CarbonStandInNavChoose(d, d->folder.c_str(), nullptr);
    }
    if (s != noErr) {
        SysBeep(1);
        // The command counts as handled although the choice was refused, and the dialog stays open
        // for another try.
        return noErr;
    }
    finish(d, d->mode == Mode::PutFile   ? kNavUserActionSaveAs
              : d->mode == Mode::GetFile ? kNavUserActionOpen
                                         : kNavUserActionChoose);
    return noErr;
}

void buildWindow(NavDialogRef d) {
    const Rect bounds = centred(kChooserWidth, kChooserHeight);
    CreateNewWindow(kMovableModalWindowClass, kWindowCompositingAttribute | kWindowStandardHandlerAttribute, &bounds,
                    &d->window);
    static const char* titles[] = {"Open", "Choose a Folder", "Choose an Application", "Save"};
    if (d->title)
        SetWindowTitleWithCFString(d->window, d->title);
    else {
        CFStringRef t = cfstr(titles[int(d->mode)]);
        SetWindowTitleWithCFString(d->window, t);
        CFRelease(t);
    }
    CFStringRef empty = cfstr("");
    addText(d->window, Rect{12, 20, 30, SInt16(kChooserWidth - 20)}, empty, kCarbonStandInNavSignature,
            kCarbonStandInNavFolderTextID);
    const Rect listRect{36, 20, SInt16(36 + kListRows * kRowHeight + 8), SInt16(kChooserWidth - 20)};
    CreateRadioGroupControl(d->window, &listRect, &d->list);
    const ControlID lid{kCarbonStandInNavSignature, kCarbonStandInNavListID};
    SetControlID(d->list, &lid);
    // Only a save dialog has a name field, filled with the suggested name if there is one.
    if (d->mode == Mode::PutFile)
        addEdit(d->window, Rect{SInt16(kChooserHeight - 70), 20, SInt16(kChooserHeight - 50), SInt16(kChooserWidth - 20)},
                d->saveName ? d->saveName : empty, kCarbonStandInNavSignature, kCarbonStandInNavNameID);
    CFRelease(empty);
    const SInt16 top = SInt16(kChooserHeight - 36), bottom = SInt16(kChooserHeight - 16);
    CFStringRef up = cfstr("Up"), cancel = cfstr("Cancel");
    CFStringRef action = cfstr(d->mode == Mode::PutFile ? "Save" : d->mode == Mode::GetFile ? "Open" : "Choose");
    addButton(d->window, Rect{top, 20, bottom, 100}, up, kCarbonStandInNavSignature, kCarbonStandInNavUpID, kUpCommand);
    addButton(d->window, Rect{top, SInt16(kChooserWidth - 200), bottom, SInt16(kChooserWidth - 110)}, cancel,
              kCarbonStandInNavSignature, kCarbonStandInNavCancelID, kHICommandCancel);
    addButton(d->window, Rect{top, SInt16(kChooserWidth - 100), bottom, SInt16(kChooserWidth - 20)}, action,
              kCarbonStandInNavSignature, kCarbonStandInNavActionID, kHICommandOK);
    CFRelease(up);
    CFRelease(cancel);
    CFRelease(action);
    static const EventTypeSpec events[] = {{kEventClassCommand, kEventCommandProcess}};
    InstallEventHandler(GetWindowEventTarget(d->window), &navHandler, 1, events, d, nullptr);
    // Comes last because it needs the window, the path text and the list group to exist.
    fillList(d);
}

} // namespace

extern "C" {

// The UPP is the procedure pointer itself, so there is nothing for DisposeNavEventUPP to free.
NavEventUPP NewNavEventUPP(NavEventProcPtr p) {
    return p;
}

void DisposeNavEventUPP(NavEventUPP) {}

OSStatus NavGetDefaultDialogCreationOptions(NavDialogCreationOptions* o) {
    if (!o)
        return paramErr;
    *o = NavDialogCreationOptions{};
    o->version = kNavDialogCreationOptionsVersion;
    o->optionFlags = kNavDefaultNavDlogOptions;
    o->location = Point{-1, -1};
    o->modality = kWindowModalityAppModal;
    return noErr;
}

OSStatus NavCreateGetFileDialog(const NavDialogCreationOptions* o, NavTypeListHandle types, NavEventUPP, NavPreviewUPP,
                                NavObjectFilterUPP, void*, NavDialogRef* out) {
    if (!out)
        return paramErr;
    // A single kApplicationFileType among the types makes this an application chooser; a null or
    // empty list gives the plain file chooser.
    bool apps = false;
    if (types && *types)
        for (short i = 0; i < (*types)->osTypeCount; ++i)
            apps = apps || (*types)->osType[i] == kApplicationFileType;
    make(apps ? Mode::ChooseApplication : Mode::GetFile, o, out);
    return noErr;
}

OSStatus NavCreateChooseFolderDialog(const NavDialogCreationOptions* o, NavEventUPP, NavObjectFilterUPP, void*,
                                     NavDialogRef* out) {
    if (!out)
        return paramErr;
    make(Mode::ChooseFolder, o, out);
    return noErr;
}

OSStatus NavCreatePutFileDialog(const NavDialogCreationOptions* o, OSType, OSType, NavEventUPP, void*,
                                NavDialogRef* out) {
    if (!out)
        return paramErr;
    make(Mode::PutFile, o, out);
    return noErr;
}

OSStatus NavDialogRun(NavDialogRef d) {
    // A window already present means the dialog is running, so a nested run is refused.
    if (!isNav(d) || d->window)
        return paramErr;
    d->chosen = false;
    d->action = kNavUserActionNone;
    buildWindow(d);
    ShowWindow(d->window);
    // The window is built and shown in this case too, so the responder can look at its controls
    // while it answers.
    if (hasResponder()) {
        std::string text = std::string(kindOf(d->mode)) + " in " + d->folder;
        if (d->saveName)
            text += " named \"" + utf8(d->saveName) + "\"";
        const SInt32 answer = CarbonStandInAskModal(kindOf(d->mode), text.c_str(), d);
        // The dialog may have been disposed of during the call, so the handle is checked again
        // before d is touched.
        if (!isNav(d))
            return paramErr;
        // A nonzero answer is not enough: without an accepted CarbonStandInNavChoose the run still
        // counts as cancelled.
        d->action = answer && d->chosen ? (d->mode == Mode::PutFile   ? kNavUserActionSaveAs
                                           : d->mode == Mode::GetFile ? kNavUserActionOpen
                                                                      : kNavUserActionChoose)
                                        : kNavUserActionCancel;
    } else {
        RunAppModalLoopForWindow(d->window);
        if (!isNav(d))
            return paramErr;
    }
    // Drops a choice made before a cancel, so that NavDialogGetReply answers userCanceledErr.
    if (d->action == kNavUserActionCancel || d->action == kNavUserActionNone)
        d->chosen = false;
    flushPresses(d->window);
    DisposeWindow(d->window);
    // Cleared so that the dialog can run again and NavDialogGetWindow does not return a disposed
    // window.
    d->window = nullptr;
    d->list = nullptr;
    return noErr;
}

NavUserAction NavDialogGetUserAction(NavDialogRef d) {
    return isNav(d) ? d->action : NavUserAction(kNavUserActionNone);
}

// The record is overwritten without releasing what it held, so a filled one must go through
// NavDisposeReply before it is reused.
OSStatus NavDialogGetReply(NavDialogRef d, NavReplyRecord* r) {
    if (!isNav(d) || !r)
        return paramErr;
    *r = NavReplyRecord{};
    r->version = kNavReplyRecordVersion;
    // Made before the cancel check, so even a cancelled reply holds a list that NavDisposeReply
    // can dispose of.
    OSStatus s = AECreateList(nullptr, 0, false, &r->selection);
    if (s != noErr)
        return s;
    if (!d->chosen)
        return userCanceledErr;
    FSRef ref;
    const std::string& item = d->chosenPath;
    s = FSPathMakeRef(reinterpret_cast<const UInt8*>(item.c_str()), &ref, nullptr);
    // Index 0 appends to the list. For a save of "a.txt" in "/tmp" the item is the folder "/tmp",
    // and the name goes into saveFileName.
    if (s == noErr)
        s = AEPutPtr(&r->selection, 0, typeFSRef, &ref, sizeof ref);
    if (s != noErr)
        return s;
    if (d->mode == Mode::PutFile) {
        r->saveFileName = cfstr(d->chosenName.c_str());
        r->replacing = d->replacing;
    }
    // Set last, so a reply that failed on the way stays marked invalid.
    r->validRecord = true;
    return noErr;
}

OSStatus NavDisposeReply(NavReplyRecord* r) {
    if (!r)
        return paramErr;
    AEDisposeDesc(&r->selection);
    if (r->saveFileName)
        CFRelease(r->saveFileName);
    // Cleared so that a second dispose does not release the name again.
    r->saveFileName = nullptr;
    r->validRecord = false;
    return noErr;
}

void NavDialogDispose(NavDialogRef d) {
    if (!isNav(d))
        return;
    // Leaves the set first, so a command arriving while the window is torn down fails navHandler's
    // isNav check.
    navDialogs().erase(d);
    if (d->window)
        DisposeWindow(d->window);
    if (d->title)
        CFRelease(d->title);
    if (d->saveName)
        CFRelease(d->saveName);
    delete d;
    --liveNav;
}

WindowRef NavDialogGetWindow(NavDialogRef d) {
    return isNav(d) ? d->window : nullptr;
}

// Lists into a local vector, so the dialog's own entries and screen stay as they are, and the row
// limit does not apply. The caller releases the array; it is empty when nothing is offered and
// NULL when the folder cannot be read.
CFArrayRef CarbonStandInNavCopyOfferedNames(NavDialogRef d, const char* folder) {
    std::vector<Entry> entries;
    if (!isNav(d) || !folder || !list(d, folder, &entries))
        return nullptr;
    CFMutableArrayRef a = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    for (const Entry& e : entries)
        if (e.offered) {
            CFStringRef s = cfstr(e.name.c_str());
            CFArrayAppendValue(a, s);
            // The array's callbacks retain the string, so the local reference is given up.
            CFRelease(s);
        }
    return a;
}

// Every check comes before the first assignment, so a refused call leaves an earlier choice in
// place.
OSStatus CarbonStandInNavChoose(NavDialogRef d, const char* path, const char* name) {
    if (!isNav(d) || !path || !*path)
        return paramErr;
    const std::string p = path;
    if (d->mode == Mode::PutFile) {
        struct stat st {};
        if (!name || !validName(name) || stat(p.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return paramErr;
        struct stat existing {};
        // lstat does not follow links, so even a dangling link with this name counts as something
        // to replace.
        d->replacing = lstat(join(p, name).c_str(), &existing) == 0;
        d->chosenPath = p;
        d->chosenName = name;
        d->chosen = true;
        return noErr;
    }
    Entry e;
    // Outside PutFile a name is an error, and the path is classified as it would be in a listing
    // of its parent folder. An item the list would show disabled is therefore refused here too.
    if (name || !classify(d, navParentOf(p), lastOf(p), &e) || !e.offered)
        return paramErr;
    d->chosenPath = p;
    d->chosenName.clear();
    d->chosen = true;
    return noErr;
}

void CarbonStandInNavSetStartFolder(const char* path) {
    // NULL or an empty path goes back to the HOME folder, or "/" when HOME is not set.
    startFolder = path ? path : "";
}

const char* CarbonStandInNavKind(NavDialogRef d) {
    return isNav(d) ? kindOf(d->mode) : "";
}

long CarbonStandInLiveNavDialogCount(void) {
    return liveNav;
}

} // extern "C"
