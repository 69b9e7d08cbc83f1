/*
 * Runs a connected device against a simulated camera and checks the command path from end to end:
 * single commands that wait for their answer, batches answered through a callback, and messages
 * the camera sends unasked. A test usually plants a fault in the camera, issues the command, then
 * compares the result code with what reached the caller's buffer or the bus log. Callbacks arrive
 * on the device's own threads, so the fixture gathers their reports under one mutex and the tests
 * poll for them. Version and FPGA queries follow, including version queries to a camera in its
 * loader.
 */
#include "Rig.h"

namespace wintest {
namespace {

struct Commands : Rig {
    void SetUp() override {
        Rig::SetUp();
        cam = &addCamera(model, 11);
        dev = &device(*cam, model);
        // The fixture is the callback's user pointer, which lets the static onMessage reach its
        // members.
        ASSERT_TRUE(connect(*dev, false, onMessage, this));
    }
    static void onMessage(uint32_t status, void* user, uint8_t* message) {
        auto* self = static_cast<Commands*>(user);
        std::lock_guard lock(self->m);
        self->messageStatus = status;
        self->message.assign(message, message + VLK_MESSAGE_SIZE);
        self->messageThread = GetCurrentThreadId();
        ++self->messages;
    }
    // Keeps the request pointer and the calling thread's id, so a test can check afterwards which
    // request was answered and on which thread.
    static void onResponse(uint32_t status, void* user, Vexil_REQUEST* request) {
        auto* self = static_cast<Commands*>(user);
        std::lock_guard lock(self->m);
        self->responses.push_back({status, request, GetCurrentThreadId()});
    }
    size_t responseCount() {
        std::lock_guard lock(m);
        return responses.size();
    }
    // Polls about once a millisecond, up to 3000 times, in real time and not on the simulated
    // clock. The predicates lock m themselves, so a caller must not hold m here: the mutex is not
    // recursive.
    template <class F> bool waitUntil(F f) {
        for (int i = 0; i < 3000 && !f(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The last evaluation decides, so a condition that came true during the final sleep still
        // counts.
        return f();
    }
    static Vexil_REQUEST request(uint8_t code, uint8_t* answer, uint32_t timeout = 1000) {
        Vexil_REQUEST r{};
        r.command[0] = code;
        r.answer = answer;
        r.timeout = timeout;
        return r;
    }
    // Valid only while the range is announced, since the result is dereferenced unchecked.
    uint64_t responseA() { return *cam->announced(kHostGuid, VLK_RANGE_RESPONSE_A); }

    simbus::Camera1394Front* cam = nullptr;
    Device* dev = nullptr;
    std::mutex m;
    struct Response {
        uint32_t status;
        Vexil_REQUEST* request;
        DWORD thread;
    };
    std::vector<Response> responses;
    std::vector<uint8_t> message;
    // Starts at a value other than 0, so a check for status 0 cannot pass unless the callback has
    // run.
    uint32_t messageStatus = 99;
    DWORD messageThread = 0;
    int messages = 0;
};

struct ErrorCase {
    int error;
    int result;
};

TEST_F(Commands, EveryErrorByteMapsToItsResult) {
    // Several bytes share a result: 1 and 7 give 24, 16 and 17 give 7. Bytes 9, 15 and 255 give
    // 23, which is also the result of a wrong echo.
    const ErrorCase cases[] = {{1, 24}, {7, 24}, {2, 25}, {3, 5}, {4, 27}, {5, 28},  {6, 14},
                               {8, 3},  {16, 7}, {17, 7}, {9, 23}, {15, 23}, {255, 23}};
    uint8_t answer[128];
    Vexil_REQUEST ok = request(VLK_CMD_VERSION, answer);
    EXPECT_EQ(dev->OperateCommand(&ok), 0);
    EXPECT_EQ(answer[0], VLK_CMD_VERSION);
    for (const ErrorCase c : cases) {
        simbus::Fault f;
        f.kind = simbus::Fault::Kind::CommandError;
        f.match = VLK_CMD_VERSION;
        f.value = c.error;
        cam->addFault(f);
        // Refilled in each round, so an error byte found in the answer was copied by this command
        // and is not left from the one before.
        std::memset(answer, 0xEE, sizeof answer);
        Vexil_REQUEST r = request(VLK_CMD_VERSION, answer);
        EXPECT_EQ(dev->OperateCommand(&r), c.result) << "error byte " << c.error;
        EXPECT_EQ(answer[1], c.error); // the answer is copied
    }
}

TEST_F(Commands, EchoHeaderLengthAndTimeOutCases) {
    uint8_t answer[128];
    // A wrong echo: 23, the answer copied.
    simbus::Fault echo;
    echo.kind = simbus::Fault::Kind::CommandWrongEcho;
    echo.match = VLK_CMD_VERSION;
    echo.value = 0x42;
    cam->addFault(echo);
    std::memset(answer, 0xEE, sizeof answer);
    Vexil_REQUEST r = request(VLK_CMD_VERSION, answer);
    EXPECT_EQ(dev->OperateCommand(&r), 23);
    EXPECT_EQ(answer[0], 0x42);

    // An answer whose header is not (flags, type 0): 23, nothing copied.
    simbus::Fault silent;
    silent.kind = simbus::Fault::Kind::CommandNoAnswer;
    silent.match = VLK_CMD_VERSION;
    // With the camera's own answer suppressed, the forged record is the one that decides the
    // result.
    cam->addFault(silent);
    std::vector<uint8_t> forged(132, 0);
    forged[1] = 2; // a batch answer's type
    forged[4] = VLK_CMD_VERSION;
    std::thread t = answerLater(*cam, C1394_ADDR_START_COMMAND, responseA(), forged);
    std::memset(answer, 0xEE, sizeof answer);
    r = request(VLK_CMD_VERSION, answer, 5000);
    EXPECT_EQ(dev->OperateCommand(&r), 23);
    t.join();
    EXPECT_EQ(answer[0], 0xEE);
    cam->waitIdle(); // the camera has taken the silent command's faults before the next are added

    // A write of the wrong length into the range: dropped, 23, nothing copied.
    simbus::Fault shortAnswer;
    shortAnswer.kind = simbus::Fault::Kind::ResponseLength;
    shortAnswer.match = VLK_CMD_VERSION;
    // 128 bytes are four short of the 132-byte record, which is a 4-byte header followed by the
    // 128 bytes the caller gets.
    shortAnswer.value = 128;
    cam->addFault(shortAnswer);
    // The buffer is not refilled here: it still holds 0xEE from the forged case, which copied
    // nothing.
    r = request(VLK_CMD_VERSION, answer);
    EXPECT_EQ(dev->OperateCommand(&r), 23);
    EXPECT_EQ(answer[0], 0xEE);

    // No answer: 6 at the request's time-out.
    cam->addFault(silent);
    r = request(VLK_CMD_VERSION, answer, 300);
    const uint64_t t0 = simbus::SimClock::process().nowMs();
    EXPECT_EQ(dev->OperateCommand(&r), 6);
    EXPECT_GE(simbus::SimClock::process().nowMs() - t0, 300u);

    // A time-out of 0xFFFFFFFF is refused with 5, the same result as a null request.
    r = request(VLK_CMD_VERSION, answer, 0xFFFFFFFFu);
    EXPECT_EQ(dev->OperateCommand(&r), 5);
    EXPECT_EQ(dev->OperateCommand(nullptr), 5);

    // A command write that is not acknowledged: 6.
    simbus::Fault lost;
    lost.kind = simbus::Fault::Kind::CommandTransportTimeout;
    lost.match = VLK_CMD_VERSION;
    cam->addFault(lost);
    r = request(VLK_CMD_VERSION, answer);
    EXPECT_EQ(dev->OperateCommand(&r), 6);
}

TEST_F(Commands, WithoutAnswerBufferATypeThreeBlockGoesOutAndReturnsAtOnce) {
    // Connecting has already written to the camera, so the log is emptied to leave just this
    // command's writes.
    bus->log().clear();
    Vexil_REQUEST r = request(VLK_CMD_TEXT, nullptr);
    r.flags = 0x5A;
    EXPECT_EQ(dev->OperateCommand(&r), 0);
    const auto w = hostWrites(*bus, C1394_ADDR_START_COMMAND);
    ASSERT_EQ(w.size(), 1u);
    ASSERT_EQ(w[0].bytes.size(), 36u);
    // Record bytes 0..3 travel as the first big-endian quadlet: flags, type, id.
    EXPECT_EQ(be32(w[0].bytes), 0x00000300u | 0x5Au);
    // Quadlets travel with their bytes reversed, so record byte 4, the command code, arrives as
    // wire byte 7, the last of the second quadlet.
    EXPECT_EQ(w[0].bytes[7], VLK_CMD_TEXT);
}

TEST_F(Commands, ABatchOfThreeGoesOutAsDataIdThreeSetOneAndAnswersOnTheCommandThread) {
    uint8_t answers[3][128] = {};
    // The command thread works on these requests and their answer buffers after SendCommands has
    // returned, so both have to live until the third callback.
    Vexil_REQUEST r[3] = {request(VLK_CMD_VERSION, answers[0]), request(VLK_CMD_FPGA_STATUS, answers[1]),
                          request(VLK_CMD_VERSION, answers[2])};
    Vexil_REQUEST* list[3] = {&r[0], &r[1], &r[2]};
    bus->log().clear();
    EXPECT_EQ(dev->SendCommands(3, list, onResponse, this), 0);
    ASSERT_TRUE(waitUntil([&] { return responseCount() == 3; }));
    const auto req = hostWrites(*bus, C1394_ADDR_START_DATA_REQUEST);
    ASSERT_EQ(req.size(), 1u);
    // Record byte 0 the set number, byte 1 the data id: wire bytes 3 and 2 of the first quadlet.
    EXPECT_EQ(req[0].bytes[3], 1);
    EXPECT_EQ(req[0].bytes[2], VLK_DATA_ID_BATCH);
    // Each entry is gone once its answer has been handed on, so nothing is left waiting after
    // three callbacks.
    EXPECT_EQ(dev->m_xRecvCmdResp.PendingCount(), 0u);
    const DWORD commandThread = dev->m_xRecvCmdResp.ThreadId();
    std::lock_guard lock(m);
    for (const auto& resp : responses) {
        EXPECT_EQ(resp.status, 0u);
        EXPECT_EQ(resp.thread, commandThread);
        EXPECT_EQ(resp.request->answer[0], resp.request->command[0]);
    }
    // An empty batch is refused with 4, although the list pointer itself is valid.
    Vexil_REQUEST* none = nullptr;
    EXPECT_EQ(dev->SendCommands(0, &none, onResponse, this), 4);
}

TEST_F(Commands, ABatchWaitsCountTimesOneSecondForItsReadyMessage) {
    simbus::Fault never;
    never.kind = simbus::Fault::Kind::DataNeverReady;
    never.match = VLK_DATA_ID_BATCH;
    cam->addFault(never);
    Vexil_REQUEST r[3] = {request(VLK_CMD_TEXT, nullptr), request(VLK_CMD_TEXT, nullptr), request(VLK_CMD_TEXT, nullptr)};
    Vexil_REQUEST* list[3] = {&r[0], &r[1], &r[2]};
    const uint64_t t0 = simbus::SimClock::process().nowMs();
    EXPECT_EQ(dev->SendCommands(3, list, onResponse, this), 6);
    const uint64_t waited = simbus::SimClock::process().nowMs() - t0;
    EXPECT_GE(waited, 3000u);
    // Three commands allow 3 x 1000 = 3000 ms. The upper bound stays under 4000, so a wait one
    // second too long would fail as well.
    EXPECT_LT(waited, 3900u);
}

TEST_F(Commands, NoCallbackOfAPendingBatchRunsAfterADisconnect) {
    simbus::Fault silent;
    silent.kind = simbus::Fault::Kind::CommandNoAnswer;
    silent.match = VLK_CMD_VERSION;
    cam->addFault(silent);
    uint8_t answer[128] = {};
    Vexil_REQUEST r = request(VLK_CMD_VERSION, answer);
    Vexil_REQUEST* list[1] = {&r};
    // Read before the disconnect, because the announcement is withdrawn there and the address
    // could no longer be asked for.
    const uint64_t b = *cam->announced(kHostGuid, VLK_RANGE_RESPONSE_B);
    EXPECT_EQ(dev->SendCommands(1, list, onResponse, this), 0);
    // SendCommands returned 0 although no answer will come: it reports that the batch went out,
    // and the entry waits for its answer.
    EXPECT_EQ(dev->m_xRecvCmdResp.PendingCount(), 1u);
    dev->OnDisconnect();
    EXPECT_EQ(dev->m_xRecvCmdResp.PendingCount(), 0u);
    // The late answer finds no range.
    std::vector<uint8_t> late(132, 0);
    late[1] = 2;
    late[4] = VLK_CMD_VERSION;
    const auto w = simbus::wire::swapQuadlets(late);
    EXPECT_EQ(bus->cameraWrite(cam->node(), kHostGuid, b, w.data(), w.size()), simbus::Outcome::AddressError);
    // Gives a callback that should not run the time to show itself before the count is checked.
    simbus::SimClock::process().sleepMs(200);
    EXPECT_EQ(responseCount(), 0u);
}

TEST_F(Commands, ABatchAnswerThatDoesNotMatchIsDroppedAndItsEntryStays) {
    simbus::Fault wrongEcho;
    wrongEcho.kind = simbus::Fault::Kind::CommandWrongEcho;
    wrongEcho.match = VLK_CMD_VERSION;
    wrongEcho.value = 0x77;
    cam->addFault(wrongEcho);
    uint8_t answer[128] = {};
    Vexil_REQUEST r = request(VLK_CMD_VERSION, answer);
    Vexil_REQUEST* list[1] = {&r};
    EXPECT_EQ(dev->SendCommands(1, list, onResponse, this), 0);
    simbus::SimClock::process().sleepMs(200);
    EXPECT_EQ(responseCount(), 0u);
    // The mismatched answer does not use up the entry: it neither completes the request nor
    // reports an error to the callback.
    EXPECT_EQ(dev->m_xRecvCmdResp.PendingCount(), 1u);
}

TEST_F(Commands, ACameraMessageReachesTheDeviceCallbackOnTheMessageThread) {
    std::array<uint8_t, 128> msg{};
    // The 128 values all differ, so a quadlet left in wire order would show: the first is 1, 4, 7,
    // 10 and would read 10, 7, 4, 1.
    for (size_t i = 0; i < msg.size(); ++i)
        msg[i] = uint8_t(i * 3 + 1);
    cam->sendMessage(msg);
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard lock(m);
        return messages == 1;
    }));
    std::lock_guard lock(m);
    EXPECT_EQ(messageStatus, 0u);
    EXPECT_EQ(message, std::vector<uint8_t>(msg.begin(), msg.end())); // converted back from the wire
    EXPECT_EQ(messageThread, dev->m_xReceiveMsg.ThreadId());
}

TEST_F(Commands, CameraWritesOfTheWrongLengthIntoReceptionRangesAreDropped) {
    win32::DebugCapture capture;
    // Switches the traces on, since the dropped writes are recognised by their trace lines.
    dev->InternConfig(intptr_t(0xFF000000u), 3);
    const uint64_t msgRange = *cam->announced(kHostGuid, VLK_RANGE_MESSAGE);
    const uint64_t b = *cam->announced(kHostGuid, VLK_RANGE_RESPONSE_B);
    // 64 bytes are half a message, and written at offset 68 they end exactly at 68 + 64 = 132, the
    // end of an answer.
    std::vector<uint8_t> shortWrite(64, 0x11);
    EXPECT_EQ(bus->cameraWrite(cam->node(), kHostGuid, msgRange, shortWrite.data(), shortWrite.size()),
              simbus::Outcome::Ok);
    // "response b" is notified at its last byte: a write that ends there but is not the whole answer.
    EXPECT_EQ(bus->cameraWrite(cam->node(), kHostGuid, b + 68, shortWrite.data(), shortWrite.size()),
              simbus::Outcome::Ok);
    std::array<uint8_t, 128> msg{};
    msg[0] = 0x42;
    cam->sendMessage(msg); // a whole message still arrives after the short one
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard lock(m);
        return messages == 1;
    }));
    // Polled for, because the message's arrival says nothing about how far the other range's
    // handling has come.
    EXPECT_TRUE(waitUntil([&] { return capture.contains("ReceiveCmdResponse: write of 64 bytes at 68 dropped"); }));
    EXPECT_TRUE(capture.contains("ReceiveMsg: write of 64 bytes at 0 dropped"));
    dev->InternConfig(0, 3);
    std::lock_guard lock(m);
    EXPECT_EQ(message[0], 0x42);
    EXPECT_EQ(responses.size(), 0u);
}

