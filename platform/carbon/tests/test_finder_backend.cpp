/*
 * Sends Finder Apple events through AESend and checks three things: the error number in the reply,
 * what changed on disk and which commands the opener was given. Each test works in the fixture's
 * own folder, with XDG_DATA_HOME pointed below it, so the trash it reads is data_/Trash. The send
 * helper builds, sends and disposes of the event, while putAway and duplicate wrap it for the two
 * commonest exchanges. Trash contents are read from the folder directly and, where trash-list can
 * be started, through that program as well.
 */
#include "AppleEventFixture.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

// Handed to the spawned trash-list, which thus inherits the XDG_DATA_HOME that SetUp put in place
// and lists this test's trash rather than the user's.
extern char** environ;

namespace {

constexpr OSType kTrash = fourCharCode("trsh");
// A marker that differs from empty output, so a program that could not be started is told apart
// from an empty trash.
constexpr const char* kNoTrashList = "(no trash-list)";

// The Linux backend with its data home (and so its trash) in the test's folder and the opener
// recorded.
class Finder : public AppleEvents {
protected:
    // The base runs first because dir_ is needed for every path built here.
    void SetUp() override {
        AppleEvents::SetUp();
        // The old value is copied into a string before setenv, since the pointer from getenv may
        // not survive the change. The separate flag keeps an unset variable distinct from one set
        // to nothing, so TearDown can restore either state.
        const char* old = std::getenv("XDG_DATA_HOME");
        hadDataHome_ = old != nullptr;
        if (old)
            oldDataHome_ = old;
        data_ = dir_ + "/data";
        setenv("XDG_DATA_HOME", data_.c_str(), 1);
        std::filesystem::create_directory(dir_ + "/work");
        carbon::ae::setTransport(nullptr);
        // Stands in for the launch: the argument vector is kept for the test to compare, and noErr
        // makes the event succeed with nothing started.
        carbon::ae::setOpenLauncher([this](const std::vector<std::string>& argv) {
            opened_.push_back(argv);
            return OSErr(noErr);
        });
    }
    // The environment belongs to the whole process, so it is put back for the tests that run
    // afterwards.
    void TearDown() override {
        if (hadDataHome_)
            setenv("XDG_DATA_HOME", oldDataHome_.c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
        AppleEvents::TearDown();
    }

    std::string work(const std::string& name, const std::string& bytes = "data") { return file("work/" + name, bytes); }

    // Sends a Finder event with the direct object and answers the reply's error number (0: none).
    SInt16 send(AEEventID cls, AEEventID id, const AEDesc& direct, bool toTrash, AEDesc* replyDirect = nullptr,
                DescType rtyp = 0) {
        AEAddressDesc target;
        AECreateDesc(typeApplSignature, &kFinderSignature, 4, &target);
        AppleEvent ev, reply;
        AECreateAppleEvent(cls, id, &target, kAutoGenerateReturnID, kAnyTransactionID, &ev);
        AEPutParamDesc(&ev, keyDirectObject, &direct);
        // The destination is an object specifier for the trash property. CreateObjSpecifier is
        // told to dispose of its inputs, so key is already gone afterwards and only spec is left
        // to dispose of here.
        if (toTrash) {
            AEDesc key, spec;
            AECreateDesc(typeType, &kTrash, sizeof kTrash, &key);
            CreateObjSpecifier(cProperty, nullptr, formPropertyID, &key, true, &spec);
            AEPutParamDesc(&ev, keyAEInsertHere, &spec);
            AEDisposeDesc(&spec);
        }
        // Zero means the caller asks for no particular type, and the parameter is then left out of
        // the event.
        if (rtyp)
            AEPutParamPtr(&ev, keyAERequestedType, typeType, &rtyp, sizeof rtyp);
        EXPECT_EQ(AESend(&ev, &reply, kAEWaitReply, kAENormalPriority, kNoTimeOut, nullptr, nullptr), noErr);
        // Preset to 0 because the result of the read is ignored: a reply that carries no error
        // number leaves it at 0, which callers take as success.
        SInt16 errn = 0;
        AEGetParamPtr(&reply, keyErrorNumber, typeSInt16, nullptr, &errn, sizeof errn, nullptr);
        // The descriptor handed back belongs to the caller, who must dispose of it; the reply
        // itself goes away just below.
        if (replyDirect)
            AEGetParamDesc(&reply, keyDirectObject, typeWildCard, replyDirect);
        for (AEDesc* d : {&target, &ev, &reply})
            AEDisposeDesc(d);
        return errn;
    }
    // Index 0 appends to the list. The caller owns the returned list and still owns the item, so
    // both have to be disposed of.
    static AEDesc listOf(const AEDesc& item) {
        AEDescList list;
        AECreateList(nullptr, 0, false, &list);
        AEPutDesc(&list, 0, &item);
        return list;
    }
    SInt16 putAway(const AEDesc& item) {
        AEDesc list = listOf(item);
        const SInt16 e = send(kAECoreSuite, kAEMove, list, true);
        AEDisposeDesc(&list);
        return e;
    }
    // Duplicates as the application does: the copy's object, then that object as a file.
    std::string duplicate(const std::string& path) {
        // Two round trips: the clone's reply is an object specifier, which goes back unchanged as
        // the direct object of a get-data event asking for an FSRef. That FSRef gives the path of
        // the copy.
        AEDesc alias = descOf(path, typeAlias), obj, fsref;
        EXPECT_EQ(send(kAECoreSuite, kAEClone, alias, false, &obj), 0);
        EXPECT_EQ(obj.descriptorType, OSType(typeObjectSpecifier));
        EXPECT_EQ(send(kAECoreSuite, kAEGetData, obj, false, &fsref, typeFSRef), 0);
        EXPECT_EQ(fsref.descriptorType, OSType(typeFSRef));
        const std::string copy = pathOf(fsref);
        for (AEDesc* d : {&alias, &obj, &fsref})
            AEDisposeDesc(d);
        return copy;
    }
    // trash-list's output with this data home.
    std::string trashList() {
        int fds[2];
        EXPECT_EQ(pipe(fds), 0);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        // The child's standard output becomes the write end of the pipe, and its copy of the read
        // end is closed.
        posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
        posix_spawn_file_actions_addclose(&fa, fds[0]);
        char prog[] = "trash-list";
        char* argv[] = {prog, nullptr};
        pid_t pid = 0;
        const int r = posix_spawnp(&pid, prog, &fa, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&fa);
        // The parent must drop its write end before reading, or read would never see the end of
        // the output and the loop would hang. If the spawn failed, no writer is left and the loop
        // ends at once.
        close(fds[1]);
        std::string out;
        char buf[4096];
        ssize_t n;
        while ((n = read(fds[0], buf, sizeof buf)) > 0)
            out.append(buf, static_cast<size_t>(n));
        close(fds[0]);
        // Only a child that was started can be reaped; pid means nothing after a failed spawn.
        if (r == 0)
            waitpid(pid, nullptr, 0);
        return r == 0 ? out : kNoTrashList;
    }

    std::string data_, oldDataHome_;
    bool hadDataHome_ = false;
    std::vector<std::vector<std::string>> opened_;
};

// Two files with one name from different folders go to the same trash. The second is kept beside
// the first with a number before its extension, "gallery image 1.2.tif", and the contents show
// which file is which.
TEST_F(Finder, PutAwayLeavesTheFileInTheTrash) {
    const std::string a = work("gallery image 1.tif", "first");
    const std::string sub = dir_ + "/work/other";
    std::filesystem::create_directory(sub);
    const std::string b = file("work/other/gallery image 1.tif", "second"); // the same name again
    for (const std::string& p : {a, b}) {
        AEDesc alias = descOf(p, typeAlias);
        EXPECT_EQ(putAway(alias), 0) << p;
        AEDisposeDesc(&alias);
        EXPECT_FALSE(std::filesystem::exists(p)) << p;
    }
    const std::string files = data_ + "/Trash/files/";
    EXPECT_EQ(slurp(files + "gallery image 1.tif"), "first");
    EXPECT_EQ(slurp(files + "gallery image 1.2.tif"), "second");
    const std::string listed = trashList();
    if (listed == kNoTrashList)
        GTEST_SKIP() << "trash-cli missing (scripts/setup.sh installs it): the trash was not read back";
    // The leading space and closing newline tie the match to a whole path at the end of a listed
    // line, so the original location has to be reported exactly.
    EXPECT_NE(listed.find(" " + a + "\n"), std::string::npos) << listed;
    EXPECT_NE(listed.find(" " + b + "\n"), std::string::npos) << listed;
}

TEST_F(Finder, DuplicatesAreNamedAsTheFinderNamesThem) {
    // The suffix goes before the last extension only, so "archive.tar.gz" gives "archive.tar
    // copy.gz". A leading dot starts no extension, and a folder's name is never split:
    // "Gallery.v2" becomes "Gallery.v2 copy".
    struct Case {
        const char* name;
        bool folder;
        const char* first;
        const char* second;
    } cases[] = {
        {"photo.tif", false, "photo copy.tif", "photo copy 2.tif"},
        {"notes", false, "notes copy", "notes copy 2"},
        {".hidden", false, ".hidden copy", ".hidden copy 2"},
        {"archive.tar.gz", false, "archive.tar copy.gz", "archive.tar copy 2.gz"},
        {"Gallery.v2", true, "Gallery.v2 copy", "Gallery.v2 copy 2"},
    };
    for (const Case& c : cases) {
        std::string p;
        if (c.folder) {
            p = dir_ + "/work/" + c.name;
            std::filesystem::create_directory(p);
            // A file inside shows that the folder's contents are copied too, not just an empty
            // folder.
            file(std::string("work/") + c.name + "/inside", "in");
        } else {
            p = work(c.name, c.name);
        }
        EXPECT_EQ(duplicate(p), dir_ + "/work/" + c.first) << c.name;
        // The same source is duplicated again while the first copy still exists, which is what
        // forces the number 2.
        EXPECT_EQ(duplicate(p), dir_ + "/work/" + c.second) << c.name;
        if (c.folder)
            EXPECT_EQ(slurp(dir_ + "/work/" + c.second + "/inside"), "in") << c.name;
        else
            EXPECT_EQ(slurp(dir_ + "/work/" + c.second), c.name) << c.name;
    }
}

TEST_F(Finder, ANameHoldingASlashIsRefusedAndNothingMoves) {
    std::filesystem::create_directory(dir_ + "/work/sub");
    const std::string inner = work("sub/inner.tif");
    const std::string sibling = work("x");
    AEDesc spec = descOf(sibling, typeFSS);
    FSSpec s;
    AEGetDescData(&spec, &s, sizeof s);
    AEDisposeDesc(&spec);
    // A Pascal string: the first byte holds the length, and "sub/inner.tif" has 13 characters. The
    // spec still names work as its parent, so joining the two as a plain path would reach the
    // existing inner file.
    s.name[0] = 13;
    std::memcpy(s.name + 1, "sub/inner.tif", 13);
    AEDesc bad;
    AECreateDesc(typeFSS, &s, sizeof s, &bad);

    // In a list with a good item: neither moves.
    AEDesc good = descOf(sibling, typeAlias);
    AEDescList list;
    AECreateList(nullptr, 0, false, &list);
    // The good item comes first, so a backend that moved items one by one would already have moved
    // it before meeting the bad name. Names must therefore be checked before anything is touched.
    AEPutDesc(&list, 0, &good);
    AEPutDesc(&list, 0, &bad);
    EXPECT_EQ(send(kAECoreSuite, kAEMove, list, true), bdNamErr);
    EXPECT_EQ(send(kAECoreSuite, kAEClone, bad, false), bdNamErr);
    EXPECT_TRUE(std::filesystem::exists(inner));
    EXPECT_TRUE(std::filesystem::exists(sibling));
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/work/sub/inner copy.tif"));
    // Not even the trash's files folder may have been made by the refused move.
    EXPECT_FALSE(std::filesystem::exists(data_ + "/Trash/files"));
    for (AEDesc* d : {&bad, &good, &list})
        AEDisposeDesc(d);
}

TEST_F(Finder, OpenShowsTheFolderAndRevealItsParent) {
    const std::string folder = dir_ + "/work";
    const std::string f = work("shot.tif");
    AEDesc fss = descOf(folder, typeFSS), alias = descOf(f, typeAlias);
    AEDesc open = listOf(fss), reveal = listOf(alias);
    EXPECT_EQ(send(kCoreEventClass, kAEOpenDocuments, open, false), 0);
    EXPECT_EQ(send(kAEMiscStandards, kAEMakeObjectsVisible, reveal, false), 0);
    // Both entries name the same folder for different reasons: open passes the folder itself, and
    // reveal passes the parent of shot.tif.
    const std::vector<std::vector<std::string>> expected{{"xdg-open", folder}, {"xdg-open", folder}};
    EXPECT_EQ(opened_, expected);
    // A move elsewhere than the trash is not this backend's.
    EXPECT_EQ(send(kAECoreSuite, kAEMove, reveal, false), errAEEventNotHandled);
    EXPECT_TRUE(std::filesystem::exists(f));
    for (AEDesc* d : {&fss, &alias, &open, &reveal})
        AEDisposeDesc(d);
}

} // namespace
