/*
 * Checks the dialogs for opening, saving and choosing an application or folder against a temporary
 * folder of known items. Mostly a test hands driver_ its answer first, then creates and runs the
 * dialog and reads the reply, since the run does not return until the dialog is over. The last
 * test switches scripted answers off and clicks through the dialog's own window. The fixture
 * compares the number of live dialogs before and after each test, so a test has to dispose of
 * those it creates.
 */
#include "ToolboxFixture.h"
#include "platform/carbon/Navigation.h"

#include <gtest/gtest-spi.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

std::string utf8(CFStringRef s) {
    char b[1024] = "";
    CFStringGetCString(s, b, sizeof b, kCFStringEncodingUTF8);
    return b;
}

// A folder with a text file, an application file, an application package, a folder and a hidden file.
class Choosers : public Toolbox {
protected:
    void SetUp() override {
        Toolbox::SetUp();
        // Taken before the test creates a dialog; TearDown expects the same number again.
        navs_ = CarbonStandInLiveNavDialogCount();
        std::string tmpl = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/navXXXXXX";
        // mkdtemp writes the final name over the X's, so it needs the string's own writable
        // buffer.
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        char real[4096];
        // The temporary folder may be reached through a symbolic link. Replies are compared with
        // root_ as text, so root_ has to be the resolved path.
        ASSERT_NE(realpath(tmpl.c_str(), real), nullptr);
        root_ = real;
        std::ofstream(root_ + "/notes.txt") << "x";
        std::ofstream(root_ + "/Tool") << "x";
        std::ofstream(root_ + "/.hidden") << "x";
        std::filesystem::create_directory(root_ + "/Sub");
        std::filesystem::create_directory(root_ + "/Viewer.app");
        // The file type alone marks Tool as an application: its content is the same as that of
        // notes.txt.
        setType(root_ + "/Tool", kApplicationFileType);
        setType(root_ + "/notes.txt", fourCharCode("TEXT"));
        CarbonStandInNavSetStartFolder(root_.c_str());
    }
    void TearDown() override {
        // The start folder is set outside the fixture, so it is reset here before the folder it
        // names is removed.
        CarbonStandInNavSetStartFolder(nullptr);
        EXPECT_EQ(CarbonStandInLiveNavDialogCount(), navs_);
        // With an error code, a failed removal does not throw out of TearDown.
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
        Toolbox::TearDown();
    }
    // Writes the type into the Finder information and passes only that flag, so no other catalog
    // field is set. A failed ASSERT leaves just this function, and SetUp carries on.
    static void setType(const std::string& path, OSType type) {
        FSRef ref;
        ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, nullptr), noErr);
        FSCatalogInfo info{};
        FileInfo fi{};
        fi.fileType = type;
        std::memcpy(info.finderInfo, &fi, sizeof fi);
        ASSERT_EQ(FSSetCatalogInfo(&ref, kFSCatInfoFinderInfo, &info), noErr);
    }
    // The application's choosers: options as it sets them, the dialog of that kind.
    static NavDialogRef create(const std::string& kind, NavDialogOptionFlags extra = kNavSupportPackages,
                               const char* saveName = nullptr) {
        // Starts from the defaults, drops previews and adds flags. As extra is only ORed in,
        // passing 0 leaves out package support but clears nothing.
        NavDialogCreationOptions o;
        NavGetDefaultDialogCreationOptions(&o);
        o.optionFlags = (o.optionFlags & ~kNavAllowPreviews) | kNavNoTypePopup | extra;
        CFStringRef name = saveName ? cfs(saveName) : nullptr;
        o.saveFileName = name;
        NavDialogRef d = nullptr;
        if (kind == "put-file") {
            o.optionFlags |= kNavPreserveSaveFileExtension;
            NavCreatePutFileDialog(&o, fourCharCode("ZQMW"), fourCharCode("ZQAM"), nullptr, nullptr, &d);
        } else if (kind == "choose-folder") {
            NavCreateChooseFolderDialog(&o, nullptr, nullptr, nullptr, &d);
        } else {
            // A get-file dialog gets no type list and so no filter by type. A choose-application
            // dialog is the same dialog with a list of one type, for which NavTypeList already has
            // the room.
            NavTypeListHandle types = nullptr;
            if (kind == "choose-application") {
                types = reinterpret_cast<NavTypeListHandle>(NewHandleClear(sizeof(NavTypeList)));
                (*types)->componentSignature = kNavGenericSignature;
                (*types)->osTypeCount = 1;
                (*types)->osType[0] = kApplicationFileType;
            }
            NavCreateGetFileDialog(&o, types, nullptr, nullptr, nullptr, nullptr, &d);
            if (types)
                DisposeHandle(reinterpret_cast<Handle>(types));
        }
        // The name and the type list are given up as soon as the dialog exists, so it has to keep
        // what it needs of them.
        if (name)
            CFRelease(name);
        // A misspelt kind would fall into the last branch and make a get-file dialog; this check
        // catches it.
        EXPECT_STREQ(CarbonStandInNavKind(d), kind.c_str());
        return d;
    }
    // Returns the names in the dialog's order. A null array gives an empty list.
    static std::vector<std::string> offered(NavDialogRef d, const std::string& folder) {
        std::vector<std::string> out;
        CFArrayRef a = CarbonStandInNavCopyOfferedNames(d, folder.c_str());
        for (CFIndex i = 0; a && i < CFArrayGetCount(a); ++i)
            out.push_back(utf8(static_cast<CFStringRef>(CFArrayGetValueAtIndex(a, i))));
        if (a)
            CFRelease(a);
        return out;
    }
    // Copies of what the tests check, which stay valid after the reply record and the dialog are
    // disposed of.
    struct Reply {
        OSStatus status = 0;
        bool valid = false, replacing = false;
        long count = 0;
        std::string path, name;
    };
    // Takes over the dialog: it is run, read and disposed of here, so the caller must not use d
    // afterwards. The record is read whatever the status is, because a cancelled dialog is
    // expected to fill it in too, with no selection.
    static Reply run(NavDialogRef d) {
        Reply r;
        EXPECT_EQ(NavDialogRun(d), noErr);
        NavReplyRecord reply;
        r.status = NavDialogGetReply(d, &reply);
        r.valid = reply.validRecord;
        r.replacing = reply.replacing;
        AECountItems(&reply.selection, &r.count);
        FSRef ref;
        // Only the first selected item is turned into a path; with nothing selected the path stays
        // empty.
        if (r.count &&
            AEGetNthPtr(&reply.selection, 1, typeFSRef, nullptr, nullptr, &ref, sizeof ref, nullptr) == noErr) {
            UInt8 path[1024];
            FSRefMakePath(&ref, path, sizeof path);
            r.path = reinterpret_cast<char*>(path);
        }
        if (reply.saveFileName)
            r.name = utf8(reply.saveFileName);
        NavDisposeReply(&reply);
        NavDialogDispose(d);
        return r;
    }
    std::string root_;
    long navs_ = 0;
};

