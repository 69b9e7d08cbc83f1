// The Windows form's front in this process (default machine: version 6.1, the library's real folder): routing,
// the merged camera list, versions, device notifications, the general-callback list, the USB backend and the
// exported names.

#include "Support.h"

#include "platform/simbus/Camera1394Front.h"
#include "vexilink/VexilinkProtocol.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <set>
#include <thread>

// C linkage keeps the name unmangled, so it matches a function compiled as C. The last test calls
// it.
extern "C" int vexilink_win_c_check(void);

namespace wintest {
namespace {

// Builds a 1394 device path with the GUID as its third part, between '#' signs. The width of 16
// keeps leading zeros: 0x0E4B56000ABC1234 becomes 0E4B56000ABC1234. `lower` picks the case of the
// hex digits.
std::string classPath(uint64_t guid, bool lower) {
    char part[24];
    std::snprintf(part, sizeof part, lower ? "%016llx" : "%016llX", static_cast<unsigned long long>(guid));
    return std::string("\\\\?\\1394#KELVARON&CAMERA#") + part + "#{00000000-0000-0000-0000-000000000000}";
}

// Posts a USB arrival as a marker and waits for it: every notification posted before it has been broadcast.
// `before`: the events the recorder gets in all before the marker (some may have come already).
bool drain(Recorder& r, size_t before = 0) {
    // The target is a total and not a number of new events: with before = 4 the wait ends at the
    // fifth event. Too low a value could end the wait before the marker itself has come.
    const size_t want = before + 1;
    // A USB path is reported with status 4 and GUID 0, so tests that drain find one such event of
    // their own making in the recorder.
    win32::postDeviceChange(DBT_DEVICEARRIVAL, "\\\\?\\USB#VID_0E4B&PID_0001#marker#{0}");
    std::unique_lock lock(r.m);
    return r.cv.wait_for(lock, std::chrono::seconds(5), [&] { return r.events.size() >= want; });
}

// Reduces the events to their statuses so that a test can compare number and order in one step.
std::vector<uint32_t> statuses(const std::vector<Event>& events) {
    std::vector<uint32_t> s;
    for (const Event& e : events)
        s.push_back(e.status);
    return s;
}

// Puts a fresh simulated bus under each test. Vexil_Exit comes before the rig is dropped, so the
// library lets go of its cameras while the bus still exists, and it ends the callbacks into `rec`
// before that member is destroyed. It has to give 0 even after a test that never called Vexil_Init
// or has already called Vexil_Exit. The registration count of 0 shows that nothing carries over
// into the next test.
struct Front : ::testing::Test {
    void SetUp() override { rig = std::make_unique<BusRig>(); }
    void TearDown() override {
        EXPECT_EQ(Vexil_Exit(), 0);
        EXPECT_EQ(win32::deviceRegistrationCount(), 0);
        rig.reset();
    }
    // The GUID must be that of a camera already on the 1394 side of the rig's bus, since the
    // result is dereferenced directly.
    simbus::Camera1394Front& camera(uint64_t guid) { return *rig->bus->camera(guid); }
    std::unique_ptr<BusRig> rig;
    Recorder rec;
};

TEST_F(Front, FindCamerasMergesBothBackendsAndListsACameraBothReportOnce) {
    const uint64_t a = rig->addCamera(1);
    const uint64_t u = rig->addUsb(2).guid();
    const uint64_t both = usbGuid(3); // a camera each backend lists
    // The same GUID is put on the 1394 bus here and on USB just below, so the backends have four
    // entries between them for three cameras.
    rig->bus->addCamera(rig->model, both, simbus::Personality::Application, rig->card);
    rig->addUsb(3);
    ASSERT_EQ(Vexil_Init(nullptr, nullptr), 0);
    std::array<uint64_t, 8> guids{};
    int32_t count = int32_t(guids.size());
    ASSERT_EQ(Vexil_FindCameras(0, 0, &count, guids.data()), 0);
    ASSERT_EQ(count, 3);
    // Compared as a set because the order of the merged list is not what this test fixes.
    EXPECT_EQ(std::set<uint64_t>(guids.begin(), guids.begin() + 3), (std::set<uint64_t>{a, u, both}));
    EXPECT_EQ(guids[3], 0u); // the place the duplicate left is cleared
}

TEST_F(Front, ACapacityTheFirstBackendFillsHoldsOnlyItsCameras) {
    const uint64_t a = rig->addCamera(1);
    rig->addUsb(2);
    ASSERT_EQ(Vexil_Init(nullptr, nullptr), 0);
    // The first element is the filter on entry, hence 0. The second lies beyond the capacity of 1
    // and holds a marker that shows any write past the end.
    uint64_t guids[2] = {0, 0x5555};
    int32_t count = 1;
    ASSERT_EQ(Vexil_FindCameras(0, 0, &count, guids), 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(guids[0], a);
    EXPECT_EQ(guids[1], 0x5555u); // nothing written past the capacity
    // Without a count there is no capacity to go by, and the call is refused with 5.
    EXPECT_EQ(Vexil_FindCameras(0, 0, nullptr, guids), 5);
}

TEST_F(Front, UnknownGuidsGive13AndSerialOnA1394CameraGives13WithTheValueUntouched) {
    const uint64_t a = rig->addCamera(1);
    // A value of its own, so that the check further down can tell the load capabilities from the
    // FPGA status should the two calls be mixed up.
    camera(a).settings().loadCapabilities = 6;
    const uint64_t unknown = guidOf(rig->model, 99);
    EXPECT_EQ(Vexil_ConnectCamera(lo(unknown), hi(unknown), nullptr, nullptr), 13); // before any Init
    ASSERT_EQ(Vexil_Init(nullptr, nullptr), 0);
    EXPECT_EQ(Vexil_ConnectCamera(lo(unknown), hi(unknown), nullptr, nullptr), 13);
    // This call reports an unknown camera as -2, where the routed calls give 13.
    EXPECT_EQ(Vexil_GetFrameTransferMode(lo(unknown), hi(unknown)), -2);
    EXPECT_EQ(Vexil_CanHandle(lo(unknown), hi(unknown)), 1);
    EXPECT_EQ(Vexil_CanHandle(lo(a), hi(a)), 0);
    ASSERT_EQ(Vexil_ConnectCamera(lo(a), hi(a), nullptr, nullptr), 0);
    // The 77 is a marker: both USB ids must be refused on a 1394 camera before anything is stored
    // through the pointer.
    int32_t value = 77;
    EXPECT_EQ(Vexil_InternConfig(lo(a), hi(a), &value, Vexil_ID_SERIAL), 13);
    EXPECT_EQ(Vexil_InternConfig(lo(a), hi(a), &value, Vexil_ID_HARDWARE_ERROR), 13);
    EXPECT_EQ(value, 77);
    int32_t caps = -1, status = -1;
    EXPECT_EQ(Vexil_GetFPGALoadCapabilities(lo(a), hi(a), &caps), 0);
    EXPECT_EQ(caps, 6); // the load capabilities, not the FPGA status
    EXPECT_EQ(Vexil_GetFPGAStatus(lo(a), hi(a), &status), 0);
    EXPECT_NE(status, caps);
    EXPECT_EQ(Vexil_DisconnectCamera(lo(a), hi(a)), 0);
    EXPECT_EQ(Vexil_DisconnectCamera(lo(unknown), hi(unknown)), 13);
}

TEST_F(Front, VersionTypesGiveTheRecordOr3Or5AndOnlyType0WritesIt) {
    Vexil_VERSION v;
    // Fills the record with a pattern, so that a write by type 1 or type 2 would show in the
    // memcmp against the copy.
    std::memset(&v, 0xAB, sizeof v);
    const Vexil_VERSION before = v;
    EXPECT_EQ(Vexil_GetVersion(1, &v), 3);
    EXPECT_EQ(Vexil_GetVersion(2, &v), 5);
    EXPECT_EQ(std::memcmp(&v, &before, sizeof v), 0);
    EXPECT_EQ(Vexil_GetVersion(0, nullptr), 5);
    // This process's machine gives the library no version resource: 7, with the file's date.
    EXPECT_EQ(Vexil_GetVersion(0, &v), 7);
    EXPECT_GE(v.year, 2020);
    EXPECT_EQ(v.major, 0);
}

TEST_F(Front, AllocationsOf0AreSizedAsFor1) {
    // Asks for 0 entries from each allocator; the writes below then touch the first element, which
    // must lie within the block.
    Vexil_FRAME_FEATURES* f = Vexil_Alloc_FRAME_FEATURES(0);
    Vexil_FRAME_SEQUENCE* s = Vexil_Alloc_FRAME_SEQUENCE(0);
    Vexil_ACQPARA* p = Vexil_Alloc_ACQPARA(0);
    ASSERT_TRUE(f && s && p);
    f->entry[0] = {1, 2}; // under ASan: the one entry is there
    s->entry[0].frameBytes = 3;
    p->sequence[0] = 4;
    Vexil_Free(f);
    Vexil_Free(s);
    Vexil_Free(p);
}

// ---------------------------------------------------------------- notifications

TEST_F(Front, PlugAndUnplugGive3And2WithTheGuid) {
    const uint64_t a = rig->addCamera(1);
    ASSERT_EQ(Vexil_Init(&Recorder::onGeneral, &rec), 0);
    // The camera is on the bus before Vexil_Init, so the removal has to come first. Waiting for
    // its 3 before plugging in again keeps the two changes apart.
    rig->bus->unplug(camera(a));
    ASSERT_TRUE(rec.waitFor(3, a));
    rig->bus->plug(camera(a), rig->card);
    ASSERT_TRUE(rec.waitFor(2, a));
    for (const Event& e : rec.all()) {
        EXPECT_EQ(e.a, 0u);
        EXPECT_EQ(e.b, 0u);
    }
}

TEST_F(Front, PathsInEitherHexCaseGiveTheirGuid) {
    // The GUID has the digits A, B, C and E, so the two spellings really differ.
    const uint64_t g = 0x0E4B56000ABC1234ull;
    ASSERT_EQ(Vexil_Init(&Recorder::onGeneral, &rec), 0);
    win32::postDeviceChange(DBT_DEVICEARRIVAL, classPath(g, true).c_str());
    win32::postDeviceChange(DBT_DEVICEREMOVECOMPLETE, classPath(g, false).c_str());
    // Waiting for the removal is enough: notifications are delivered in the order they were
    // posted, so the arrival with the lower-case path is recorded by then.
    ASSERT_TRUE(rec.waitFor(3, g));
    const auto got = rec.all();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].status, 2u);
    EXPECT_EQ(got[0].guid, g);
}

TEST_F(Front, OtherDevicesAndUnparsedPathsGive4And5WithGuid0) {
    ASSERT_EQ(Vexil_Init(&Recorder::onGeneral, &rec), 0);
    // A foreign vendor, a USB path, a bad prefix, a path beyond 255 characters, a name under 5 characters.
    win32::postDeviceChange(DBT_DEVICEARRIVAL, classPath(0x0012340000010001ull, false).c_str());
    // This is the one removal in the group and accounts for the single 5 in the expected statuses;
    // the arrivals give 4.
    win32::postDeviceChange(DBT_DEVICEREMOVECOMPLETE, "\\\\?\\USB#VID_0E4B&PID_F000#5&1234#{0}");
    win32::postDeviceChange(DBT_DEVICEARRIVAL, "\\\\?\\1395#a#0E4B560000010001#{0}");
    win32::postDeviceChange(DBT_DEVICEARRIVAL, (std::string("\\\\?\\1394#") + std::string(300, 'a') + "#1#2").c_str());
    win32::postDeviceChange(DBT_DEVICEARRIVAL, "\\\\?");
    // Five paths are posted but four events are expected ahead of the marker, so one of the posts
    // reports nothing. The marker is the fifth event and the last 4 in the list below.
    ASSERT_TRUE(drain(rec, 4));
    auto got = rec.all();
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(statuses(got), (std::vector<uint32_t>{4, 5, 4, 4, 4}));
    EXPECT_EQ(got[0].guid, 0x0012340000010001ull); // parsed, just not a camera vendor
    for (size_t i = 1; i < got.size(); ++i)
        EXPECT_EQ(got[i].guid, 0u) << i;
}

TEST_F(Front, ADeviceNameIsReadOnlyWithinItsRecordsSize) {
    ASSERT_EQ(Vexil_Init(&Recorder::onGeneral, &rec), 0);
    // The record claims 28 + 12 bytes: the name is cut there, before its GUID part.
    const std::string path = classPath(0x0E4B560000010001ull, false);
    // The name starts at byte 28, after three 4-byte fields and a 16-byte class GUID. The buffer
    // holds the full path behind the shortened size on purpose: a reader that ran on to the
    // terminating zero would find the camera's GUID and report 2. Within 12 bytes the name is just
    // \\?\1394#KEL.
    std::vector<uint8_t> bytes(28 + path.size() + 1, 0);
    DEV_BROADCAST_DEVICEINTERFACE_A head{};
    head.dbcc_size = 28 + 12;
    head.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    // Copies 28 bytes and not sizeof head, which also covers the start of the name field and its
    // padding.
    std::memcpy(bytes.data(), &head, 28);
    std::memcpy(bytes.data() + 28, path.c_str(), path.size() + 1);
    win32::postDeviceChangeBytes(DBT_DEVICEARRIVAL, bytes);
    // A record shorter than its header's place for the name.
    DEV_BROADCAST_HDR small{sizeof(DEV_BROADCAST_HDR), DBT_DEVTYP_DEVICEINTERFACE, 0};
    // This record is 12 bytes long: it says it is a device interface but ends before the class
    // GUID and the name.
    std::vector<uint8_t> tiny(sizeof small);
    std::memcpy(tiny.data(), &small, sizeof small);
    win32::postDeviceChangeBytes(DBT_DEVICEARRIVAL, tiny);
    ASSERT_TRUE(drain(rec, 1));
    const auto got = rec.all();
    ASSERT_EQ(got.size(), 2u); // the cut name still reports, the tiny record does not
    EXPECT_EQ(got[0].status, 4u);
    EXPECT_EQ(got[0].guid, 0u);
}

TEST_F(Front, DevnodesChangedGives1WithAHeaderAndNothingWithout) {
    ASSERT_EQ(Vexil_Init(&Recorder::onGeneral, &rec), 0);
    // Posted without a header, this must give no event. The drain that follows confirms it, since
    // the marker is then the first thing recorded.
    win32::postDeviceChange(DBT_DEVNODES_CHANGED, nullptr);
    ASSERT_TRUE(drain(rec));
    DEV_BROADCAST_HDR h{sizeof(DEV_BROADCAST_HDR), 0, 0};
    std::vector<uint8_t> bytes(sizeof h);
    std::memcpy(bytes.data(), &h, sizeof h);
    win32::postDeviceChangeBytes(DBT_DEVNODES_CHANGED, bytes);
    ASSERT_TRUE(rec.waitFor(1));
    const auto got = rec.all();
    // The 4 is the marker, posted between the two changes, and the 1 belongs to the second change
    // alone.
    EXPECT_EQ(statuses(got), (std::vector<uint32_t>{4, 1}));
    EXPECT_EQ(got[1].guid, 0u);
}

TEST_F(Front, StoppingTwiceIsHarmless) {
    // Taken before Vexil_Init, so that the checks below measure the library's own window and not
    // whatever the process already had.
    const int windows = win32::windowCount();
    ASSERT_EQ(Vexil_Init(&Recorder::onGeneral, &rec), 0);
    EXPECT_EQ(win32::windowCount(), windows + 1);
    // The full number of registrations when none fails; the next test makes two fail and expects
    // 34.
    EXPECT_EQ(win32::deviceRegistrationCount(), 36);
    EXPECT_EQ(Vexil_Exit(), 0);
    EXPECT_EQ(Vexil_Exit(), 0);
    EXPECT_EQ(win32::windowCount(), windows);
    // And it starts again.
    ASSERT_EQ(Vexil_Init(&Recorder::onGeneral, &rec), 0);
    EXPECT_TRUE(drain(rec));
}

TEST_F(Front, AFailedRegistrationIsTracedAndTheOtherClassesStillWork) {
    // The capture has to exist before Vexil_Init, because the failures are traced during that
    // call.
    win32::DebugCapture capture;
    win32::failDeviceRegistrations(2);
    ASSERT_EQ(Vexil_Init(&Recorder::onGeneral, &rec), 0);
    EXPECT_EQ(win32::deviceRegistrationCount(), 34);
    EXPECT_EQ(capture.count("RegisterDeviceNotification failed, errcode:0000000D\n"), 2u);
    // The marker still arrives, so the failures stopped neither the window nor the broadcast.
    EXPECT_TRUE(drain(rec));
}

// ---------------------------------------------------------------- the general-callback list

TEST_F(Front, InitTwiceKeepsOnePairAndUnregisterGives0Then1) {
    ASSERT_EQ(Vexil_Init(&Recorder::onGeneral, &rec), 0);
    // Same function and same user pointer, so this is the pair already held. Were it added again,
    // the one marker below would be recorded twice.
    ASSERT_EQ(Vexil_Init(&Recorder::onGeneral, &rec), 0);
    ASSERT_TRUE(drain(rec));
    EXPECT_EQ(rec.all().size(), 1u);
    EXPECT_EQ(Vexil_UnRegisterGenCB(&Recorder::onGeneral, &rec), 0);
    EXPECT_EQ(Vexil_UnRegisterGenCB(&Recorder::onGeneral, &rec), 1);
    Recorder other;
    // The function is the same but the user pointer differs, which makes it a new pair. The marker
    // reaches `other` while `rec` stays at the one event from before it was unregistered.
    ASSERT_EQ(Vexil_Init(&Recorder::onGeneral, &other), 0);
    ASSERT_TRUE(drain(other));
    EXPECT_EQ(rec.all().size(), 1u);
    EXPECT_EQ(Vexil_Exit(), 0); // before `other` goes
}

// A general callback that changes the callback list from within a broadcast. It records into
// `self` first, then takes `removed` off the list and puts `added` on it.
struct Changer {
    Recorder self, removed, added;
    static void onGeneral(uint32_t status, void* user, uint32_t a, uint32_t b, uint32_t low, uint32_t high) {
        auto* c = static_cast<Changer*>(user);
        Recorder::onGeneral(status, &c->self, a, b, low, high);
        // Limited to status 1, so that the marker, which arrives as 4, does not change the list a
        // second time.
        if (status == 1) {
            // On the notification thread, inside the broadcast.
            Vexil_UnRegisterGenCB(&Recorder::onGeneral, &c->removed);
            Vexil_Init(&Recorder::onGeneral, &c->added);
        }
    }
};

TEST_F(Front, ACallbackThatChangesTheListDoesNotDisturbTheWalk) {
    Changer c;
    ASSERT_EQ(Vexil_Init(&Changer::onGeneral, &c), 0);
    // Registered after the Changer, so the walk has not reached this entry when the Changer takes
    // it off the list.
    ASSERT_EQ(Vexil_Init(&Recorder::onGeneral, &c.removed), 0);
    DEV_BROADCAST_HDR h{sizeof(DEV_BROADCAST_HDR), 0, 0};
    std::vector<uint8_t> bytes(sizeof h);
    std::memcpy(bytes.data(), &h, sizeof h);
    win32::postDeviceChangeBytes(DBT_DEVNODES_CHANGED, bytes);
    // Waits on `added` because it is the newest entry: once the marker has reached it, the Changer
    // ahead of it has had the marker too.
    ASSERT_TRUE(drain(c.added));
    EXPECT_EQ(statuses(c.self.all()), (std::vector<uint32_t>{1, 4}));
    EXPECT_TRUE(c.removed.all().empty());
    // `added` joined in the middle of the first broadcast and must not see that 1; its first event
    // is the marker.
    EXPECT_EQ(statuses(c.added.all()), (std::vector<uint32_t>{4}));
    EXPECT_EQ(Vexil_Exit(), 0); // before `c` goes
}

TEST_F(Front, AfterExitInitWorksAgainWithTheSame1394Backend) {
    const uint64_t a = rig->addCamera(1);
    ASSERT_EQ(Vexil_Init(nullptr, nullptr), 0);
    ASSERT_EQ(Vexil_ConnectCamera(lo(a), hi(a), nullptr, nullptr), 0);
    ASSERT_EQ(Vexil_Exit(), 0); // disconnects
    // There was no Vexil_DisconnectCamera call, so the -2 shows that Vexil_Exit itself gave up the
    // connection. The connect after the second Vexil_Init can then give 0 and not 12.
    EXPECT_EQ(Vexil_GetFrameTransferMode(lo(a), hi(a)), -2);
    ASSERT_EQ(Vexil_Init(nullptr, nullptr), 0);
    EXPECT_EQ(Vexil_ConnectCamera(lo(a), hi(a), nullptr, nullptr), 0);
    EXPECT_EQ(Vexil_DisconnectCamera(lo(a), hi(a)), 0);
}

// ---------------------------------------------------------------- the USB backend

struct FrameSink {
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> frames;
    static void onFrame(uint32_t status, void* user, Vexil_BUFFER* b) {
        auto* s = static_cast<FrameSink*>(user);
        std::lock_guard lock(s->m);
        const auto* p = static_cast<const uint8_t*>(b->address);
        s->frames.push_back({status, std::vector<uint8_t>(p, p + b->length)});
        s->cv.notify_all();
    }
};

TEST_F(Front, ConnectLoaderConnectsAUsbCameraWithoutADeviceCallbackAndItsFramesArrive) {
    auto& usb = rig->addUsb(2);
    const uint64_t u = usb.guid();
    ASSERT_EQ(Vexil_Init(&Recorder::onGeneral, &rec), 0);
    ASSERT_EQ(Vexil_ConnectLoader(lo(u), hi(u)), 0);
    EXPECT_TRUE(usb.connected());
    // A second connect to a camera that is already connected gives 12 and leaves the first
    // connection in place, as the calls below go on using it.
    EXPECT_EQ(Vexil_ConnectLoader(lo(u), hi(u)), 12);
    EXPECT_EQ(Vexil_GetFrameTransferMode(lo(u), hi(u)), 1);
    int32_t serial = -1;
    EXPECT_EQ(Vexil_InternConfig(lo(u), hi(u), &serial, Vexil_ID_SERIAL), 0);
    EXPECT_EQ(serial, 0);
    Vexil_FRAME_SEQUENCE* seq = Vexil_Alloc_FRAME_SEQUENCE(1);
    seq->count = 1;
    seq->entry[0].index = 0;
    ASSERT_EQ(Vexil_OpenFrameTransfer(lo(u), hi(u), seq), 0);
    // frameBytes is filled in by Vexil_OpenFrameTransfer, so the transfer has to be opened before
    // the buffers can be sized.
    const uint32_t bytes = seq->entry[0].frameBytes;
    ASSERT_GT(bytes, 0u);
    std::vector<std::vector<uint8_t>> store(2, std::vector<uint8_t>(bytes));
    Vexil_BUFFER bufs[2] = {{store[0].data(), bytes}, {store[1].data(), bytes}};
    Vexil_BUFFER* ptrs[2] = {&bufs[0], &bufs[1]};
    // Room for one sequence index is enough here. The record is zeroed, so that index is already 0
    // and names the one entry opened above.
    Vexil_ACQPARA* p = Vexil_Alloc_ACQPARA(0);
    p->bufferCount = 2;
    p->buffers = ptrs;
    p->repeat = 2;
    FrameSink sink;
    p->callback = &FrameSink::onFrame;
    p->user = &sink;
    ASSERT_EQ(Vexil_StartAcquisition(lo(u), hi(u), p), 0);
    {
        // The inner scope releases the mutex before the abort, so a frame callback still under way
        // can take it and finish.
        std::unique_lock lock(sink.m);
        ASSERT_TRUE(sink.cv.wait_for(lock, std::chrono::seconds(5), [&] { return sink.frames.size() >= 2; }));
    }
    // Stops the callbacks before sink.frames is read without the lock, and before the buffers and
    // the sink go out of scope.
    EXPECT_EQ(Vexil_AbortAcquisition(lo(u), hi(u)), 0);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(sink.frames[i].first, 5u);
        // Has the simulated camera render frame i itself to get the expected image. It is extended
        // with zeros to the delivered length, since a transferred frame can be longer than its
        // image.
        auto want = usb.withCore([&](simbus::CameraCore& c) { return c.renderFrame(0, i, 0); });
        want.resize(sink.frames[i].second.size(), 0);
        EXPECT_EQ(sink.frames[i].second, want) << i;
    }
    EXPECT_EQ(Vexil_DisconnectCamera(lo(u), hi(u)), 0);
    EXPECT_FALSE(usb.connected());
    EXPECT_EQ(Vexil_GetFrameTransferMode(lo(u), hi(u)), -2);
    Vexil_Free(seq);
    Vexil_Free(p);
}

