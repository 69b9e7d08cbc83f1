// The camera wrapper against Stelmar's double: the open sequence, the small rules, the task wait and the
// settings file entries.
#include "CameraFixture.h"
#include "capture/framework/prefs/CPrefs.h"
#include "capture/framework/prefs/CSettingsFile.h"
#include "platform/carbon/Multiprocessing.h"
#include "stelmar/StelmarTypes.h"

#include <atomic>
#include <cstdlib>
#include <thread>

namespace {

// The low part, 0x101, is 257 in decimal. The settings entry "OrvantaT100_257" further down
// depends on this value.
constexpr uint64_t kGuid = 0x10000000101ull;  // serial "257"

// A reference block the double accepts, taken from it.
std::vector<uint8_t> takeReference(uint64_t guid, bool white) {
    // The library is called directly, without the wrapper. The camera is closed again at the end
    // so that a wrapper can open it later. A black reference is taken in both cases, and the white
    // one only on request.
    EXPECT_EQ(tvrOpenCamera(guid), TVR_NOERR);
    uint32_t length = 0;
    std::vector<uint8_t> bytes;
    EXPECT_EQ(tvrGetBlackRef(guid, nullptr, nullptr), TVR_NOERR);
    if (white) {
        EXPECT_EQ(tvrGetWhiteRef(guid, 100, nullptr, nullptr), TVR_NOERR);
    }
    // The length has to be asked first, because the buffer is sized from it and the same length is
    // passed to the call that fills it.
    EXPECT_EQ(white ? tvrGetWhiteRefLength(guid, &length) : tvrGetBlackRefLength(guid, &length), TVR_NOERR);
    bytes.resize(length);
    EXPECT_EQ(white ? tvrGetWhiteTable(guid, bytes.data(), length) : tvrSaveBlackRef(guid, bytes.data(), length),
              TVR_NOERR);
    EXPECT_EQ(tvrCloseCamera(guid), TVR_NOERR);
    return bytes;
}

// The calls Open makes when every block is stored: the camera, the white balance read and then
// set, the two references, and one read and write of the scanner positions for each of the four
// tables, which makes 5 + 4 * 2 = 13 calls.
const std::vector<std::string> kOpenOrder = {
    "tvrOpenCamera",          "tvrGetCurrentWhiteBalance", "tvrSetWhiteBalance",     "tvrRestoreBlackRef",
    "tvrSetWhiteTable",       "tvrGetScannerPositions",    "tvrSetScannerPositions", "tvrGetScannerPositions",
    "tvrSetScannerPositions", "tvrGetScannerPositions",    "tvrSetScannerPositions", "tvrGetScannerPositions",
    "tvrSetScannerPositions"};

}  // namespace

class Wrapper : public CameraTest {
protected:
    void SetUp() override {
        CameraTest::SetUp();
        stelmar_fake::addCamera(fakeCamera(kGuid));
    }
    // Builds a wrapper that is not yet open. The two strings belong to this helper and are
    // released once the constructor has used them; the serial is checked first because CFRelease
    // must not be given null.
    std::unique_ptr<CCamera> camera(uint64_t guid = kGuid, const char* model = "OrvantaT100") {
        CFStringRef m = cfs(model);
        CFStringRef serial = GetCameraSerNumString(guid);
        auto c = std::make_unique<CCamera>(guid, m, 0, 1, 0, 16, serial);
        CFRelease(m);
        if (serial)
            CFRelease(serial);
        return c;
    }
    // Every stored block a camera can have: the references, and scanner tables of 1, 2, 3 and 4 bytes each.
    void storeEverything() {
        // The references are taken before the wrapper exists, as takeReference opens and closes
        // the same camera itself. The wrapper that writes the blocks is gone when this returns,
        // and a later wrapper for the same GUID finds them again, so they do not live in the
        // object.
        const std::vector<uint8_t> black = takeReference(kGuid, false), white = takeReference(kGuid, true);
        auto c = camera();
        c->SetData_WhiteBalance(1.5, 1.0, 2.0);
        ASSERT_EQ(c->WriteData(CFSTR("blackshading"), black.data(), black.size()), noErr);
        ASSERT_EQ(c->WriteData(CFSTR("whiteshading"), white.data(), white.size()), noErr);
        const CFStringRef names[] = {CFSTR("scanner4"), CFSTR("scanner9"), CFSTR("scanner16"), CFSTR("scanner36")};
        // Each length is twice the number in the table's name, from 8 for scanner4 to 72 for
        // scanner36. The fill values 0xA0 to 0xA3 differ, so a test can tell which table landed
        // where.
        const size_t sizes[] = {8, 18, 32, 72};
        for (int i = 0; i < 4; ++i) {
            std::vector<uint8_t> table(sizes[i], uint8_t(0xA0 + i));
            ASSERT_EQ(c->WriteData(names[i], table.data(), table.size()), noErr);
        }
    }
};