struct Offer {
    const char* kind;
    NavDialogOptionFlags flags;
    std::vector<std::string> names;
};

TEST_F(Choosers, EachKindOffersItsItems) {
    // Package support decides what Viewer.app is. With the flag it counts as a file, so get-file
    // offers it and choose-folder does not; without the flag it is the other way round. The third
    // case passes only the flag for invisible files, so it gains .hidden but lacks the package.
    // The names are compared in order, capitals before small letters.
    const Offer cases[] = {
        {"get-file", kNavSupportPackages, {"Tool", "Viewer.app", "notes.txt"}},
        {"get-file", 0, {"Tool", "notes.txt"}},
        {"get-file", kNavAllowInvisibleFiles, {".hidden", "Tool", "notes.txt"}},
        {"choose-application", kNavSupportPackages, {"Tool", "Viewer.app"}},
        {"choose-folder", kNavSupportPackages, {"Sub"}},
        {"choose-folder", 0, {"Sub", "Viewer.app"}},
    };
    for (const Offer& c : cases) {
        NavDialogRef d = create(c.kind, c.flags);
        EXPECT_EQ(offered(d, root_), c.names) << c.kind << " flags " << c.flags;
        NavDialogDispose(d);
    }
}

TEST_F(Choosers, TheChoiceComesBackAsAnFSRef) {
    const struct {
        const char* kind;
        std::string item;
        NavUserAction action;
    } cases[] = {{"get-file", "/notes.txt", kNavUserActionOpen},
                 {"choose-application", "/Viewer.app", kNavUserActionChoose},
                 {"choose-application", "/Tool", kNavUserActionChoose},
                 {"choose-folder", "/Sub", kNavUserActionChoose}};
    for (const auto& c : cases) {
        const std::string path = root_ + c.item;
        if (std::string(c.kind) == "get-file")
            driver_.chooseFile(path);
        else if (std::string(c.kind) == "choose-folder")
            driver_.chooseFolder(path);
        else
            driver_.chooseApplication(path);
        NavDialogRef d = create(c.kind);
        EXPECT_EQ(NavDialogRun(d), noErr);
        // A get-file dialog ends with the Open action, the other kinds here with Choose.
        EXPECT_EQ(NavDialogGetUserAction(d), c.action);
        NavReplyRecord reply;
        ASSERT_EQ(NavDialogGetReply(d, &reply), noErr) << c.kind;
        EXPECT_TRUE(reply.validRecord);
        FSRef ref;
        ASSERT_EQ(AEGetNthPtr(&reply.selection, 1, typeFSRef, nullptr, nullptr, &ref, sizeof ref, nullptr), noErr);
        UInt8 got[1024];
        FSRefMakePath(&ref, got, sizeof got);
        EXPECT_EQ(reinterpret_cast<char*>(got), path);
        NavDisposeReply(&reply);
        NavDialogDispose(d);
    }
}

