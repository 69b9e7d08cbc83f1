#include "capture/framework/util/AppleEvents.h"
#include "platform/carbon/Timing.h"
#include "platform/carbon/tests/AppleEventFixture.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <optional>
#include <thread>

extern char** environ;

namespace {

using carbon::ae::RecordingTransport;
using Reply = RecordingTransport::Reply;
constexpr OSType kTrash = fourCharCode("trsh");

// The processes and files of one test, the recording transport answering.
class ProcessControl : public AppleEvents {
protected:
    void TearDown() override {
        for (AliasHandle a : aliases_)
            DisposeHandle(reinterpret_cast<Handle>(a));
        AppleEvents::TearDown();
    }
    // A folder "<name>.app" that a process of the table runs.
    ProcessSerialNumber runningApp(const std::string& name, FSRef* bundle) {
        const std::string path = dir_ + "/" + name + ".app";
        // Only folders are made, with no executable inside: the process exists as an entry added
        // to the table.
        std::filesystem::create_directories(path + "/Contents/MacOS");
        *bundle = ref(path);
        ProcessSerialNumber psn{};
        EXPECT_EQ(CarbonStandInAddProcess(fourCharCode("APPL"), fourCharCode("view"), bundle, &psn), noErr);
        return psn;
    }
    AliasHandle aliasOf(const FSRef& r) {
        AliasHandle a = nullptr;
        EXPECT_EQ(FSNewAlias(nullptr, &r, &a), noErr);
        // The fixture owns the handle and disposes of it in TearDown, so a test must not dispose
        // of it too.
        aliases_.push_back(a);
        return a;
    }
    // Copies the raw bytes, so that signatures and process serial numbers can be compared with a
    // recorded target as one type.
    static std::vector<UInt8> bytesOf(const void* p, size_t n) {
        const auto* b = static_cast<const UInt8*>(p);
        return {b, b + n};
    }
    // A Finder object for the file, as the Finder answers a duplication.
    static carbon::ae::Desc objectOf(const std::string& path) {
        // The true argument lets CreateObjSpecifier dispose of the alias, so there is only obj
        // left to own.
        AEDesc alias = descOf(path, typeAlias), obj;
        EXPECT_EQ(CreateObjSpecifier(cFile, nullptr, formAlias, &alias, true, &obj), noErr);
        return carbon::ae::Desc(obj);
    }
    static Reply objectAnswer(const std::string& path) {
        Reply r;
        r.directObject = objectOf(path);
        return r;
    }
    static Reply fileAnswer(const std::string& path) {
        Reply r;
        r.directObject = carbon::ae::Desc(descOf(path, typeFSRef));
        return r;
    }
    static Reply errorAnswer(SInt16 errn) {
        Reply r;
        // The flag is separate from the number: a reply with no error number and a reply with
        // error number 0 are different cases, and ReplyErrorNumbers tests both.
        r.hasErrorNumber = true;
        r.errorNumber = errn;
        return r;
    }
    long processCount() {
        long n = 0;
        // Starting from kNoProcess, GetNextProcess steps through the table until it reports an
        // error at the end.
        for (ProcessSerialNumber p{0, kNoProcess}; GetNextProcess(&p) == noErr;)
            ++n;
        return n;
    }
    static bool isFront(const ProcessSerialNumber& p) {
        ProcessSerialNumber front{};
        // Starts false, so a failed lookup does not count as being in front.
        Boolean same = false;
        GetFrontProcess(&front);
        SameProcess(&front, &p, &same);
        return same;
    }
    std::vector<AliasHandle> aliases_;
};

// Table-driven: each case holds a helper call, the replies it will consume and the events it must
// send, and the loop at the end compares them field by field. A new helper needs only a new case,
// unless its direct object names something other than the image.
TEST_F(ProcessControl, EveryOperationIsAddressedAsItsReceiverExpects) {
    FSRef app;
    const ProcessSerialNumber viewer = runningApp("Viewer", &app);
    const ProcessSerialNumber theFinder = finder();
    const std::string image = file("shot.tif");
    const FSRef imageRef = ref(image);
    const FSRef folderRef = ref(dir_);
    const AliasHandle appAlias = aliasOf(app);
    const carbon::ae::Desc object = objectOf(image);
    FSRef out{};
    const auto sign = bytesOf(&kFinderCreator, 4);
    const auto viewerPsn = bytesOf(&viewer, sizeof viewer);
    const auto finderPsn = bytesOf(&theFinder, sizeof theFinder);

    struct Send {
        DescType targetType;
        std::vector<UInt8> target;
        // The event class and the event ID written together, four characters each: "aevtodoc" is
        // class aevt with ID odoc.
        const char* classAndId;
        DescType direct, item; // item: a list's first item (0: not a list)
        long count;
        OSType insertHere, requested;
        AESendMode mode;
        SInt32 timeout;
        bool idle;
    };
    // The open event for an application: a list with one file, addressed by process serial number,
    // sent without waiting for a reply. AutoOpen and SendOpenEvent must both produce exactly this.
    const Send odocApp{typeProcessSerialNumber, viewerPsn, "aevtodoc", typeAEList, typeFSS, 1, 0, 0, kAENoReply,
                       kAEDefaultTimeout,       false};
    // The request that turns a Finder object into an FSRef. It waits without a time limit, so it
    // also needs the idle procedure that lets the user cancel.
    const Send getd{typeApplSignature, sign,       "coregetd", typeObjectSpecifier, 0, 1, 0, typeFSRef,
                    kAEWaitReply,      kNoTimeOut, true};
    struct Case {
        const char* name;
        std::function<OSErr()> run;
        std::vector<Reply> answers;
        std::vector<Send> sends;
    };
    std::vector<Case> cases;
    cases.push_back({"AutoOpen",
                     [&] {
                         // The result of this case is a fixed noErr; whether AutoOpen worked is
                         // judged from the recorded event.
                         AutoOpen(appAlias, &imageRef, false);
                         return OSErr(noErr);
                     },
                     {},
                     {odocApp}});
    cases.push_back({"SendOpenEvent",
                     [&] {
                         AEDesc target;
                         AECreateDesc(typeProcessSerialNumber, &viewer, sizeof viewer, &target);
                         const OSErr e = SendOpenEvent(&imageRef, &target);
                         AEDisposeDesc(&target);
                         return e;
                     },
                     {},
                     {odocApp}});
    cases.push_back(
        {"QuitApp",
         [&] { return QuitApp(&viewer); },
         {},
         {{typeProcessSerialNumber, viewerPsn, "aevtquit", 0, 0, 0, 0, 0, kAENoReply, kAEDefaultTimeout, false}}});
    cases.push_back(
        {"FinderOpenDocument",
         [&] { return FinderOpenDocument(&folderRef); },
         {},
         {{typeApplSignature, sign, "aevtodoc", typeAEList, typeFSS, 1, 0, 0, kAENoReply, kAEDefaultTimeout, false}}});
    cases.push_back({"FinderReveal",
                     [&] { return FinderReveal(&imageRef); },
                     {},
                     {{typeApplSignature, sign, "miscmvis", typeAEList, typeAlias, 1, 0, 0, kAENoReply | kAECanInteract,
                       kAEDefaultTimeout, false}}});
    // The event asks for a reply but none is scripted, so this case relies on the transport's
    // default reply carrying no error.
    cases.push_back({"PutAway",
                     [&] { return PutAway(&imageRef); },
                     {},
                     {{typeApplSignature, sign, "coremove", typeAEList, typeAlias, 1, kTrash, 0, kAEWaitReply,
                       kAEDefaultTimeout, false}}});
    // Two events go out, so two replies are scripted in that order: the clone is answered with an
    // object specifier, and the get-data request then turns that object into an FSRef. The first
    // is addressed by process serial number, the second by signature.
    cases.push_back(
        {"MoreFEDuplicate",
         [&] { return MoreFEDuplicate(&imageRef, &out); },
         {objectAnswer(image), fileAnswer(image)},
         {{typeProcessSerialNumber, finderPsn, "coreclon", typeAlias, 0, 1, 0, 0, kAEWaitReply, kNoTimeOut, true},
          getd}});
    cases.push_back({"MoreFEGetObjectAsFSRef",
                     [&] { return MoreFEGetObjectAsFSRef(object.get(), &out); },
                     {fileAnswer(image)},
                     {getd}});

    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the events of the case before, so that sent() holds this case's alone.
        recorder_->clear();
        for (Reply& r : c.answers)
            recorder_->script(std::move(r));
        EXPECT_EQ(c.run(), noErr);
        const auto sent = recorder_->sent();
        // Has to stop the test on a mismatch, since the loop below indexes the expected sends by
        // the position of the recorded ones.
        ASSERT_EQ(sent.size(), c.sends.size());
        for (size_t i = 0; i < sent.size(); ++i) {
            const auto& s = sent[i];
            const Send& w = c.sends[i];
            char classAndId[9];
            const OSType codes[2] = {s.eventClass, s.eventID};
            // Unpacks the two codes from the high byte down. For "aevtodoc", k = 5 picks codes[1]
            // and shifts by 24 - 8 * 1 = 16, which gives the d of odoc.
            for (int k = 0; k < 8; ++k)
                classAndId[k] = char(codes[k / 4] >> (24 - 8 * (k % 4)));
            classAndId[8] = 0;
            EXPECT_EQ(s.targetType, w.targetType);
            EXPECT_EQ(s.target, w.target);
            EXPECT_STREQ(classAndId, w.classAndId);
            EXPECT_EQ(s.directType, w.direct);
            EXPECT_EQ(s.directItemType, w.item);
            EXPECT_EQ(s.directCount, w.count);
            EXPECT_EQ(s.insertHereProperty, w.insertHere);
            // The insertion point has a type to check only in events that carry one, here the move
            // to the trash.
            if (w.insertHere) {
                EXPECT_EQ(s.insertHereType, OSType(typeObjectSpecifier));
            }
            EXPECT_EQ(s.requestedType, w.requested);
            EXPECT_EQ(s.mode, w.mode);
            EXPECT_EQ(s.priority, kAENormalPriority);
            EXPECT_EQ(s.timeout, w.timeout);
            EXPECT_EQ(s.idleProc, w.idle);
            // The direct object names the file (events that carry one).
            AEDesc direct;
            // The quit event has no direct object, and the one of the get-data request is an
            // object specifier rather than a file, so both are left out here.
            if (w.direct == typeAEList || w.direct == typeAlias) {
                ASSERT_EQ(AEGetParamDesc(s.event.get(), keyDirectObject, typeWildCard, &direct), noErr);
                AEDesc item;
                // Either branch leaves item as a descriptor of its own, so item and direct can
                // both be disposed of below.
                if (direct.descriptorType == typeAEList)
                    AEGetNthDesc(&direct, 1, typeWildCard, nullptr, &item);
                else
                    AEDuplicateDesc(&direct, &item);
                // FinderOpenDocument is the one case given the folder; the others name the image.
                EXPECT_EQ(pathOf(item), std::string(c.name) == "FinderOpenDocument" ? dir_ : image);
                AEDisposeDesc(&item);
                AEDisposeDesc(&direct);
            }
        }
    }
    EXPECT_EQ(pathOf(out), image); // the answered file
}

