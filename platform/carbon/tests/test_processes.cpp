/*
 * Checks the process table, launching and quitting with real child processes. A recording program
 * is copied into the test's directory, started through LaunchApplication, and writes its arguments
 * to a file named in the environment, which is parsed back into one list per run. The serial
 * number from the launch then addresses Apple events and the wait for the exit. The environment
 * has to be set before the launch, and the record is read only after the process has gone.
 */
#include "AppleEventFixture.h"

#include <sys/stat.h>

#include <algorithm>

namespace {

using Processes = AppleEvents;

// The recording program the tests launch, copied into a bundle or used as it is.
std::string installRecorder(const std::string& dir, bool bundle) {
    const std::string src = CARBON_ARGV_RECORDER;
    std::string item, exe;
    if (bundle) {
        item = dir + "/Recorder.app";
        std::filesystem::create_directories(item + "/Contents/MacOS");
        exe = item + "/Contents/MacOS/Recorder";
    } else {
        // Without a bundle the launched item and the executable are the same file.
        item = exe = dir + "/recorder";
    }
    // This copy throws if the target exists, so a test can install each form only once per
    // directory.
    std::filesystem::copy_file(src, exe);
    std::filesystem::permissions(exe, std::filesystem::perms::owner_all);
    return item;
}

// An FSRef names an existing item, so call this while the file is still there; the spec stays
// usable as a name after the file is deleted.
FSSpec specOf(const std::string& path) {
    FSRef r{};
    FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &r, nullptr);
    FSSpec s{};
    FSGetCatalogInfo(&r, kFSCatInfoNone, nullptr, nullptr, &s, nullptr);
    return s;
}

// Hands back the launch status, and writes psn even when the launch fails, so check the status
// before using the number.
OSErr launch(const std::string& app, LaunchFlags flags, ProcessSerialNumber* psn) {
    FSSpec spec = specOf(app);
    LaunchParamBlockRec pb{};
    pb.launchBlockID = extendedBlock;
    pb.launchEPBLength = extendedBlockLen;
    pb.launchControlFlags = flags;
    pb.launchAppSpec = &spec;
    const OSErr e = LaunchApplication(&pb);
    *psn = pb.launchProcessSN;
    return e;
}

// The argument lists of each run, from the recording program's file.
std::vector<std::vector<std::string>> runs(const std::string& record) {
    std::vector<std::vector<std::string>> out;
    const std::string text = slurp(record);
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t eol = text.find('\n', pos);
        const std::string line = text.substr(pos, eol - pos);
        pos = eol + 1;
        if (line.rfind("argc ", 0) == 0) {
            out.emplace_back();
            continue;
        }
        // An argument is stored as its length, a colon, its bytes and a newline. For "3:a\nb\n" at
        // offset 0 the line found is "3:a" and pos is 4, so start is 4 - 3 - 1 + 1 + 1 = 2, the
        // argument is "a\nb", and pos moves on to 6.
        const size_t colon = line.find(':');
        const size_t len = std::stoul(line.substr(0, colon));
        // An argument may hold newlines: take exactly its length.
        const size_t start = pos - line.size() - 1 + colon + 1;
        out.back().push_back(text.substr(start, len));
        pos = start + len + 1;
    }
    return out;
}