TEST_F(Choosers, SavingOntoAnExistingNameSetsReplacingAndCancelCreatesNothing) {
    const struct {
        const char* name; // nullptr: cancel
        bool replacing;
    } cases[] = {{"notes.txt", true}, {"new.txt", false}, {nullptr, false}};
    for (const auto& c : cases) {
        if (c.name)
            driver_.saveAs(root_, c.name);
        else
            driver_.cancelNav("put-file");
        // "Settings.zqmw" is only the name proposed to the user; the reply has to carry the name
        // the driver typed instead.
        const Reply r = run(create("put-file", 0, "Settings.zqmw"));
        EXPECT_EQ(r.status, c.name ? noErr : userCanceledErr);
        EXPECT_EQ(r.valid, c.name != nullptr);
        EXPECT_EQ(r.replacing, c.replacing);
        EXPECT_EQ(r.count, c.name ? 1 : 0);
        // The selection of a save is the folder, and the file's name comes separately in
        // saveFileName. That is why the path is root_ even when notes.txt is to be replaced.
        EXPECT_EQ(r.path, c.name ? root_ : "");
        EXPECT_EQ(r.name, c.name ? c.name : "");
        EXPECT_FALSE(std::filesystem::exists(root_ + "/new.txt")) << "the dialog creates nothing";
    }
}

TEST_F(Choosers, ItemsTheDialogWouldNotOfferAreRefused) {
    driver_.chooseApplication(root_ + "/notes.txt");
    Reply r;
    // The driver reports an item that is not offered as a test failure. The macro expects exactly
    // one such failure containing this text, and the dialog then ends as cancelled.
    EXPECT_NONFATAL_FAILURE(r = run(create("choose-application")), "choose-application does not offer");
    EXPECT_EQ(r.status, userCanceledErr);
    // A way out of the folder, a name with a separator, the folder itself and an empty name: none
    // of them names a new file directly inside root_.
    for (const char* bad : {"../escape", "a/b", ".", ""}) {
        driver_.saveAs(root_, bad);
        EXPECT_NONFATAL_FAILURE(r = run(create("put-file")), "put-file does not offer");
        EXPECT_EQ(r.status, userCanceledErr) << bad;
    }
    driver_.chooseFolder(root_ + "/notes.txt");
    EXPECT_NONFATAL_FAILURE(r = run(create("choose-folder")), "does not offer");
}

// Runs the function passed as the handler's data. That function must outlive the handler, so the
// test removes the handler before user goes out of scope.
OSStatus runPosted(EventHandlerCallRef, EventRef, void* data) {
    (*static_cast<std::function<void()>*>(data))();
    return noErr;
}

TEST_F(Choosers, OnScreenTheFolderListOpensFoldersAndChoosesItems) {
    driver_.scriptModal(false);
    NavDialogRef d = create("get-file");
    std::string first, inside;
    // Runs inside the dialog's event loop. The action button opens the chosen entry if it is a
    // folder and ends the dialog if it is a file. So Sub/ is opened, its path is read, Up returns
    // to the first list, and 103 is notes.txt once more.
    std::function<void()> user = [&] {
        WindowRef w = NavDialogGetWindow(d);
        first = driver_.dump(w);
        // Entries: Sub/, Tool, Viewer.app, notes.txt (radios 100..103).
        driver_.click(w, 100, kCarbonStandInNavSignature);
        driver_.click(w, kCarbonStandInNavActionID, kCarbonStandInNavSignature);
        inside = driver_.text(w, kCarbonStandInNavFolderTextID, kCarbonStandInNavSignature);
        driver_.click(w, kCarbonStandInNavUpID, kCarbonStandInNavSignature);
        driver_.click(w, 103, kCarbonStandInNavSignature);
        driver_.click(w, kCarbonStandInNavActionID, kCarbonStandInNavSignature);
    };
    const EventTypeSpec t[] = {{fourCharCode("test"), fourCharCode("call")}};
    EventHandlerRef h = nullptr;
    InstallApplicationEventHandler(runPosted, 1, t, &user, &h);
    EventRef e = nullptr;
    CreateEvent(nullptr, fourCharCode("test"), fourCharCode("call"), 0, 0, &e);
    // NavDialogRun blocks until the dialog ends, so the clicks are queued before it starts and its
    // loop delivers them.
    PostEventToQueue(GetMainEventQueue(), e, kEventPriorityStandard);
    ReleaseEvent(e);
    const Reply r = run(d);
    RemoveEventHandler(h);
    driver_.scriptModal(true);
    // Both texts were copied while the window existed; run has disposed of the dialog by now.
    EXPECT_NE(first.find("radio 'navd' 100 [4 4 408 18] value=0 (0..1) \"Sub/\""), std::string::npos) << first;
    EXPECT_NE(first.find("\"Open\" command='ok  '"), std::string::npos) << first;
    EXPECT_EQ(inside, root_ + "/Sub");
    EXPECT_EQ(r.status, noErr);
    EXPECT_EQ(r.path, root_ + "/notes.txt");
}

} // namespace

namespace {

} // namespace