TEST_F(ProcessControl, AutoOpenReachesARunningApplicationOrNothing) {
    FSRef app;
    const ProcessSerialNumber viewer = runningApp("Viewer", &app);
    const FSRef image = ref(file("shot.tif"));
    const long processes = processCount();
    // True as the last argument brings the viewer to the front, as isFront confirms below.
    // AutoOpenHandsTheFileOverAsOneArgument passes false and stays in front itself.
    AutoOpen(aliasOf(app), &image, true);
    EXPECT_EQ(processCount(), processes) << "nothing launched";
    ASSERT_EQ(recorder_->sent().size(), 1u);
    EXPECT_TRUE(isFront(viewer));

    // An alias whose application went away, and no alias at all, send nothing.
    const std::string gone = dir_ + "/Gone.app";
    std::filesystem::create_directory(gone);
    // The alias has to be made while the folder still exists; removing the folder afterwards
    // leaves an alias that leads nowhere.
    const AliasHandle stale = aliasOf(ref(gone));
    std::filesystem::remove(gone);
    recorder_->clear();
    AutoOpen(stale, &image, true);
    AutoOpen(nullptr, &image, true);
    EXPECT_TRUE(recorder_->sent().empty());
    EXPECT_EQ(processCount(), processes);
}

// LaunchApp has to hand back the process that already runs: the serial number equals the viewer's,
// the process count does not change, and the test's own process stays in front.
TEST_F(ProcessControl, LaunchingARunningApplicationLeavesItBehind) {
    FSRef app;
    const ProcessSerialNumber viewer = runningApp("Viewer", &app);
    ProcessSerialNumber self{}, found{};
    GetCurrentProcess(&self);
    const long processes = processCount();
    ASSERT_TRUE(FindProcessApp(&app, &found));
    // A process serial number is two 32-bit integers with no padding, so comparing the bytes is
    // exact.
    EXPECT_EQ(std::memcmp(&found, &viewer, sizeof found), 0);
    ProcessSerialNumber launched{};
    EXPECT_EQ(LaunchApp(&app, true, &launched), noErr);
    EXPECT_EQ(std::memcmp(&launched, &viewer, sizeof launched), 0);
    EXPECT_TRUE(isFront(self));
    EXPECT_EQ(processCount(), processes);

    // Only applications count: a process of another type with that bundle is not it.
    FSRef other = ref(file("tool"));
    ProcessSerialNumber tool{};
    // The bundle matches but the type is appe instead of APPL, which alone must make
    // FindProcessApp refuse it.
    CarbonStandInAddProcess(fourCharCode("appe"), fourCharCode("tool"), &other, &tool);
    EXPECT_FALSE(FindProcessApp(&other, &found));
}

