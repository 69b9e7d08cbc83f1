/*
 * Runs the four choosers, PutFile, GetFile, GetFolder and GetApplication, against scripted
 * navigation dialogs and checks the files, aliases and error codes they give back. The fixture
 * builds a small temporary folder and makes the dialogs open in it. A test sets the dialog's
 * answer first and then calls the chooser, which returns only when the dialog is closed. When a
 * test ends, the number of live dialogs must be what it was at the start, so a chooser has to
 * dispose of its dialog after a cancel as well.
 */
#include "UtilFixture.h"
#include "capture/framework/util/Choosers.h"
#include "capture/framework/util/FilesAliases.h"
#include "platform/carbon/Appearance.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

namespace {

// A folder holding a settings file, an image, an application file, an application package and a folder;
// the choosers open in it.
class Choosers : public Utilities {
protected:
    void SetUp() override {
        Utilities::SetUp();
        // Counted before the test opens any dialog, and compared again in TearDown.
        navs_ = CarbonStandInLiveNavDialogCount();
        char tmpl[] = "/tmp/capture_nav_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        char real[4096];
        // /tmp can be a symbolic link. The tests compare whole paths with what the File Manager
        // reports, so the links are resolved once here.
        ASSERT_NE(realpath(tmpl, real), nullptr);
        root_ = real;
        std::ofstream(root_ + "/Settings.zqmw") << "settings";
        std::ofstream(root_ + "/shot.tif") << "old pixels";
        std::ofstream(root_ + "/Tool") << "x";
        std::filesystem::create_directory(root_ + "/Sub");
        std::filesystem::create_directory(root_ + "/Viewer.app");
        stamp(root_ + "/Settings.zqmw", fourCharCode("pref"), fourCharCode("ZQAM"));
        // Tool has no extension, and the type APPL is what marks it as an application. Viewer.app
        // carries no stamp and is known by its package name.
        stamp(root_ + "/Tool", fourCharCode("APPL"), fourCharCode("tool"));
        CarbonStandInNavSetStartFolder(root_.c_str());
    }
    void TearDown() override {
        // The start folder is taken back before the folder itself is deleted, so that later
        // dialogs do not open in a missing place.
        CarbonStandInNavSetStartFolder(nullptr);
        EXPECT_EQ(CarbonStandInLiveNavDialogCount(), navs_);
        std::filesystem::remove_all(root_);
        Utilities::TearDown();
    }
    // An FSRef can only be made for something that exists. For a missing path the check fails with
    // the path in its message, and the zeroed reference is returned.
    static FSRef ref(const std::string& path) {
        FSRef r{};
        EXPECT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &r, nullptr), noErr) << path;
        return r;
    }
    static void stamp(const std::string& path, OSType type, OSType creator) {
        const FSRef r = ref(path);
        SetFileInfo(&r, type, creator);
    }
    static FileInfo finderInfo(const FSRef& r) {
        FSCatalogInfo info{};
        EXPECT_EQ(FSGetCatalogInfo(&r, kFSCatInfoFinderInfo, &info, nullptr, nullptr, nullptr), noErr);
        FileInfo fi;
        // The catalog gives the Finder information as plain bytes, so it is copied into the
        // structure and not cast to it.
        std::memcpy(&fi, info.finderInfo, sizeof fi);
        return fi;
    }
    // The path the alias resolves to; the alias is disposed.
    static std::string resolved(AliasHandle alias) {
        // The target is looked up before the alias is disposed, and the path is then built from
        // the target alone. A broken alias gives a text that cannot equal a path.
        FSRef target;
        const bool valid = ValidAlias(alias, &target);
        DisposeHandle(reinterpret_cast<Handle>(alias));
        return valid ? take(GetPathName(&target)) : "<does not resolve>";
    }
    std::string root_;
    long navs_ = 0;
};

