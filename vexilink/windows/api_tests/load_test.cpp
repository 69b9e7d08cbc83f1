// What the library reads once per process: the USB library's load in each of its cases, the registry's report
// bits and the power policy by operating-system version. Each case runs in a child process of its own, with a
// machine description (ORVANTA_WIN32_MACHINE) naming the OS version and, where needed, the library's folder.

#include "Support.h"

#include "platform/simbus/Camera1394Front.h"

#include <cstring>

namespace wintest {
namespace {

using ::testing::ExitedWithCode;

// Text form of the GUID that the version 6 checks expect to be switched to. It is compared with
// the output of win32::guidText, so it has upper-case digits and no braces, and it must stay equal
// to the binary value built in powerRun.
const std::string kSpecial = "A4508C17-2674-4CB7-BA1B-3338C8ABE9A9";

// Checks the whole load record of the child process, so it is called after the steps under test.
// An empty dlopen list passes too, which is why the tests also check the number of calls
// themselves.
void noBareNames(Checks& c) {
    c.check(win32::refusedLoads().empty(), "a bare or relative name was asked for");
    for (const std::string& p : win32::dlopenCalls())
        c.check(!p.empty() && p[0] == '/', "dlopen of " + p);
}

TEST(Load, WithoutTheFileUsbGuidsGive13AndThe1394CamerasWork) {
    Scenario s("os 6.1\nmodule Vexilink.dll $DIR/libvexilink_win.so\n");
    EXPECT_EXIT(
        {
            Checks c;
            BusRig rig;
            const uint64_t a = rig.addCamera(1);
            const uint64_t u = rig.addUsb(2).guid();
            c.equal(Vexil_Init(nullptr, nullptr), 0, "init");
            c.equal(Vexil_ConnectCamera(lo(u), hi(u), nullptr, nullptr), 13, "usb connect");
            c.equal(Vexil_GetFrameTransferMode(lo(u), hi(u)), -2, "usb mode");
            c.equal(Vexil_ConnectCamera(lo(a), hi(a), nullptr, nullptr), 0, "1394 connect");
            c.equal(Vexil_DisconnectCamera(lo(a), hi(a)), 0, "1394 disconnect");
            const auto calls = win32::dlopenCalls();
            c.equal(calls.size(), size_t(1), "dlopen calls");
            c.check(!calls.empty() && calls[0] == s.dir + "/Nubrask_WPD.so", "the library's own folder");
            c.check(win32::messageBoxes().empty(), "no box for an absent file");
            noBareNames(c);
            Vexil_Exit();
            c.finish();
        },
        ExitedWithCode(0), "");
}

// A missing export must not make the whole load fail. Connect and disconnect go through to the
// library, while the FPGA status and the frame query give the default 1. The status variable
// starts at -1 and must still be -1, which shows that the default writes nothing to the caller's
// output.
TEST(Load, ALibraryWithSomeNamesLoadsAndTheMissingOnesGiveTheirDefaults) {
    Scenario s("os 6.1\nmodule Vexilink.dll $DIR/libvexilink_win.so\n");
    // The partly exporting library is placed under the name that is looked for on 6.1.
    s.file("Nubrask_WPD.so", NUBRASK_PARTIAL_PATH);
    EXPECT_EXIT(
        {
            Checks c;
            BusRig rig;
            const uint64_t u = rig.addUsb(2).guid();
            c.equal(Vexil_Init(nullptr, nullptr), 0, "init");
            c.equal(Vexil_ConnectCamera(lo(u), hi(u), nullptr, nullptr), 0, "connect (exported)");
            c.equal(Vexil_GetFrameTransferMode(lo(u), hi(u)), 1, "owned through Nubr_IsConnected");
            int32_t status = -1;
            c.equal(Vexil_GetFPGAStatus(lo(u), hi(u), &status), 1, "FPGA status (default)");
            c.equal(status, -1, "untouched by the default");
            Vexil_FRAME_FEATURES* f = Vexil_Alloc_FRAME_FEATURES(1);
            f->count = 1;
            c.equal(Vexil_QueryFrame(lo(u), hi(u), f), 1, "query (default)");
            Vexil_Free(f);
            // Nubr_GetDeviceCount is missing: no camera counts as connected, so the power policy stays.
            c.check(win32::powerCalls().empty(), "no power change");
            c.equal(Vexil_DisconnectCamera(lo(u), hi(u)), 0, "disconnect (exported)");
            noBareNames(c);
            Vexil_Exit();
            c.finish();
        },
        ExitedWithCode(0), "");
}

// Files of both names are present, so the empty dlopen list comes from the version and not from an
// absent file. Without a USB library, Vexil_CanHandle gives 1 for the USB camera.
TEST(Load, OnVersion50NothingIsLoadedAndNoBoxShown) {
    Scenario s("os 5.0\nmodule Vexilink.dll $DIR/libvexilink_win.so\n");
    s.file("Nubrask.so");
    s.file("Nubrask_WPD.so");
    EXPECT_EXIT(
        {
            Checks c;
            BusRig rig;
            const uint64_t u = rig.addUsb(2).guid();
            c.equal(Vexil_Init(nullptr, nullptr), 0, "init");
            c.equal(Vexil_CanHandle(lo(u), hi(u)), 1, "usb camera unknown");
            c.check(win32::dlopenCalls().empty(), "nothing loaded");
            c.check(win32::messageBoxes().empty(), "no box");
            noBareNames(c);
            Vexil_Exit();
            c.finish();
        },
        ExitedWithCode(0), "");
}

// Init, exit, a second init and a camera search each have the chance to try the load again. One
// box, one trace and one dlopen call over all of them show that the failed attempt is remembered
// for the life of the process, also across Vexil_Exit.
TEST(Load, AFileThatWillNotLoadWithMsvcr71MissingGivesExactlyOneWarningBox) {
    Scenario s("os 5.1\nmodule Vexilink.dll $DIR/libvexilink_win.so\n");
    s.file("Nubrask.so"); // there, but not a shared object
    // With this runtime file present, the box text has to name msvcr71.dll alone.
    s.file("msvcp71.so");
    EXPECT_EXIT(
        {
            Checks c;
            BusRig rig;
            win32::DebugCapture capture;
            c.equal(Vexil_Init(nullptr, nullptr), 0, "init");
            c.equal(Vexil_Exit(), 0, "exit");
            c.equal(Vexil_Init(nullptr, nullptr), 0, "init again");
            int32_t n = 4;
            uint64_t guids[4] = {};
            Vexil_FindCameras(0, 0, &n, guids);
            const auto boxes = win32::messageBoxes();
            c.equal(boxes.size(), size_t(1), "boxes");
            if (!boxes.empty()) {
                // Caption and trace use the Windows name with .dll, although the file in the
                // scenario's folder ends in .so.
                c.check(boxes[0].caption == "Loading Nubrask.dll", "caption " + boxes[0].caption);
                c.check(boxes[0].text == "msvcr71.dll  missing", "text '" + boxes[0].text + "'");
                // The icon is a field of several bits: MB_ICONWARNING is 0x30 and MB_ICONERROR is
                // 0x10. A plain non-zero test would accept the error icon as well, hence the
                // comparison with the full value.
                c.check((boxes[0].type & MB_ICONWARNING) == MB_ICONWARNING && !boxes[0].hasOwner, "warning, no owner");
            }
            c.equal(capture.count("Nubrask.dll found\n"), size_t(1), "found trace");
            c.equal(win32::dlopenCalls().size(), size_t(1), "one load, no plain-name retry");
            noBareNames(c);
            Vexil_Exit();
            c.finish();
        },
        ExitedWithCode(0), "");
}

// ---------------------------------------------------------------- registry

TEST(Registry, ReportsIsReadOnceXfermodeAtEveryInitAndTracesFollowBit30) {
    // The values are set before the first init because REPORTS is read once and a later change
    // would go unseen. The three inits then give one read of REPORTS and three of XFERMODE, also
    // for the init that comes while the library is already initialised. 0x40000000 is bit 30
    // alone.
    Scenario s("");
    EXPECT_EXIT(
        {
            Checks c;
            BusRig rig;
            win32::registrySetDword("Software\\Kelvaron_VQT\\Vexilink", "REPORTS", 0x40000000u);
            win32::registrySetDword("Software\\Kelvaron_VQT\\Vexilink", "XFERMODE", 2);
            win32::DebugCapture capture;
            Recorder rec;
            c.equal(Vexil_Init(&Recorder::onGeneral, &rec), 0, "init");
            c.equal(Vexil_Init(nullptr, nullptr), 0, "init again");
            c.equal(Vexil_Exit(), 0, "exit");
            c.equal(Vexil_Init(nullptr, nullptr), 0, "init after exit");
            c.equal(win32::registryReads("REPORTS"), 1, "REPORTS reads");
            c.equal(win32::registryReads("XFERMODE"), 3, "XFERMODE reads");
            c.equal(capture.count("reportbits=40000000\n"), size_t(1), "report bits trace");
            c.check(capture.contains("Devicenotification-Thread running, ThreadID=0x"), "thread trace");
            Vexil_Exit();
            c.finish();
        },
        ExitedWithCode(0), "");
}

// The value is bit 31 alone: not zero, yet without bit 30. It shows that the traces hang on that
// one bit and not on REPORTS being set at all.
TEST(Registry, WithoutBit30NothingIsTraced) {
    Scenario s("");
    EXPECT_EXIT(
        {
            Checks c;
            BusRig rig;
            win32::registrySetDword("Software\\Kelvaron_VQT\\Vexilink", "REPORTS", 0x80000000u);
            win32::DebugCapture capture;
            Recorder rec;
            c.equal(Vexil_Init(&Recorder::onGeneral, &rec), 0, "init");
            c.check(!capture.contains("reportbits"), "no report bits trace");
            c.check(!capture.contains("Devicenotification-Thread"), "no thread trace");
            Vexil_Exit();
            c.finish();
        },
        ExitedWithCode(0), "");
}

// ---------------------------------------------------------------- power policy

struct PowerRow {
    // Becomes the last part of the test's name, so it must be unique among the rows and hold just
    // letters, digits or underscores, as GoogleTest demands.
    const char* name;
    // Machine description handed to Scenario; its version must agree with the schemes flag, which
    // selects the expected calls.
    const char* machine;
    bool schemes; // version 6: power schemes; 5.1: processor policies
};

class Power : public ::testing::TestWithParam<PowerRow> {};

// Tells whether a policy is in the changed state: C-states disabled and promotion off in each
// policy entry in use. With a PolicyCount of 0, DisableCStates alone decides.
bool policiesAreSpecial(const PROCESSOR_POWER_POLICY& p) {
    bool ok = p.DisableCStates == 1;
    // The record has room for three entries, so the second bound keeps the index inside the array
    // whatever PolicyCount says.
    for (DWORD k = 0; k < p.PolicyCount && k < 3; ++k)
        ok = ok && p.Policy[k].AllowPromotion == 0;
    return ok;
}

// Compares every byte, so a restore has to write back the whole saved record and not just the
// fields that were changed.
bool samePolicy(const PROCESSOR_POWER_POLICY& a, const PROCESSOR_POWER_POLICY& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The child's run of one row.
[[noreturn]] void powerRun(const PowerRow& row) {
        // The run goes through two rounds: connects and disconnects down to none, then an exit
        // with a camera still connected. The power log is cleared between the steps, so each list
        // compared below holds the calls of one step alone. The expected lists are exact, in
        // content and in order.
        Checks c;
        BusRig rig;
        const uint64_t a = rig.addCamera(1);
        const uint64_t u = rig.addUsb(2).guid();
        // No camera with serial 99 is added to the rig, so a connect to this GUID fails with 13.
        const uint64_t unknown = guidOf(rig.model, 99);
        const GUID mine = {0x11223344, 0x5566, 0x7788, {1, 2, 3, 4, 5, 6, 7, 8}};
        // The active scheme is set before the first connect, since that is when it is saved. Its
        // value differs from kSpecial, so the later restore cannot be mistaken for the switch.
        win32::setActiveScheme(mine);
        // Taken before the library runs, as the reference for the byte comparison after the
        // restore.
        const PROCESSOR_POWER_POLICY ac = win32::processorPolicy(true), dc = win32::processorPolicy(false);
        c.equal(Vexil_Init(nullptr, nullptr), 0, "init");
        win32::clearPowerCalls();
        // A failed connect must not count as the first camera, or the real first connect would
        // find the change already made.
        c.equal(Vexil_ConnectCamera(lo(unknown), hi(unknown), nullptr, nullptr), 13, "failed connect");
        c.check(win32::powerCalls().empty(), "a failed connect changes nothing");
        c.equal(Vexil_ConnectCamera(lo(a), hi(a), nullptr, nullptr), 0, "first connect");
        const auto first = win32::powerCalls();
        if (row.schemes) {
            // The order matters: if the switch came before the read, the special scheme would be
            // saved as the one to restore.
            c.check(first == std::vector<std::string>{"PowerGetActiveScheme", "PowerSetActiveScheme " + kSpecial},
                    "first connect: save and switch");
            c.check(win32::guidText(win32::activeScheme()) == kSpecial, "special scheme active");
        } else {
            // The first two reads save both policies. Each policy is then read again, changed and
            // written, so the saved copies stay as they were.
            c.check(first == std::vector<std::string>{"ReadAc", "ReadDc", "ReadAc", "WriteAc", "ReadDc", "WriteDc"},
                    "first connect: save and change both policies");
            c.check(policiesAreSpecial(win32::processorPolicy(true)) &&
                        policiesAreSpecial(win32::processorPolicy(false)),
                    "C-states disabled");
        }
        win32::clearPowerCalls();
        // USB and 1394 cameras share one count. It goes from 1 to 2 here, stays at 2 through the
        // failed connect and drops to 1 at the disconnect, so none of these steps is a first
        // connect or a last disconnect.
        c.equal(Vexil_ConnectCamera(lo(u), hi(u), nullptr, nullptr), 0, "second connect (USB)");
        c.equal(Vexil_ConnectCamera(lo(unknown), hi(unknown), nullptr, nullptr), 13, "failed connect");
        c.equal(Vexil_DisconnectCamera(lo(a), hi(a)), 0, "first of two disconnects");
        c.check(win32::powerCalls().empty(), "second connect and first disconnect change nothing");
        c.equal(Vexil_DisconnectCamera(lo(u), hi(u)), 0, "last disconnect");
        const auto last = win32::powerCalls();
        if (row.schemes) {
            // A single call: the scheme to restore comes from the copy saved at the first connect,
            // with no new query.
            c.check(last == std::vector<std::string>{"PowerSetActiveScheme " + win32::guidText(mine)},
                    "restore exactly the saved scheme");
        } else {
            // Each policy is read before it is written here too, but the result must equal the
            // saved record byte for byte.
            c.check(last == std::vector<std::string>{"ReadAc", "WriteAc", "ReadDc", "WriteDc"}, "restore both");
            c.check(samePolicy(win32::processorPolicy(true), ac) && samePolicy(win32::processorPolicy(false), dc),
                    "policies as saved");
        }
        win32::clearPowerCalls();
        // The restore has already been done, so the exit must not repeat it.
        c.equal(Vexil_Exit(), 0, "exit");
        c.check(win32::powerCalls().empty(), "exit after the restore changes nothing more");
        // A special scheme that was active before comes back as it was, never the balanced one; and an exit
        // with a camera still connected restores too.
        if (row.schemes) {
            GUID special;
            std::memset(&special, 0, sizeof special);
            // The same value as kSpecial, in binary form. Being active before the connect, it is
            // both the saved scheme and the one switched to, and the exit must still set it.
            special = {0xA4508C17, 0x2674, 0x4CB7, {0xBA, 0x1B, 0x33, 0x38, 0xC8, 0xAB, 0xE9, 0xA9}};
            win32::setActiveScheme(special);
        }
        c.equal(Vexil_Init(nullptr, nullptr), 0, "init again");
        // The second round in the same process shows that saving and restoring work again after an
        // exit. No disconnect follows, so the restore is left to Vexil_Exit.
        c.equal(Vexil_ConnectCamera(lo(a), hi(a), nullptr, nullptr), 0, "connect again");
        win32::clearPowerCalls();
        c.equal(Vexil_Exit(), 0, "exit with a camera connected");
        const auto atExit = win32::powerCalls();
        if (row.schemes)
            c.check(atExit == std::vector<std::string>{"PowerSetActiveScheme " + kSpecial}, "saved special back");
        else
            c.equal(atExit.size(), size_t(4), "restore at exit");
        // Ends the child process with the result of the checks. It does not return, which the
        // [[noreturn]] of this function relies on.
        c.finish();
}

// The scenario is built in the parent, before the child starts, so the machine description is in
// place when the library first reads it.
TEST_P(Power, OneChangeOnTheFirstConnectAndOneExactRestoreAfterTheLastDisconnect) {
    const PowerRow row = GetParam();
    Scenario s(row.machine);
    EXPECT_EXIT(powerRun(row), ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(Versions, Power,
                         ::testing::Values(PowerRow{"Version6", "os 6.0\n", true},
                                           PowerRow{"Version51", "os 5.1\n", false}),
                         [](const ::testing::TestParamInfo<PowerRow>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------- the 5.1 device path

TEST(Notifications, OnVersion51TheSplitPathGivesTheGuid) {
    // The same camera is unplugged and plugged in again, so the removal (3) and the arrival (2)
    // must both carry its one GUID.
    Scenario s("os 5.1\n");
    EXPECT_EXIT(
        {
            Checks c;
            BusRig rig;
            const uint64_t a = rig.addCamera(1); // model ids below 0x10000: the split form holds the GUID
            Recorder rec;
            c.equal(Vexil_Init(&Recorder::onGeneral, &rec), 0, "init");
            auto& cam = *rig.bus->camera(a);
            rig.bus->unplug(cam);
            c.check(rec.waitFor(3, a), "removal with the GUID");
            rig.bus->plug(cam, rig.card);
            c.check(rec.waitFor(2, a), "arrival with the GUID");
            Vexil_Exit();
            c.finish();
        },
        ExitedWithCode(0), "");
}

} // namespace
} // namespace wintest

namespace wintest {
namespace {

void versionRun() {
    Checks c;
    Vexil_VERSION v;
    // The fill pattern makes a field that Vexil_GetVersion leaves unwritten show up as a wrong
    // value, and a text without its end mark as a wrong string.
    std::memset(&v, 0xAB, sizeof v);
    c.equal(Vexil_GetVersion(0, &v), 0, "type 0 with a resource");
    c.equal(v.major, 4, "major");
    c.equal(v.minor, 2, "minor");
    c.equal(v.year, 2026, "year");
    c.equal(v.month, 12, "month");
    c.equal(v.day, 17, "day");
    // The text is the original file name, a space and the special build string, as the scenario
    // gives them.
    c.check(std::string(v.text) == "Vexilink.dll accessing the simulated bus", std::string("text '") + v.text + "'");
    c.finish();
}

TEST(Version, TheRecordComesFromTheLibrarysVersionResource) {
    // Major 4 and minor 2 are the first two numbers of file_version, and year and month come from
    // file_time. The 17 stands in both lines, so keep the two in step with the expected day.
    Scenario s("file_version 4.2.0.17\noriginal_filename Vexilink.dll\nspecial_build accessing the simulated bus\n"
               "file_time 2026-12-17\n");
    EXPECT_EXIT(versionRun(), ExitedWithCode(0), "");
}

void versionWithoutStringsRun() {
    Checks c;
    Vexil_VERSION v;
    c.equal(Vexil_GetVersion(0, &v), 0, "type 0");
    // The default replaces the text as a whole, file name included.
    c.check(std::string(v.text) == "Vexilink.dll accessing special OHCI-compatible 1394-Drivers (*.sys)",
            std::string("text '") + v.text + "'");
    c.finish();
}

TEST(Version, WithoutItsStringsTheTextIsTheDefault) {
    // The version line alone still gives a resource, so type 0 succeeds; with neither a file name
    // nor a build string, the text falls back to the default.
    Scenario s("file_version 1.0.0.0\n");
    EXPECT_EXIT(versionWithoutStringsRun(), ExitedWithCode(0), "");
}

} // namespace
} // namespace wintest