TEST_F(ProcessControl, TheFinderIsTheLastProcessOfItsKind) {
    // Starts from a value that is not the Finder's, so the comparison below shows that
    // GetFinderProcess wrote to it.
    ProcessSerialNumber p{7, 7};
    EXPECT_EQ(GetFinderProcess(&p), noErr);
    const ProcessSerialNumber first = finder();
    EXPECT_EQ(std::memcmp(&p, &first, sizeof p), 0);
    ProcessSerialNumber second{};
    // A second process with the Finder's type and creator: from here on the later entry is the one
    // found, and FinderActivate must make the same choice.
    CarbonStandInAddProcess(kFinderProcessType, kFinderCreator, nullptr, &second);
    GetFinderProcess(&p);
    EXPECT_EQ(std::memcmp(&p, &second, sizeof p), 0);
    FinderActivate();
    EXPECT_TRUE(isFront(second));

    CarbonStandInRemoveProcess(&second);
    CarbonStandInRemoveProcess(&first);
    // With both Finders gone, the 7s must survive: GetFinderProcess leaves its argument alone when
    // it finds nothing. A caller therefore has to give it a defined value beforehand.
    p = ProcessSerialNumber{7, 7};
    GetFinderProcess(&p);
    EXPECT_EQ(p.highLongOfPSN, 7u);
    EXPECT_EQ(p.lowLongOfPSN, 7u);
}