TEST_F(Processes, TableHoldsThisProcessAndTheFinder) {
    // Starting from kNoProcess makes GetNextProcess answer the first entry; after the last one it
    // fails and sets the number back to kNoProcess, which is checked below.
    ProcessSerialNumber self, front, psn{0, kNoProcess};
    GetCurrentProcess(&self);
    GetFrontProcess(&front);
    Boolean same = false;
    SameProcess(&self, &front, &same);
    EXPECT_TRUE(same);
    // kCurrentProcess is an alias for the caller, so SameProcess has to resolve it rather than
    // compare the two numbers as they stand.
    const ProcessSerialNumber cur{0, kCurrentProcess};
    SameProcess(&self, &cur, &same);
    EXPECT_TRUE(same);

    std::vector<OSType> types;
    while (GetNextProcess(&psn) == noErr) {
        ProcessInfoRec info{};
        info.processInfoLength = sizeof info;
        ASSERT_EQ(GetProcessInformation(&psn, &info), noErr);
        types.push_back(info.processType);
    }
    EXPECT_EQ(psn.lowLongOfPSN, UInt32(kNoProcess));
    EXPECT_EQ(types, (std::vector<OSType>{fourCharCode("APPL"), fourCharCode("FNDR")}));

    const ProcessSerialNumber f = finder();
    EXPECT_EQ(SetFrontProcess(&f), noErr);
    GetFrontProcess(&front);
    SameProcess(&f, &front, &same);
    EXPECT_TRUE(same);
    // One that does not come forward leaves the front as it is.
    CarbonStandInSetProcessComesForward(&self, false);
    EXPECT_EQ(SetFrontProcess(&self), noErr);
    GetFrontProcess(&front);
    SameProcess(&f, &front, &same);
    EXPECT_TRUE(same);
    const ProcessSerialNumber missing{0, 99999};
    EXPECT_EQ(SetFrontProcess(&missing), procNotFound);
    ProcessInfoRec info{};
    EXPECT_EQ(GetProcessInformation(&f, &info), paramErr); // no length set
}

TEST_F(Processes, LaunchedProgramGetsADocumentNameAsOneArgument) {
    carbon::ae::setTransport(nullptr); // the Linux backend
    const std::string record = dir_ + "/argv.txt";
    setenv("CARBON_ARGV_RECORD", record.c_str(), 1);
    const std::string app = installRecorder(dir_, true);
    // The name is full of characters a shell would act on. It must arrive as one unchanged
    // argument, which fails if the launch ever goes through a command line.
    const std::string doc = file("shot 1; rm -rf x $(id).tif");

    ProcessSerialNumber psn, front, self;
    ASSERT_EQ(launch(app, launchContinue | launchNoFileFlags | launchDontSwitch, &psn), noErr);
    GetFrontProcess(&front);
    GetCurrentProcess(&self);
    Boolean same = false;
    SameProcess(&front, &self, &same);
    EXPECT_TRUE(same) << "launchDontSwitch keeps the front";
    FSRef bundle;
    ASSERT_EQ(GetProcessBundleLocation(&psn, &bundle), noErr);
    EXPECT_EQ(pathOf(bundle), app);
    ProcessInfoRec info{};
    info.processInfoLength = sizeof info;
    GetProcessInformation(&psn, &info);
    EXPECT_EQ(info.processType, fourCharCode("APPL"));

    AEAddressDesc target;
    AECreateDesc(typeProcessSerialNumber, &psn, sizeof psn, &target);
    AppleEvent ev, reply;
    AECreateAppleEvent(kCoreEventClass, kAEOpenDocuments, &target, kAutoGenerateReturnID, kAnyTransactionID, &ev);
    AEDescList list;
    AECreateList(nullptr, 0, false, &list);
    AEDesc item = descOf(doc, typeFSS);
    AEPutDesc(&list, 0, &item);
    AEPutParamDesc(&ev, keyDirectObject, &list);
    EXPECT_EQ(AESend(&ev, &reply, kAENoReply, kAENormalPriority, kAEDefaultTimeout, nullptr, nullptr), noErr);
    for (AEDesc* d : {&target, &ev, &item, &list})
        AEDisposeDesc(d);
    // The record is complete only once the program has exited, and the variable must stay set
    // until then because opening the document makes a second run that writes to the same file.
    ASSERT_TRUE(CarbonStandInWaitForProcessExit(&psn, 5.0));
    unsetenv("CARBON_ARGV_RECORD");

    auto r = runs(record);
    // An empty list sorts before a filled one, so the plain launch is r[0] whichever run wrote
    // first.
    std::sort(r.begin(), r.end()); // the two runs may overlap
    ASSERT_EQ(r.size(), 2u);
    EXPECT_TRUE(r[0].empty()); // the launch itself
    EXPECT_EQ(r[1], std::vector<std::string>{doc});
}