struct Answers {
    std::mutex m;
    std::condition_variable cv;
    std::vector<Vexil_REQUEST*> done;
    static void onAnswer(uint32_t status, void* user, Vexil_REQUEST* r) {
        auto* a = static_cast<Answers*>(user);
        std::lock_guard lock(a->m);
        // Successful answers alone are stored, so a failed request leaves the count short of 3 and
        // the wait below runs out.
        if (status == 0)
            a->done.push_back(r);
        a->cv.notify_all();
    }
};

TEST_F(Front, ABatchToAUsbCameraIsAnsweredRequestByRequest) {
    const uint64_t u = rig->addUsb(2).guid();
    ASSERT_EQ(Vexil_Init(nullptr, nullptr), 0);
    ASSERT_EQ(Vexil_ConnectCamera(lo(u), hi(u), nullptr, nullptr), 0);
    // The requests, their answer buffers and `got` have to outlive the batch, because
    // Vexil_SendCommands returns before the answers are in.
    Vexil_REQUEST r[3] = {};
    uint8_t answers[3][128] = {};
    Vexil_REQUEST* list[3];
    for (int i = 0; i < 3; ++i) {
        r[i].command[0] = VLK_CMD_VERSION;
        r[i].answer = answers[i];
        r[i].timeout = 1000;
        list[i] = &r[i];
    }
    Answers got;
    ASSERT_EQ(Vexil_SendCommands(lo(u), hi(u), 3, list, &Answers::onAnswer, &got), 0);
    {
        std::unique_lock lock(got.m);
        ASSERT_TRUE(got.cv.wait_for(lock, std::chrono::seconds(5), [&] { return got.done.size() == 3; }));
    }
    // Compares the request pointers themselves: the callback hands back the caller's records, in
    // the order they were listed.
    EXPECT_EQ(got.done, (std::vector<Vexil_REQUEST*>{&r[0], &r[1], &r[2]}));
    for (auto& a : answers)
        EXPECT_EQ(a[0], VLK_CMD_VERSION);
    // An empty batch is refused with 5.
    EXPECT_EQ(Vexil_SendCommands(lo(u), hi(u), 0, list, &Answers::onAnswer, &got), 5);
    EXPECT_EQ(Vexil_DisconnectCamera(lo(u), hi(u)), 0); // joins the batch's thread
}