TEST_F(Wrapper, OpenRestoresEverythingStoredInOrder) {
    storeEverything();
    auto c = camera();
    // The position in the log is noted after storing, because takeReference has already made
    // library calls of its own.
    const size_t from = callCount();
    ASSERT_EQ(c->Open(), 0);
    EXPECT_EQ(callsSince(from), kOpenOrder);
    EXPECT_TRUE(c->IsBlackShadingAvailable());
    EXPECT_TRUE(c->IsWhiteShadingAvailable());
    double r = 0, g = 0, b = 0;
    // The factors are asked of the library and not of the wrapper, which shows that they reached
    // the camera.
    ASSERT_EQ(tvrGetCurrentWhiteBalance(kGuid, &r, &g, &b), TVR_NOERR);
    EXPECT_EQ(std::vector<double>({r, g, b}), std::vector<double>({1.5, 1.0, 2.0}));
}

TEST_F(Wrapper, AShadingFlagIsSetOnlyOnAnswerZero) {
    storeEverything();
    // A refused black reference is not an error for Open. Only its own flag stays off, and the
    // white table is still restored after it.
    stelmar_fake::setResult("tvrRestoreBlackRef", TVR_PARAMERR);
    auto c = camera();
    ASSERT_EQ(c->Open(), 0);
    EXPECT_FALSE(c->IsBlackShadingAvailable());
    EXPECT_TRUE(c->IsWhiteShadingAvailable());
}

TEST_F(Wrapper, ACameraWithoutBlocksOpensWithBothFlagsOffAndItsScannerTablesUntouched) {
    auto c = camera();
    const size_t from = callCount();
    ASSERT_EQ(c->Open(), 0);
    // The white balance is read even with nothing stored, because ResetWhiteBalance needs the
    // factors found at open. No call touches the scanner positions.
    EXPECT_EQ(callsSince(from), std::vector<std::string>({"tvrOpenCamera", "tvrGetCurrentWhiteBalance"}));
    EXPECT_FALSE(c->IsBlackShadingAvailable());
    EXPECT_FALSE(c->IsWhiteShadingAvailable());
}