TEST_F(Choosers, PutFileCreatesOrReplacesAndStampsTheFile) {
    const struct {
        const char* name;
        bool existed;
    } cases[] = {{"shot.tif", true}, {"new shot.tif", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = root_ + "/" + c.name;
        // Makes sure that each case starts as described, one replacing a file and the other
        // creating it.
        EXPECT_EQ(std::filesystem::exists(path), c.existed);
        driver_.saveAs(root_, c.name);
        FSRef out{};
        // The creator comes before the type. The suggested name "Untitled.tif" must give way to
        // the name chosen in the dialog.
        EXPECT_EQ(PutFile(CFSTR("Untitled.tif"), fourCharCode("ZQAM"), fourCharCode("TIFF"), &out), noErr);
        EXPECT_EQ(take(GetPathName(&out)), path);
        // For shot.tif this shows that the ten old bytes are gone and the file was not just
        // stamped anew.
        EXPECT_EQ(std::filesystem::file_size(path), 0u) << "a new, empty file";
        const FileInfo fi = finderInfo(out);
        EXPECT_EQ(fi.fileType, fourCharCode("TIFF"));
        EXPECT_EQ(fi.fileCreator, fourCharCode("ZQAM"));
    }
}

TEST_F(Choosers, CancelAnswersMinus128AndLeavesTheOutputAlone) {
    const struct {
        const char* kind;
        // Takes both kinds of output so that one table can hold all four choosers; each entry uses
        // the one it needs.
        std::function<OSErr(FSRef*, AliasHandle*)> run;
    } cases[] = {
        {"get-file", [](FSRef* f, AliasHandle*) { return GetFile(fourCharCode("ZQAM"), fourCharCode("pref"), f); }},
        {"choose-folder", [](FSRef*, AliasHandle* a) { return GetFolder(a); }},
        {"choose-application", [](FSRef*, AliasHandle* a) { return GetApplication(a); }},
        {"put-file", [](FSRef* f, AliasHandle*) { return PutFile(nullptr, 0, 0, f); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        driver_.cancelNav(c.kind);
        FSRef file;
        // Filled with a pattern so that a write to the output shows. The alias gets the address of
        // file for the same reason: it is a recognisable value that is compared and never used as
        // a handle.
        std::memset(&file, 0xAB, sizeof file);
        const FSRef before = file;
        AliasHandle alias = reinterpret_cast<AliasHandle>(&file);
        EXPECT_EQ(c.run(&file, &alias), userCanceledErr);
        EXPECT_EQ(std::memcmp(&file, &before, sizeof file), 0);
        EXPECT_EQ(alias, reinterpret_cast<AliasHandle>(&file));
    }
    // "old pixels" is 10 bytes long, so the cancelled PutFile has not emptied the file in its
    // folder.
    EXPECT_EQ(std::filesystem::file_size(root_ + "/shot.tif"), 10u);
}

TEST_F(Choosers, ChoicesComeBackAsFilesAndAliasesThatResolve) {
    driver_.chooseFile(root_ + "/Settings.zqmw");
    FSRef file{};
    EXPECT_EQ(GetFile(0, 0, &file), noErr);
    EXPECT_EQ(take(GetPathName(&file)), root_ + "/Settings.zqmw");

    driver_.chooseFolder(root_ + "/Sub");
    AliasHandle folder = nullptr;
    EXPECT_EQ(GetFolder(&folder), noErr);
    EXPECT_EQ(resolved(folder), root_ + "/Sub");

    driver_.chooseApplication(root_ + "/Viewer.app");
    AliasHandle app = nullptr;
    EXPECT_EQ(GetApplication(&app), noErr);
    EXPECT_EQ(resolved(app), root_ + "/Viewer.app");
}

// What each chooser offers in the folder, read by a responder of the test's own that then cancels.
struct Offered {
    std::string folder;
    std::vector<std::string> names;
    static SInt32 respond(const CarbonStandInModalRequest* r, void* data) {
        auto* o = static_cast<Offered*>(data);
        CFArrayRef a = CarbonStandInNavCopyOfferedNames(static_cast<NavDialogRef>(r->object), o->folder.c_str());
        // The list may be null, in which case no name is added and nothing is released.
        for (CFIndex i = 0; a && i < CFArrayGetCount(a); ++i)
            o->names.push_back(utf8(static_cast<CFStringRef>(CFArrayGetValueAtIndex(a, i))));
        if (a)
            CFRelease(a);
        // Answering 0 cancels the dialog, which is why each chooser in the test below returns
        // userCanceledErr.
        return 0;
    }
};

TEST_F(Choosers, OnlyTheApplicationChooserFiltersByType) {
    const struct {
        const char* name;
        std::function<OSErr()> run;
        std::vector<std::string> want;
    } cases[] = {
        {"GetFile",
         [] {
             FSRef f;
             // A type and a creator are passed, yet shot.tif and Tool have to be offered too:
             // GetFile does not narrow the list by them.
             return GetFile(fourCharCode("ZQAM"), fourCharCode("pref"), &f);
         },
         {"Settings.zqmw", "Tool", "shot.tif"}},
        {"GetApplication",
         [] {
             AliasHandle a;
             return GetApplication(&a);
         },
         {"Tool", "Viewer.app"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Offered offered{root_, {}};
        CarbonStandInSetModalResponder(&Offered::respond, &offered);
        EXPECT_EQ(c.run(), userCanceledErr);
        driver_.scriptModal(true);
        std::vector<std::string> files;
        // Names that end in a slash are folders and are left out. The empty check comes first
        // because back() may not be called on an empty string.
        for (const std::string& n : offered.names)
            if (n.empty() || n.back() != '/')
                files.push_back(n);
        EXPECT_EQ(files, c.want);
    }
}

} // namespace