TEST_F(Front, UsbArrivalsReachTheCallbacksFromTheUsbLibraryAndAsADevicePath) {
    auto& usb = rig->addUsb(2);
    ASSERT_EQ(Vexil_Init(&Recorder::onGeneral, &rec), 0);
    rig->bus->usbUnplug(usb);
    rig->bus->usbPlug(usb);
    // The three waits say nothing about order, as the events come from different sources. waitFor
    // searches everything recorded so far, so it does not matter that the removal came before this
    // arrival.
    ASSERT_TRUE(rec.waitFor(2, usb.guid())); // from the USB library's own thread
    ASSERT_TRUE(rec.waitFor(3, usb.guid()));
    ASSERT_TRUE(rec.waitFor(4, 0)); // the device path, which is not a 1394 one
}

// ---------------------------------------------------------------- an updater-shaped run

TEST_F(Front, AnUpdaterShapedRunThroughThePublicApi) {
    const uint64_t a = rig->addCamera(1);
    ASSERT_EQ(Vexil_Init(&Recorder::onGeneral, &rec), 0);
    ASSERT_EQ(Vexil_ConnectCamera(lo(a), hi(a), nullptr, nullptr), 0);
    Vexil_REQUEST r{};
    uint8_t answer[128] = {};
    r.answer = answer;
    r.timeout = 1000;
    // One request record and one answer buffer serve all the commands of this test, which works
    // because Vexil_OperateCommand is done with them when it returns.
    r.command[0] = VLK_CMD_ENTER_BOOTLOADER;
    EXPECT_EQ(Vexil_OperateCommand(lo(a), hi(a), &r), 0);
    ASSERT_TRUE(rec.waitFor(3, a)); // the camera leaves the bus to restart in its loader
    // The arrival has to be seen before going on: until then there is no camera on the bus for
    // Vexil_ConnectLoader to open.
    ASSERT_TRUE(rec.waitFor(2, a));
    // The connection made before the restart is still held although the camera left the bus, and
    // it has to be closed before the loader is connected.
    EXPECT_EQ(Vexil_DisconnectCamera(lo(a), hi(a)), 0);
    ASSERT_EQ(Vexil_ConnectLoader(lo(a), hi(a)), 0);
    r.command[0] = VLK_CMD_LOADER_VERSION;
    EXPECT_EQ(Vexil_OperateCommand(lo(a), hi(a), &r), 0);
    EXPECT_EQ(answer[0], VLK_CMD_LOADER_VERSION);
    EXPECT_EQ(std::memcmp(answer + 12, "1394", 4), 0); // the loader answers
    r.command[0] = VLK_CMD_FLASH_ID;
    EXPECT_EQ(Vexil_OperateCommand(lo(a), hi(a), &r), 0);
    // Empties the recorder, so that the wait for status 1 can be met by the bus reset alone and
    // not by an earlier event.
    rec.clear();
    EXPECT_EQ(Vexil_InternConfig(lo(a), hi(a), nullptr, Vexil_ID_BUS_RESET), 0);
    ASSERT_TRUE(rec.waitFor(1, 0));
    EXPECT_EQ(Vexil_DisconnectCamera(lo(a), hi(a)), 0);
}