TEST_F(Commands, VersionComesFromCommandOneWithTheTwoDigitYear) {
    Vexil_CAMERA_VERSION v{};
    ASSERT_EQ(dev->GetCameraVersion(&v), 0);
    const auto& want = cam->settings().appVersion;
    EXPECT_EQ(v.major, want.major);
    EXPECT_EQ(v.minor, want.minor);
    EXPECT_EQ(v.year, want.year);
    EXPECT_EQ(v.month, want.month);
    EXPECT_EQ(v.day, want.day);
    EXPECT_STREQ(v.text, want.text.c_str());
    EXPECT_EQ(dev->GetCameraVersion(nullptr), 5);
}

TEST_F(Commands, FpgaStatusAndLoadCapabilities) {
    // Neither start value is a result the camera is expected to give, so a value left unwritten
    // would be noticed.
    int status = -1, caps = -1;
    cam->withCore([](simbus::CameraCore& c) { c.setFpgaStatus(1); });
    ASSERT_EQ(dev->GetFPGAStatus(&status), 0);
    EXPECT_EQ(status, 1);
    const uint64_t t0 = simbus::SimClock::process().nowMs();
    ASSERT_EQ(dev->GetFPGALoadCapabilities(&caps), 0);
    // The load query includes a pause of at least 200 ms, which the failing case further down has
    // to keep too.
    EXPECT_GE(simbus::SimClock::process().nowMs() - t0, 200u);
    EXPECT_EQ(caps, cam->settings().loadCapabilities);
    EXPECT_EQ(dev->GetFPGAStatus(nullptr), 5);
    EXPECT_EQ(dev->GetFPGALoadCapabilities(nullptr), 5);

    // Byte 27 not 0xFF: 3 after the pause.
    simbus::Fault silent;
    silent.kind = simbus::Fault::Kind::CommandNoAnswer;
    silent.match = VLK_CMD_FPGA_STATUS;
    cam->addFault(silent);
    std::vector<uint8_t> rec(132, 0);
    rec[4] = VLK_CMD_FPGA_STATUS;
    // The caller's answer begins at record byte 4, so its byte 27 is record byte 31. The header
    // stays zero: flags 0, type 0.
    rec[4 + 27] = 0x00;
    std::thread t = answerLater(*cam, C1394_ADDR_START_COMMAND, responseA(), rec);
    const uint64_t t1 = simbus::SimClock::process().nowMs();
    EXPECT_EQ(dev->GetFPGALoadCapabilities(&caps), 3);
    t.join();
    EXPECT_GE(simbus::SimClock::process().nowMs() - t1, 200u);
}