TEST_F(ProcessControl, ObjectsAreAskedForOnlyAsObjectSpecifiers) {
    const std::string image = file("shot.tif");
    const carbon::ae::Desc alias(descOf(image, typeAlias)), obj = objectOf(image);
    FSRef out{};
    // The alias names the right file but is not an object specifier. This and the two null
    // arguments must be refused before anything is sent, which the empty record confirms.
    EXPECT_EQ(MoreFEGetObjectAsFSRef(alias.get(), &out), paramErr);
    EXPECT_EQ(MoreFEGetObjectAsFSRef(nullptr, &out), paramErr);
    EXPECT_EQ(MoreFEGetObjectAsFSRef(obj.get(), nullptr), paramErr);
    EXPECT_TRUE(recorder_->sent().empty());
}

// Runs four replies through MoreAESendEventReturnAEDesc and again through PutAway, which must both
// give the same result. An error number of 0 counts as success, and a failed delivery is reported
// although the reply holds no error number.
TEST_F(ProcessControl, ReplyErrorNumbers) {
    const std::string image = file("shot.tif");
    const FSRef imageRef = ref(image);
    struct Case {
        const char* name;
        Reply answer;
        OSErr want;
    } cases[] = {
        {"no error number", fileAnswer(image), noErr},
        {"error number 0", fileAnswer(image), noErr},
        {"error number -43", errorAnswer(fnfErr), fnfErr},
        {"not delivered", Reply{}, procNotFound},
    };
    // Makes the second reply carry an explicit error number while its value stays as fileAnswer
    // left it.
    cases[1].answer.hasErrorNumber = true;
    cases[3].answer.deliveryStatus = procNotFound;
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Read, like the copy on the next line, before the reply is moved into the recorder;
        // afterwards its contents can no longer be relied on.
        const bool hasFile = c.answer.directObject.type() == typeFSRef;
        Reply forTrash = c.answer;
        recorder_->script(std::move(c.answer));
        AppleEvent ev;
        AEDesc target, answer;
        AECreateDesc(typeApplSignature, &kFinderCreator, 4, &target);
        AECreateAppleEvent(kAECoreSuite, kAEGetData, &target, kAutoGenerateReturnID, kAnyTransactionID, &ev);
        EXPECT_EQ(MoreAESendEventReturnAEDesc(&ev, typeFSRef, &answer), c.want);
        if (c.want == noErr && hasFile)
            EXPECT_EQ(pathOf(answer), image);
        else
            EXPECT_EQ(answer.descriptorType, OSType(typeNull));
        // The answer is a null descriptor after a failure, so one loop can dispose of all three
        // whatever the outcome.
        for (AEDesc* d : {&ev, &target, &answer})
            AEDisposeDesc(d);
        // The trash's answer is checked the same way.
        recorder_->script(std::move(forTrash));
        EXPECT_EQ(PutAway(&imageRef), c.want);
    }
}