TEST_F(Wrapper, TheScannerTablesLandAtTheirOffsetsAndTheRestOfTheRecordStays) {
    // The record is read before anything is stored, so it holds the library's own positions. The
    // camera is closed again because storeEverything opens it anew.
    ASSERT_EQ(tvrOpenCamera(kGuid), TVR_NOERR);
    tvrScannerPositions before;
    ASSERT_EQ(tvrGetScannerPositions(kGuid, &before), TVR_NOERR);
    ASSERT_EQ(tvrCloseCamera(kGuid), TVR_NOERR);
    storeEverything();
    {
        // One short block: taken as absent, its table keeps the library's positions.
        auto c = camera();
        // Replaces the full 32-byte block with 5 bytes. Open has to skip it, and writing what is
        // there would change the start of that table.
        ASSERT_EQ(c->WriteData(CFSTR("scanner16"), "short", 5), noErr);
    }
    auto c = camera();
    ASSERT_EQ(c->Open(), 0);
    tvrScannerPositions after;
    ASSERT_EQ(tvrGetScannerPositions(kGuid, &after), TVR_NOERR);
    // Bytes 5 to 12 come from scanner4, 14 to 31 from scanner9 and 117 to 188 from scanner36. All
    // other bytes, with those of the skipped scanner16 among them, must equal the record read at
    // the start.
    tvrScannerPositions expected = before;
    std::memset(expected.bytes + 5, 0xA0, 8);
    std::memset(expected.bytes + 14, 0xA1, 18);
    std::memset(expected.bytes + 117, 0xA3, 72);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(after.bytes[i], expected.bytes[i]) << "byte " << i;
}

TEST_F(Wrapper, OnlyTheOpenAndTheWhiteBalanceReadingFailOpen) {
    storeEverything();
    // An answer of 0 means that the function is made to fail and Open must still succeed. The
    // other two codes have to come back from Open unchanged.
    const struct {
        const char* function;
        long answer;
    } cases[] = {{"tvrOpenCamera", TVR_CAMERABUSY},          {"tvrGetCurrentWhiteBalance", TVR_FAILED},
                 {"tvrSetWhiteBalance", 0},                  {"tvrRestoreBlackRef", 0},
                 {"tvrSetWhiteTable", 0},                    {"tvrGetScannerPositions", 0},
                 {"tvrSetScannerPositions", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.function);
        // For a case with a code, the library's result is built from it with tvrErr, and Open must
        // return the plain code again. The remaining cases fail with TVR_FAILED.
        stelmar_fake::setResult(c.function, c.answer ? tvrErr(c.answer) : TVR_FAILED, 1);
        auto cam = camera();
        EXPECT_EQ(cam->Open(), c.answer);
        // Whether the camera is open at this point depends on the case, so the result of the close
        // is not checked.
        tvrCloseCamera(kGuid);
    }
}

TEST_F(Wrapper, SmallRules) {
    // Read before any white balance is stored, these are the camera's own factors, which
    // ResetWhiteBalance has to bring back.
    double r0 = 0, g0 = 0, b0 = 0;
    ASSERT_EQ(tvrOpenCamera(kGuid), TVR_NOERR);
    ASSERT_EQ(tvrGetCurrentWhiteBalance(kGuid, &r0, &g0, &b0), TVR_NOERR);
    ASSERT_EQ(tvrCloseCamera(kGuid), TVR_NOERR);
    storeEverything();
    auto c = camera();
    ASSERT_EQ(c->Open(), 0);
    // The factors found at open, not the stored ones, and nothing stored afterwards.
    c->ResetWhiteBalance();
    double r = 0, g = 0, b = 0;
    ASSERT_EQ(tvrGetCurrentWhiteBalance(kGuid, &r, &g, &b), TVR_NOERR);
    EXPECT_EQ(std::vector<double>({r, g, b}), std::vector<double>({r0, g0, b0}));
    // Had the camera started with 1.5 for red, the comparison above could not tell its own factors
    // from the stored ones.
    EXPECT_NE(r0, 1.5);
    EXPECT_FALSE(c->GetData_WhiteBalance(&r, &g, &b));

    // When the library takes the gain the answer is 1.0. When it refuses with TVR_NOTSUPPORTED,
    // the requested gain comes back, here 2.0.
    EXPECT_EQ(c->ApplyGain(2.0), 1.0);
    stelmar_fake::setResult("tvrSetGain", TVR_NOTSUPPORTED, 1);
    EXPECT_EQ(c->ApplyGain(2.0), 2.0);

    EXPECT_EQ(c->GetBlackAdjustment(), 0.0);
    c->SetBlackAdjustment_Fluorescence(0.3);
    c->ResetBlackAdjustment_Fluorescence();
    EXPECT_EQ(c->GetBlackAdjustment_Fluorescence(), 0.0);

    // Zero, negative numbers and the codes 6, 16 and 32 have no text, and the answer is null. A
    // caller has to check for that before using or releasing the string.
    for (long code : {0L, 6L, 16L, 32L, -1L})
        EXPECT_EQ(ErrorString_Camera(code), nullptr) << code;
    EXPECT_EQ(take(ErrorString_Camera(3)), "The camera is not connected.");
    EXPECT_EQ(take(ErrorString_Camera(31)), "The camera operation failed.");
    // The GUID is written in lower case hexadecimal with a 0x prefix. The serial may be null, as
    // it is here.
    CCamera odd(0xABCDEF12ull, CFSTR("OrvantaT100"), 0, 1, 0, 0, nullptr);
    EXPECT_EQ(take(odd.GetGUIDString()), "0xabcdef12");
}