using Loader = Rig;

// Uses the bare rig, without the Commands set-up, because the camera must start in its loader and
// be connected with the loader argument true.
TEST_F(Loader, VersionOfACameraInItsLoaderComesFromCommand225) {
    auto& cam = addCamera(model, 12, simbus::Personality::Bootloader);
    Device& d = device(cam, model);
    ASSERT_TRUE(connect(d, true));
    EXPECT_FALSE(d.m_xRecvCmdResp.IsThreadRunning()); // a loader connection has only "response a"
    Vexil_CAMERA_VERSION v{};
    ASSERT_EQ(d.GetCameraVersion(&v), 0);
    const auto& want = cam.settings().loaderVersion;
    EXPECT_EQ(v.major, want.major);
    EXPECT_EQ(v.minor, want.month); // byte 9 stands in for byte 5
    EXPECT_EQ(v.month, want.month);
    EXPECT_EQ(v.day, want.day);
    EXPECT_EQ(v.year, want.year);
    EXPECT_STREQ(v.text, want.text.c_str());
    EXPECT_EQ(bus->log().count("command", VLK_CMD_LOADER_VERSION), 1u);
}

TEST_F(Loader, ALoaderTextWithout1394LeavesTheVersionInvalid) {
    auto& cam = addCamera(model, 13, simbus::Personality::Bootloader);
    simbus::Fault f;
    f.kind = simbus::Fault::Kind::LoaderTextWithout1394;
    cam.addFault(f);
    Device& d = device(cam, model);
    // The odd text does not stop the connection; it shows only when the version is asked for, as
    // result 8.
    ASSERT_TRUE(connect(d, true));
    Vexil_CAMERA_VERSION v{};
    EXPECT_EQ(d.GetCameraVersion(&v), 8);
}

} // namespace
} // namespace wintest