// Checks the idle procedure first on its own, key by key, and then inside a send whose reply never
// arrives. Only a key-down of a period with the Command key may stop the wait; the other rows each
// change a part of that.
TEST_F(ProcessControl, CommandPeriodEndsAWaitingSend) {
    struct Key {
        EventKind what;
        char c;
        EventModifiers modifiers;
        bool stops;
    } keys[] = {
        {keyDown, '.', cmdKey, true}, {keyDown, '.', 0, false}, {keyDown, 'q', cmdKey, false},
        {keyUp, '.', cmdKey, false},  {nullEvent, 0, 0, false},
    };
    for (const Key& k : keys) {
        // The character goes in the low byte of the message; the cast through UInt8 keeps a
        // negative char from setting the higher bytes.
        EventRecord e{k.what, UInt32(UInt8(k.c)), 0, {0, 0}, k.modifiers};
        SInt32 sleep = 0;
        // Any non-null address will do: the check for nullptr below then proves that the procedure
        // cleared it, just as sleep must go from 0 to 10.
        RgnHandle rgn = reinterpret_cast<RgnHandle>(&e);
        EXPECT_EQ(MyAEIdleProc(&e, &sleep, &rgn), k.stops) << k.c;
        EXPECT_EQ(sleep, 10);
        EXPECT_EQ(rgn, nullptr);
    }

    Reply never;
    never.arrival = Reply::Arrival::Never;
    recorder_->script(std::move(never));
    const EventRecord plain{keyDown, '.', 0, {0, 0}, 0};
    const EventRecord cmdPeriod{keyDown, '.', 0, {0, 0}, cmdKey};
    // The plain period is posted first and must be passed over. The send has no time limit, so the
    // Command-period after it is what ends the wait.
    CarbonStandInPostIdleEvent(&plain);
    CarbonStandInPostIdleEvent(&cmdPeriod);
    FSRef out{};
    const carbon::ae::Desc obj = objectOf(file("shot.tif"));
    EXPECT_EQ(MoreFEGetObjectAsFSRef(obj.get(), &out), errAEWaitCanceled);
}