TEST_F(Wrapper, CoolingIsAskedForOnlyOnTheScannerTypes) {
    // The subtype and the model name serve to build the camera. Which cameras ask the library
    // follows from the type alone: 2 and 3 do, 1 and 4 do not.
    const struct {
        int type, subtype;
        const char* model;
        bool supported;
    } cases[] = {{2, 1, "OrvantaT100", true}, {3, 1, "OrvantaT121", true}, {1, 2, "OrvantaT102", false},
                 {4, 1, "Orvanta Drell", false}};
    uint64_t guid = 0x500;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.model);
        stelmar_fake::addCamera(fakeCamera(++guid, k.type, k.subtype, k.model));
        auto c = camera(guid, k.model);
        ASSERT_EQ(c->Open(), 0);
        // Noted after Open, so that only the calls of the question itself are counted.
        const size_t from = callCount();
        EXPECT_EQ(c->IsCoolingSupported(), k.supported);
        // For types 1 and 4 the wrapper answers without a call to the library. For 2 and 3 it has
        // to ask exactly once.
        EXPECT_EQ(countOf(callsSince(from), "tvrActivatePeltier"), k.type == 2 || k.type == 3 ? 1 : 0);
    }
}

TEST_F(Wrapper, TypeFourConvertsExposureThroughTheImageWidth) {
    const uint64_t drell = 0x401, plain = 0x402;
    stelmar_fake::addCamera(fakeCamera(drell, 4, 1, "Orvanta Drell"));
    stelmar_fake::addCamera(fakeCamera(plain, 1, 2, "OrvantaT102"));
    auto d = camera(drell, "Orvanta Drell");
    auto p = camera(plain, "OrvantaT102");
    ASSERT_EQ(d->Open(), 0);
    ASSERT_EQ(p->Open(), 0);
    tvrAcquisParams block = params(TVR_MODE_FULL);
    // The width is fetched by the test itself, to work out the expected values. The log position
    // is noted after this call, so it is not counted as one of the wrapper's.
    tvrImageInfo info{};
    ASSERT_EQ(tvrGetAcquisitionInfo(drell, &block, &info), TVR_NOERR);
    size_t from = callCount();
    EXPECT_EQ(d->MSecToTicks(&block, 10), tvrMSecToTicks4Drell(drell, 10, TVR_MODE_FULL, 0, info.width));
    EXPECT_EQ(d->TicksToMSec(&block, 5000), tvrTicksToMSec4Drell(drell, 5000, TVR_MODE_FULL, 0, info.width));
    std::vector<std::string> names = callsSince(from);
    // The test's own calls for the expected values are in this log too, so only functions that it
    // does not call itself are counted. The two acquisition queries are one for each conversion,
    // so the width is not kept from the first to the second.
    EXPECT_EQ(countOf(names, "tvrMSecToTicks"), 0);
    EXPECT_EQ(countOf(names, "tvrGetAcquisitionInfo"), 2);
    from = callCount();
    EXPECT_EQ(p->MSecToTicks(&block, 10), tvrMSecToTicks(plain, 10, TVR_MODE_FULL, 0));
    names = callsSince(from);
    // Other types convert directly and never ask for the image layout. The count of tvrMSecToTicks
    // is not checked, because the line above calls it as well.
    EXPECT_EQ(countOf(names, "tvrMSecToTicks4Drell"), 0);
    EXPECT_EQ(countOf(names, "tvrGetAcquisitionInfo"), 0);
    // Without the image layout there is nothing to convert with.
    stelmar_fake::setResult("tvrGetAcquisitionInfo", TVR_PARAMERR, 1);
    EXPECT_EQ(d->MSecToTicks(&block, 10), 0u);
}