TEST_F(Processes, QuitEndsALaunchedProgram) {
    carbon::ae::setTransport(nullptr);
    const std::string record = dir_ + "/argv.txt";
    setenv("CARBON_ARGV_RECORD", record.c_str(), 1);
    // Keeps the recorder running so that there is a live process to quit; the short wait below has
    // to time out to show this.
    setenv("CARBON_ARGV_WAIT", "1", 1);
    ProcessSerialNumber psn;
    const OSErr e = launch(installRecorder(dir_, false), launchContinue | launchNoFileFlags, &psn);
    // The child already has its copy of the environment. Clearing both before the assertion keeps
    // a failed launch from leaving them set for later tests.
    unsetenv("CARBON_ARGV_WAIT");
    unsetenv("CARBON_ARGV_RECORD");
    ASSERT_EQ(e, noErr);
    ProcessSerialNumber front;
    GetFrontProcess(&front);
    Boolean same = false;
    SameProcess(&front, &psn, &same);
    EXPECT_TRUE(same) << "launched without launchDontSwitch: in front";
    EXPECT_FALSE(CarbonStandInWaitForProcessExit(&psn, 0.05));

    AEAddressDesc target;
    AECreateDesc(typeProcessSerialNumber, &psn, sizeof psn, &target);
    AppleEvent ev, reply;
    AECreateAppleEvent(kCoreEventClass, kAEQuitApplication, &target, kAutoGenerateReturnID, kAnyTransactionID, &ev);
    EXPECT_EQ(AESend(&ev, &reply, kAENoReply, kAENormalPriority, kAEDefaultTimeout, nullptr, nullptr), noErr);
    // The quit is sent without a reply, so the exit has to be waited for before the table is asked
    // again.
    EXPECT_TRUE(CarbonStandInWaitForProcessExit(&psn, 5.0));
    ProcessInfoRec info{};
    info.processInfoLength = sizeof info;
    EXPECT_EQ(GetProcessInformation(&psn, &info), procNotFound);
    // Addressed to it now, the event has nowhere to go.
    EXPECT_EQ(AESend(&ev, &reply, kAENoReply, kAENormalPriority, kAEDefaultTimeout, nullptr, nullptr), procNotFound);
    AEDisposeDesc(&ev);
    AEDisposeDesc(&target);
}

TEST_F(Processes, LaunchRefusesWhatItCannotStart) {
    const std::string plain = file("plain.txt");
    std::filesystem::create_directory(dir_ + "/Empty.app");
    struct Case {
        const char* name;
        std::string app;
        OSErr status;
    } cases[] = {
        {"not executable", plain, permErr},
        {"bundle without program", dir_ + "/Empty.app", permErr},
    };
    for (const Case& c : cases) {
        ProcessSerialNumber psn{};
        EXPECT_EQ(launch(c.app, launchContinue, &psn), c.status) << c.name;
    }
    // Made while the file exists, because the same block is used again after the file is removed:
    // first for the block check, then for the missing file.
    FSSpec spec = specOf(plain);
    LaunchParamBlockRec pb{};
    pb.launchBlockID = 0; // not the extended block
    pb.launchEPBLength = extendedBlockLen;
    pb.launchAppSpec = &spec;
    EXPECT_EQ(LaunchApplication(&pb), paramErr);
    std::remove(plain.c_str());
    pb.launchBlockID = extendedBlock;
    EXPECT_EQ(LaunchApplication(&pb), fnfErr);
    ProcessSerialNumber psn{0, kNoProcess};
    int count = 0;
    while (GetNextProcess(&psn) == noErr)
        ++count;
    // The two are this process and the Finder, so none of the refused launches left an entry
    // behind.
    EXPECT_EQ(count, 2); // nothing was added
}

} // namespace