TEST_F(ProcessControl, ToFrontAppGivesUpAfterFiveSecondsOfTheProcessClock) {
    ProcessSerialNumber stays{}, comes{};
    CarbonStandInAddProcess(fourCharCode("APPL"), fourCharCode("stay"), nullptr, &stays);
    CarbonStandInAddProcess(fourCharCode("APPL"), fourCharCode("come"), nullptr, &comes);
    // This process never reaches the front however often it is asked, so ToFrontApp can end only
    // by giving up.
    CarbonStandInSetProcessComesForward(&stays, false);
    simbus_time_set_manual(1);

    UInt32 start = TickCount();
    ToFrontApp(&comes); // already in front: no wait, so the manual clock need not move
    EXPECT_EQ(TickCount(), start);
    EXPECT_TRUE(isFront(comes));

    // ToFrontApp blocks this thread while it waits, so a second thread has to move the manual
    // clock, by about one tick (16666 microseconds) per step.
    std::atomic<bool> done{false};
    std::thread clock([&] {
        while (!done.load()) {
            simbus_time_advance_us(1'000'000 / 60);
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    });
    start = TickCount();
    ToFrontApp(&stays);
    const UInt32 waited = TickCount() - start;
    // Has to be set before join, because the clock thread leaves its loop only on this flag. The
    // clock returns to normal once nothing advances it any more.
    done = true;
    clock.join();
    simbus_time_set_manual(0);
    // At 60 ticks a second, 5 seconds are 300 ticks. The upper bound of 600 leaves another 5
    // seconds for steps that pass before the waiting thread is scheduled.
    EXPECT_GT(waited, 300u);
    EXPECT_LT(waited, 600u); // gave up, a little after the 5 s however the threads were scheduled
    EXPECT_TRUE(isFront(comes));
}

// The Linux backend: the trash and the copies in a data home of the test, programs recorded.
class LinuxBackend : public ProcessControl {
protected:
    void SetUp() override {
        // Runs first, because the data home below is a subfolder of dir_.
        ProcessControl::SetUp();
        if (const char* old = std::getenv("XDG_DATA_HOME"))
            oldDataHome_ = old;
        // Kept apart from the text, so TearDown can tell a variable that was set but empty from
        // one that was not set.
        hadDataHome_ = std::getenv("XDG_DATA_HOME") != nullptr;
        setenv("XDG_DATA_HOME", (dir_ + "/data").c_str(), 1);
        // Takes the recording transport out, so the helpers' events reach the backend instead of
        // being recorded.
        carbon::ae::setTransport(nullptr);
        // Reports success without starting a program; each argument list is kept in opened_ for
        // the test to compare.
        carbon::ae::setOpenLauncher([this](const std::vector<std::string>& argv) {
            opened_.push_back(argv);
            return OSErr(noErr);
        });
    }
    void TearDown() override {
        if (hadDataHome_)
            setenv("XDG_DATA_HOME", oldDataHome_.c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
        ProcessControl::TearDown();
    }
    // What a program prints, or nullopt when it cannot be started.
    static std::optional<std::string> output(const char* program) {
        int fds[2];
        if (pipe(fds) != 0)
            return std::nullopt;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        // The child writes its standard output into the pipe and closes the reading end, which it
        // has no use for.
        posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
        posix_spawn_file_actions_addclose(&fa, fds[0]);
        char* argv[] = {const_cast<char*>(program), nullptr};
        pid_t pid = 0;
        const int r = posix_spawnp(&pid, program, &fa, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&fa);
        // The parent has to close its writing end before reading, or read would never see the end
        // of the output. If the program did not start, the loop then ends at once with nothing
        // read.
        close(fds[1]);
        std::string out;
        char buf[4096];
        for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
            out.append(buf, size_t(n));
        close(fds[0]);
        // Checked only after both ends of the pipe are closed, so a failed start leaves no
        // descriptor open.
        if (r != 0)
            return std::nullopt;
        // Collects the finished child so that no zombie remains; its exit status is not looked at.
        waitpid(pid, nullptr, 0);
        return out;
    }
    std::string oldDataHome_;
    bool hadDataHome_ = false;
    std::vector<std::vector<std::string>> opened_;
};

TEST_F(LinuxBackend, PutAwayPutsTheFileInTheTrash) {
    const std::string image = file("gallery image.tif", "pixels");
    const FSRef imageRef = ref(image);
    EXPECT_EQ(PutAway(&imageRef), noErr);
    EXPECT_FALSE(std::filesystem::exists(image));
    // The home trash is the Trash folder inside XDG_DATA_HOME and keeps the contents under files,
    // so this stays within the test's own folder.
    EXPECT_EQ(slurp(dir_ + "/data/Trash/files/gallery image.tif"), "pixels");
    // A second opinion from an independent program: it must list the file under its original path.
    // The checks above have already run if the program is missing and the test is skipped.
    const auto listed = output("trash-list");
    if (!listed)
        GTEST_SKIP() << "trash-list missing (scripts/setup.sh installs trash-cli)";
    // The leading space and the newline make the whole path match at the end of a line, not just a
    // part of a longer one.
    EXPECT_NE(listed->find(" " + image + "\n"), std::string::npos) << *listed;
}

TEST_F(LinuxBackend, DuplicatesAreNamedCopyThenCopyTwo) {
    const std::string image = file("shot 3.tif", "pixels");
    const FSRef imageRef = ref(image);
    // The order counts: the second name comes about because the first copy already exists. The
    // suffix goes before the extension, and the 3 in the original name is left alone.
    for (const char* want : {"shot 3 copy.tif", "shot 3 copy 2.tif"}) {
        FSRef copy{};
        ASSERT_EQ(MoreFEDuplicate(&imageRef, &copy), noErr);
        EXPECT_EQ(pathOf(copy), dir_ + "/" + want);
        EXPECT_EQ(slurp(dir_ + "/" + want), "pixels");
    }
}

// Revealing a file opens the folder that holds it, so both calls end in the same command.
TEST_F(LinuxBackend, FinderWindowsOpenThroughTheOpener) {
    const std::string image = file("shot.tif");
    const FSRef imageRef = ref(image), folderRef = ref(dir_);
    EXPECT_EQ(FinderOpenDocument(&folderRef), noErr);
    EXPECT_EQ(FinderReveal(&imageRef), noErr);
    const std::vector<std::vector<std::string>> want{{"xdg-open", dir_}, {"xdg-open", dir_}};
    EXPECT_EQ(opened_, want);
}

// How a recording program saw its arguments: one list per run.
std::vector<std::vector<std::string>> runs(const std::string& record) {
    std::vector<std::vector<std::string>> out;
    const std::string text = slurp(record);
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t eol = text.find('\n', pos);
        const std::string line = text.substr(pos, eol - pos);
        if (line.rfind("argc ", 0) == 0) {
            out.emplace_back();
            pos = eol + 1;
            continue;
        }
        const size_t colon = line.find(':');
        const size_t len = std::stoul(line.substr(0, colon));
        out.back().push_back(text.substr(pos + colon + 1, len));
        pos += colon + 1 + len + 1;
    }
    return out;
}

TEST_F(LinuxBackend, AutoOpenHandsTheFileOverAsOneArgument) {
    const std::string record = dir_ + "/argv.txt";
    // The launched program inherits the environment of this process, so both variables have to be
    // set before AutoOpen and are removed again once it returns.
    setenv("CARBON_ARGV_RECORD", record.c_str(), 1);
    setenv("CARBON_ARGV_WAIT", "1", 1); // the program stays until it is quit, so the open finds it running
    const std::string app = dir_ + "/Recorder.app";
    std::filesystem::create_directories(app + "/Contents/MacOS");
    std::filesystem::copy_file(CARBON_ARGV_RECORDER, app + "/Contents/MacOS/Recorder");
    // The name is full of characters that a shell would split or run. It arrives unchanged only if
    // it is passed as a single argument with no shell in between.
    const std::string doc = file("shot 1; rm -rf x $(id).tif");
    const FSRef appRef = ref(app), docRef = ref(doc);

    ProcessSerialNumber self{};
    GetCurrentProcess(&self);
    AutoOpen(aliasOf(appRef), &docRef, false);
    EXPECT_TRUE(isFront(self)) << "launched behind";
    unsetenv("CARBON_ARGV_WAIT");
    unsetenv("CARBON_ARGV_RECORD");
    ProcessSerialNumber psn{};
    ASSERT_TRUE(FindProcessApp(&appRef, &psn)) << "launched";
    std::vector<std::vector<std::string>> r;
    // The program writes its record in its own time, so the file is read again until two runs
    // appear, pausing 2 ms each time: about 5 seconds at most.
    for (int i = 0; i < 2500 && (r = runs(record)).size() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(QuitApp(&psn), noErr);
    EXPECT_TRUE(CarbonStandInWaitForProcessExit(&psn, 5.0));
    // An empty list sorts before any other, so the launch without arguments becomes r[0] and the
    // open with the file r[1], whichever was recorded first.
    std::sort(r.begin(), r.end()); // the launch and the open may overlap
    ASSERT_EQ(r.size(), 2u);
    EXPECT_TRUE(r[0].empty());
    EXPECT_EQ(r[1], std::vector<std::string>{doc});
}

} // namespace