namespace {
// Atomic because the timer raises it on the main thread while the driver thread polls it.
std::atomic<int> gTimerFired{0};
void countTimer(EventLoopTimerRef, void*) {
    ++gTimerFired;
}
// Tells the caller which thread it ran on. MPRemoteCall returns only when this has finished, so
// the driver can go on without a further signal.
void* onMain(void* p) {
    *static_cast<std::thread::id*>(p) = std::this_thread::get_id();
    return nullptr;
}
}  // namespace

// While the measurement blocks in its task, the main thread serves remote calls and timers, and a posted
// camera notice waits in the queue.
TEST_F(Wrapper, OptimalExposureRunsInATaskWhileTheMainThreadServesOnlyCallsAndTimers) {
    auto c = camera();
    ASSERT_EQ(c->Open(), 0);
    // The measurement stays inside the double until the driver releases it. If it ran on the main
    // thread, the timer could not fire, the driver would not get to its release, and the test
    // would hang.
    stelmar_fake::block("tvrGetOptimalExposureTime");
    gTimerFired = 0;
    EventLoopTimerUPP proc = NewEventLoopTimerUPP(countTimer);
    EventLoopTimerRef timer = nullptr;
    // An interval of 0 makes the timer fire once, which is why the count is expected to be exactly
    // 1 at the end.
    ASSERT_EQ(InstallEventLoopTimer(GetMainEventLoop(), 0.01, 0, proc, nullptr, &timer), noErr);
    const std::thread::id mainThread = std::this_thread::get_id();
    std::thread::id remoteRanOn;
    std::atomic<bool> queued{false};
    std::thread driver([&] {
        // Waits until the task is really inside the measurement. A notice posted earlier would not
        // show what the main thread does while it waits.
        while (stelmar_fake::blocked("tvrGetOptimalExposureTime") == 0)
            std::this_thread::yield();
        EventRef notice = nullptr;
        CreateEvent(nullptr, 0x5A51414D, 0x52455354, 0, 0, &notice);
        PostEventToQueue(GetMainEventQueue(), notice, kEventPriorityStandard);
        // The queue keeps its own reference to a posted event, so the one from CreateEvent can be
        // dropped at once.
        ReleaseEvent(notice);
        MPRemoteCall(onMain, &remoteRanOn, kMPOwningProcessRemoteContext);
        // Once the remote call has returned and the timer has fired, the main thread has had
        // occasion to take the notice as well. A count of 1 after that shows it was left alone.
        while (gTimerFired == 0)
            std::this_thread::yield();
        queued = GetNumEventsInQueue(GetMainEventQueue()) == 1;
        // This has to come last, since GetOptimalExposureTime can return as soon as the task is
        // free.
        stelmar_fake::release("tvrGetOptimalExposureTime");
    });
    tvrAcquisParams block = params(TVR_MODE_FULL);
    const Rect region{0, 0, 10, 10};
    EXPECT_EQ(c->GetOptimalExposureTime(&block, &region, nullptr, nullptr), 0);
    // The join comes before the results are read: remoteRanOn is a plain variable, and the driver
    // thread must be finished with the locals it refers to.
    driver.join();
    EXPECT_EQ(remoteRanOn, mainThread);
    EXPECT_EQ(gTimerFired.load(), 1);
    EXPECT_TRUE(queued.load());
    EXPECT_EQ(GetNumEventsInQueue(GetMainEventQueue()), 1u);
    // The notice is still waiting and would otherwise reach the next test that runs the loop.
    FlushEventQueue(GetMainEventQueue());
    // The timer has to be removed before its callback is disposed of, as it refers to it.
    RemoveEventLoopTimer(timer);
    DisposeEventLoopTimerUPP(proc);
}