// ---------------------------------------------------------------- the library file and its header

TEST(Api, TheLibraryExportsExactlyThe31Names) {
    // Lists the dynamic symbols of the built library, which are the names a program can link to.
    const std::string cmd = std::string("readelf --dyn-syms --wide '") + VEXILINK_WIN_PATH + "'";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::set<std::string> got;
    char line[512];
    while (std::fgets(line, sizeof line, p)) {
        char num[16], value[32], size[16], type[16], bind[16], vis[16], ndx[16], name[256];
        // Splits a line into its eight columns, each width one less than its array to leave room
        // for the terminator. The table's heading also has eight words, but its fifth is not
        // GLOBAL. Imports are marked UND and left out, and so are weak symbols.
        if (std::sscanf(line, "%15s %31s %15s %15s %15s %15s %15s %255s", num, value, size, type, bind, vis, ndx,
                        name) == 8 &&
            std::string(bind) == "GLOBAL" && std::string(ndx) != "UND")
            got.insert(name);
    }
    // A status of 0 shows that readelf ran to the end; otherwise a short list would look like
    // missing exports.
    ASSERT_EQ(pclose(p), 0);
    const std::set<std::string> want = {
        "Vexil_Init", "Vexil_Exit", "Vexil_CanHandle", "Vexil_GetVersion", "Vexil_FindCameras",
        "Vexil_ConnectCamera", "Vexil_ConnectLoader", "Vexil_DisconnectCamera", "Vexil_Get1394DriverVersion",
        "Vexil_GetCameraVersion", "Vexil_OperateCommand", "Vexil_SendCommands", "Vexil_WriteDataToCamera",
        "Vexil_ReadDataFromCamera", "Vexil_ConfigureFrameInterim", "Vexil_ConfigureFrame", "Vexil_ConfigureFrameEx",
        "Vexil_QueryFrame", "Vexil_OpenFrameTransfer", "Vexil_CloseFrameTransfer", "Vexil_GetFrameTransferMode",
        "Vexil_StartAcquisition", "Vexil_AbortAcquisition", "Vexil_InternConfig", "Vexil_GetFPGAStatus",
        "Vexil_GetFPGALoadCapabilities", "Vexil_Alloc_FRAME_FEATURES", "Vexil_Alloc_FRAME_SEQUENCE",
        "Vexil_Alloc_ACQPARA", "Vexil_Free", "Vexil_UnRegisterGenCB"};
    // Guards the list itself: a name entered twice would collapse in the set and leave 30.
    EXPECT_EQ(want.size(), 31u);
    EXPECT_EQ(got, want);
}

TEST(Api, TheHeaderCompilesAsC) {
    // Most of the check happens at build time, when a C compiler has to accept the header; the
    // call proves that the result was linked in.
    EXPECT_EQ(vexilink_win_c_check(), 1);
}

} // namespace
} // namespace wintest