TEST_F(Wrapper, SettingsFileEntries) {
    CFMutableDictionaryRef dict =
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    {
        auto c = camera();
        c->SetData_WhiteBalance(1.25, 1.0, 1.75);
        c->Exposure.value = 42.0f;
        c->Save(dict);
    }
    // Save writes two entries at the top level. One is named after the model alone, the other
    // after model and serial, and the stored camera data sits inside the second under
    // "CameraData".
    EXPECT_NE(CkeckDict(dict, CFSTR("OrvantaT100")), nullptr);
    EXPECT_NE(CkeckDict(CkeckDict(dict, CFSTR("OrvantaT100_257")), CFSTR("CameraData")), nullptr);

    // Without the entries: two sheets with the system messages 3002 and 3003.
    auto c = camera();
    ASSERT_EQ(c->Open(), 0);
    CFDictionaryRef empty = CFDictionaryCreate(nullptr, nullptr, nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                               &kCFTypeDictionaryValueCallBacks);
    // The answers are lined up before Load because each sheet waits for one. A missing entry leads
    // to a message and does not stop Load from looking for the other.
    driver_.answerAlert(kAlertStdAlertOKButton);
    driver_.answerAlert(kAlertStdAlertOKButton);
    c->Load(empty);
    CFRelease(empty);
    ASSERT_EQ(driver_.alerts().size(), 2u);
    EXPECT_EQ(driver_.alerts()[0].message, take(ErrorString_System(3002)));
    EXPECT_EQ(driver_.alerts()[1].message, take(ErrorString_System(3003)));

    // With them: the values come back and the white balance is applied at once.
    c->Exposure.value = 1.0f;
    c->Load(dict);
    EXPECT_EQ(driver_.alerts().size(), 2u);
    EXPECT_EQ(c->Exposure.value, 42.0f);
    double r = 0, g = 0, b = 0;
    ASSERT_EQ(tvrGetCurrentWhiteBalance(kGuid, &r, &g, &b), TVR_NOERR);
    EXPECT_EQ(std::vector<double>({r, g, b}), std::vector<double>({1.25, 1.0, 1.75}));
    CFRelease(dict);
}

TEST_F(Wrapper, ASettingsFileSavesAndLoadsTheCurrentCameraThroughItsEntries) {
    CPrefs prefs;
    prefs.GetPrefsData().Default();
    // The scripted save goes into this folder, so it has to exist beforehand.
    std::filesystem::create_directories(root_ + "/docs");
    auto c = camera();
    c->Exposure.value = 33.0f;
    c->SetBlackAdjustment(0.125);
    // Each dialog answer is set before the call that opens the dialog, since the call does not
    // return until it is answered.
    driver_.saveAs(root_ + "/docs", "s.plist");
    CSettingsFile(CFSTR("OrvantaSettings")).SaveSettings(&prefs, c.get());
    // Both values are moved away from what was saved, otherwise a LoadSettings that restored
    // nothing would still pass.
    c->Exposure.value = 1.0f;
    c->ResetBlackAdjustment();
    driver_.chooseFile(root_ + "/docs/s.plist");
    EXPECT_TRUE(CSettingsFile(CFSTR("OrvantaSettings")).LoadSettings(&prefs, c.get()));
    EXPECT_TRUE(driver_.alerts().empty());
    EXPECT_EQ(c->Exposure.value, 33.0f);
    EXPECT_EQ(c->GetBlackAdjustment(), 0.125);
}
