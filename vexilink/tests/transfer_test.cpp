// Data transfers, FPGA loading, command batches and the callback queue, over the simulated bus.
#include "core_fixture.h"
#include "vexilink/vexilink_callback_thread.h"

#include <cstring>
#include <mutex>
#include <numeric>
#include <set>

using namespace vlktest;
using K = simbus::Fault::Kind;

namespace {

// Builds a fault for addFault. match selects the data id or command code it applies to; value
// carries the success code for DataReadyCode and stays 0 for the other kinds used here.
simbus::Fault rule(K kind, int64_t match, int64_t value = 0) {
    simbus::Fault f;
    f.kind = kind;
    f.match = match;
    f.value = value;
    return f;
}

// The i >> 8 term makes bytes 256 apart differ, which 7 * i alone would not do modulo 256: with
// seed 0, byte 0 is 0 and byte 256 is 1. A chunk that lands 256 bytes off therefore shows up.
std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<uint8_t>(seed + 7 * i + (i >> 8));
    return v;
}

// Each test starts with guid_ connected, so five ranges of that camera are already live before a
// transfer registers its own. guid2_ stays unconnected and serves the refusal cases.
class TransferTest : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        connect(guid_);
    }
    // Copies what the camera holds for this data id and set inside withCore, so the result does
    // not depend on the core afterwards.
    std::vector<uint8_t> block(int id, int set) {
        return cam_->withCore([&](simbus::CameraCore& c) { return c.blocks()[{id, set}]; });
    }
    const uint8_t user_[8] = {};
};

TEST_F(TransferTest, WriteAndReadBack) {
    // Lengths below, between and on quadlet bounds: 5 bytes travel as 8 and 4099 as 4100, so both
    // the padding and its removal are exercised.
    for (uint32_t length : {1u, 5u, 8u, 4099u}) {
        SCOPED_TRACE(length);
        const std::vector<uint8_t> data = pattern(length, static_cast<uint8_t>(length));
        ASSERT_EQ(Vexil_WriteDataToCamera(guid_, length, data.data(), 41, 2, user_, 1000), 0);
        EXPECT_EQ(block(41, 2), data);
        // Eight spare 0xEE bytes follow the data, so a read that also copied the padding would be
        // seen.
        std::vector<uint8_t> back(length + 8, 0xEE);
        ASSERT_EQ(Vexil_ReadDataFromCamera(guid_, length, back.data(), 41, 2, user_, 1000), 0);
        EXPECT_TRUE(std::equal(data.begin(), data.end(), back.begin()));
        EXPECT_TRUE(std::all_of(back.begin() + length, back.end(), [](uint8_t b) { return b == 0xEE; }));
    }
    EXPECT_EQ(liveRanges(), 5); // only the camera's own
    EXPECT_EQ(pendingIn(vlk_data()->dataTransfers), 0);
}

TEST_F(TransferTest, FiveByteReadOffersSixteenBytesAndWritesFive) {
    // The block holds nine bytes but five are requested, so the values 6 to 9 must not reach the
    // buffer.
    cam_->withCore([](simbus::CameraCore& c) { c.blocks()[{40, 0}] = {1, 2, 3, 4, 5, 6, 7, 8, 9}; });
    uint8_t buffer[8];
    std::memset(buffer, 0xEE, sizeof buffer);
    ASSERT_EQ(Vexil_ReadDataFromCamera(guid_, 5, buffer, 40, 0, user_, 1000), 0);
    const uint8_t expected[8] = {1, 2, 3, 4, 5, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(std::memcmp(buffer, expected, 8), 0);
    const auto ranges = registeredRanges();
    ASSERT_FALSE(ranges.empty());
    EXPECT_EQ(ranges.back().tag, ARM_TAG_READ_DATA_READY);
    // Eight bytes of ready area plus the 5 data bytes padded to 8.
    EXPECT_EQ(ranges.back().size, 16u);
    // The request: length 5, data at the range + 8, ready at its start.
    const auto requests = hostWrites(C1394_ADDR_START_DATA_REQUEST);
    ASSERT_FALSE(requests.empty());
    const auto& r = requests.back();
    // Both addresses are stored least significant byte first, the data address at offset 8 and the
    // ready address at offset 16, so the loop shifts in byte 7 first.
    uint64_t dataAddress = 0, readyAddress = 0;
    for (int i = 7; i >= 0; --i) {
        dataAddress = (dataAddress << 8) | r[8 + i];
        readyAddress = (readyAddress << 8) | r[16 + i];
    }
    EXPECT_EQ(r[4] | (r[5] << 8) | (r[6] << 16) | (r[7] << 24), 5);
    EXPECT_EQ(r[2] | (r[3] << 8), VLK_DATA_MAGIC_FROM_CAMERA);
    EXPECT_EQ(readyAddress, ranges.back().address);
    EXPECT_EQ(dataAddress, ranges.back().address + 8);
}

TEST_F(TransferTest, ReadDataOutsideTheBufferIsDropped) {
    // Writes into the ready area past its start, and off the quadlet grid, would land outside the caller's
    // buffer: the camera's own chunks of 4 bytes still arrive whole.
    cam_->withCore([](simbus::CameraCore& c) {
        c.blocks()[{40, 0}] = pattern(12, 3);
        // The twelve bytes now arrive as three separate writes, each of which must land at its own
        // offset in the buffer.
        c.settings().writeChunk = 4;
    });
    std::vector<uint8_t> buffer(12, 0);
    ASSERT_EQ(Vexil_ReadDataFromCamera(guid_, 12, buffer.data(), 40, 0, user_, 1000), 0);
    EXPECT_EQ(buffer, pattern(12, 3));
    // The finished read only lends its address here; the record that the handler will find under
    // it is made by hand below.
    const auto range = registeredRanges().back();
    vexilink_data_t* d = vlk_data();
    // A transfer in the list whose range a stray write hits at offset 4 and 9.
    vlk_transfer_pending_t rec;
    // The record's buffer is bytes 8 to 11 of this array; the 0x55 bytes on both sides reveal a
    // write before or after it.
    uint8_t guard[24];
    std::memset(guard, 0x55, sizeof guard);
    rec.guid = guid_;
    rec.length = 4;
    rec.paddedLength = 4;
    rec.buffer = guard + 8;
    rec.dataRange = reinterpret_cast<vlk_range_t*>(&rec); // only tested for presence
    rec.dataRangeAddress = range.address;
    // The record lives on the stack, so it has to be unlinked before the test returns, or the list
    // would point at dead memory.
    vlk_pending_append(d->dataTransfers, &rec);
    {
        vlk_main_loop_guard handOver(d);
        _VLKNode* camera = vlk_get_connected_camera(guid_, true);
        const uint8_t bytes[8] = {9, 9, 9, 9, 9, 9, 9, 9};
        // Offset 4 is inside the 8-byte ready area. Taken as data it would start 4 bytes before
        // the buffer, at guard + 4.
        vlk_handle_arm_read_data(camera, range.address + 4, 8, bytes);
        // Offset 9 is data byte 1, which is not a multiple of 4, so the write is dropped whole.
        vlk_handle_arm_read_data(camera, range.address + 9, 4, bytes);
        vlk_handle_arm_read_data(camera, range.address + 8, 8, bytes); // clipped to the 4-byte buffer
    }
    vlk_pending_unlink(d->dataTransfers, &rec);
    for (int i = 0; i < 24; ++i)
        EXPECT_EQ(guard[i], (i >= 8 && i < 12) ? 9 : 0x55) << i;
}

// 0x300 is success. The codes tried from 0xE80 to 0xEFF come back as their own number, 0xE85 as
// 3717. The lower 0xE codes map to small results, some sharing one, such as 0xE01 and 0xE02 with
// 14. 0x301, 0xE13 and 0xF00 give 1.
TEST_F(TransferTest, SuccessCodes) {
    const struct {
        uint16_t code;
        Vexil_RES result;
    } table[] = {{0x300, 0},  {0xE85, 3717}, {0xE80, 3712}, {0xEFF, 3839}, {0xE01, 14}, {0xE02, 14},
                 {0xE03, 15}, {0xE04, 15},   {0xE21, 15},   {0xE10, 20},   {0xE11, 22}, {0xE12, 21},
                 {0xE14, 5},  {0x301, 1},    {0xE13, 1},    {0xF00, 1}};
    const std::vector<uint8_t> data = pattern(10, 1);
    for (const auto& t : table) {
        SCOPED_TRACE(t.code);
        cam_->addFault(rule(K::DataReadyCode, 41, t.code));
        EXPECT_EQ(Vexil_WriteDataToCamera(guid_, 10, data.data(), 41, 0, user_, 1000), t.result);
        // The fault is added again for the read, so both directions are checked with the same
        // code.
        cam_->addFault(rule(K::DataReadyCode, 41, t.code));
        std::vector<uint8_t> back(10);
        EXPECT_EQ(Vexil_ReadDataFromCamera(guid_, 10, back.data(), 41, 0, user_, 1000), t.result);
    }
    // A ready message for another set or data id ends the transfer as failed instead of letting it
    // run into its 1000 ms time-out.
    cam_->addFault(rule(K::DataWrongSet, 41));
    EXPECT_EQ(Vexil_WriteDataToCamera(guid_, 10, data.data(), 41, 0, user_, 1000), Vexil_RES_FAILED);
    cam_->addFault(rule(K::DataWrongId, 41));
    std::vector<uint8_t> back(10);
    EXPECT_EQ(Vexil_ReadDataFromCamera(guid_, 10, back.data(), 41, 0, user_, 1000), Vexil_RES_FAILED);
}

TEST_F(TransferTest, FailuresAndArguments) {
    uint8_t buffer[16] = {};
    EXPECT_EQ(Vexil_ReadDataFromCamera(guid_, 16, nullptr, 40, 0, user_, 100), Vexil_RES_INVALID_PARAMETER);
    EXPECT_EQ(Vexil_WriteDataToCamera(guid_, 0, buffer, 40, 0, user_, 100), Vexil_RES_INVALID_PARAMETER);
    EXPECT_EQ(Vexil_ReadDataFromCamera(guid2_, 16, buffer, 40, 0, user_, 100), Vexil_RES_NOT_CONNECTED);
    // The request is written but no ready message follows, so the call ends when its 30 ms have
    // passed.
    cam_->addFault(rule(K::DataNeverReady, 41));
    EXPECT_EQ(Vexil_WriteDataToCamera(guid_, 16, buffer, 41, 0, user_, 30), Vexil_RES_TIMEOUT);
    // Here the write of the request itself fails, which ends the call as failed and not as a
    // time-out.
    simbus::AsyncFault lost;
    lost.direction = simbus::AsyncFault::Write;
    lost.address = C1394_ADDR_START_DATA_REQUEST;
    bus_->addAsyncFault(lost);
    EXPECT_EQ(Vexil_WriteDataToCamera(guid_, 16, buffer, 41, 0, user_, 1000), Vexil_RES_FAILED);
    // Refused, timed-out and failed transfers alike leave no range behind; the five are the
    // camera's own.
    EXPECT_EQ(liveRanges(), 5);
}

// A disconnect must wake a caller that is blocked in a transfer. The 60 s time-out is long enough
// that the deadline cannot be what ended the wait.
TEST_F(TransferTest, DisconnectEndsAWaitingTransfer) {
    cam_->addFault(rule(K::DataNeverReady, 41));
    std::atomic<Vexil_RES> result{99};
    std::thread waiter([&] {
        uint8_t buffer[16] = {};
        result = Vexil_ReadDataFromCamera(guid_, 16, buffer, 41, 0, user_, 60000);
    });
    // A disconnect before the transfer is listed would meet an unconnected camera instead of a
    // waiting transfer.
    ASSERT_TRUE(eventually([&] { return pendingIn(vlk_data()->dataTransfers) == 1; }));
    EXPECT_EQ(Vexil_DisconnectCamera(guid_), 0);
    waiter.join();
    EXPECT_EQ(result.load(), Vexil_RES_DISCONNECTED);
    // Both the transfer's range and the camera's five are gone.
    EXPECT_EQ(liveRanges(), 0);
}

// ---- FPGA ----

struct LargeCommand {
    uint8_t code, sub;
    uint32_t length;
};

// FPGA data goes out as commands first: a prepare with the total length, large commands with the
// data, then a finish. When these succeed, no data request is sent.
TEST_F(TransferTest, FpgaByCommands) {
    const std::vector<uint8_t> bits = pattern(5000, 9);
    // Drops the writes logged so far, so the counts below cover this load alone.
    bus_->log().clear();
    ASSERT_EQ(Vexil_WriteDataToCamera(guid_, 5000, bits.data(), VLK_DATA_ID_FPGA, 0, user_, 1000), 0);
    const auto commands = hostWrites(C1394_ADDR_START_COMMAND);
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0][4], VLK_CMD_FPGA_LOAD);
    EXPECT_EQ(commands[0][5], VLK_FPGA_LOAD_PREPARE);
    // Bytes 6 to 9 hold the total length, least significant byte first.
    EXPECT_EQ(commands[0][6] | (commands[0][7] << 8) | (commands[0][8] << 16) | (commands[0][9] << 24), 5000);
    EXPECT_EQ(commands[1][5], VLK_FPGA_LOAD_FINISH);
    std::vector<uint32_t> chunks;
    for (const auto& large : hostWrites(C1394_ADDR_START_LARGE_CMD)) {
        // A large command has its full fixed size even when partly filled; bytes 6 and 7 tell how
        // much of it is data.
        ASSERT_EQ(large.size(), VLK_LARGE_COMMAND_SIZE);
        EXPECT_EQ(large[4], VLK_CMD_FPGA_LOAD);
        EXPECT_EQ(large[5], VLK_FPGA_LOAD_DATA);
        chunks.push_back(large[6] | (large[7] << 8));
    }
    // 5000 = 2040 + 2040 + 920, so only the last chunk is short.
    EXPECT_EQ(chunks, (std::vector<uint32_t>{2040, 2040, 920}));
    EXPECT_TRUE(hostWrites(C1394_ADDR_START_DATA_REQUEST).empty());
    int32_t status = 0;
    ASSERT_EQ(Vexil_GetFPGAStatus(guid_, &status), 0);
    EXPECT_EQ(status, 2);
}

// When the command path fails, at the prepare or at a data chunk, the same call goes on with one
// data request and still returns 0, so the caller sees no difference.
TEST_F(TransferTest, FpgaFallsBackToADataTransfer) {
    const std::vector<uint8_t> bits = pattern(3000, 4);
    // A camera that refuses command 112: prepare fails, no data, finish still sent and refused.
    cam_->withCore([](simbus::CameraCore& c) { c.settings().supportsCommandFpgaLoad = false; });
    bus_->log().clear();
    ASSERT_EQ(Vexil_WriteDataToCamera(guid_, 3000, bits.data(), VLK_DATA_ID_FPGA, 0, user_, 1000), 0);
    EXPECT_EQ(hostWrites(C1394_ADDR_START_COMMAND).size(), 2u);
    EXPECT_TRUE(hostWrites(C1394_ADDR_START_LARGE_CMD).empty());
    EXPECT_EQ(hostWrites(C1394_ADDR_START_DATA_REQUEST).size(), 1u);

    // A data chunk that failed, followed by a finish that the camera accepts, is no load either.
    cam_->withCore([](simbus::CameraCore& c) { c.settings().supportsCommandFpgaLoad = true; });
    // 3000 bytes make chunks of 2040 and 960. The camera receives both, but the host takes the
    // second as failed.
    failWriteAfterDelivery(C1394_ADDR_START_LARGE_CMD, 1); // the last of two chunks
    bus_->log().clear();
    ASSERT_EQ(Vexil_WriteDataToCamera(guid_, 3000, bits.data(), VLK_DATA_ID_FPGA, 0, user_, 1000), 0);
    EXPECT_EQ(hostWrites(C1394_ADDR_START_LARGE_CMD).size(), 2u);
    EXPECT_EQ(bus_->log().count("fpga", 2), 2u); // the finish was accepted, and so was the data load
    EXPECT_EQ(hostWrites(C1394_ADDR_START_DATA_REQUEST).size(), 1u);
}

// ---- Batches ----

struct Responses {
    // Guards seen and threads, which the callback thread fills while the test polls count().
    std::mutex lock;
    std::vector<std::pair<uint32_t, Vexil_REQUEST*>> seen;
    std::set<std::thread::id> threads;
    // Takes the Responses object as user, so that object must outlive every callback still due.
    static void callback(uint32_t status, void* user, Vexil_REQUEST* request) {
        auto* self = static_cast<Responses*>(user);
        std::lock_guard<std::mutex> guard(self->lock);
        self->seen.push_back({status, request});
        self->threads.insert(std::this_thread::get_id());
    }
    size_t count() {
        std::lock_guard<std::mutex> guard(lock);
        return seen.size();
    }
};

TEST_F(TransferTest, BatchAnswersArriveOnTheCallbackThread) {
    Command a(VLK_CMD_VERSION), b(VLK_CMD_DATA_ID_INFO), c(VLK_CMD_FPGA_STATUS);
    // Without an answer buffer the command is sent but gets no callback, hence two responses for
    // three commands.
    b.request.answer = nullptr;
    b.request.command[2] = 85;
    Vexil_REQUEST* requests[3] = {&a.request, &b.request, &c.request};
    Responses responses;
    bus_->log().clear();
    ASSERT_EQ(Vexil_SendCommands(guid_, 3, requests, Responses::callback, &responses), 0);
    ASSERT_TRUE(eventually([&] { return responses.count() == 2; }));
    // Held for the rest of the test, because the checks below read seen and threads directly.
    std::lock_guard<std::mutex> guard(responses.lock);
    EXPECT_EQ(responses.seen[0], std::make_pair(0u, &a.request));
    EXPECT_EQ(responses.seen[1], std::make_pair(0u, &c.request));
    EXPECT_EQ(a.answer[0], VLK_CMD_VERSION);
    EXPECT_EQ(c.answer[0], VLK_CMD_FPGA_STATUS);
    ASSERT_EQ(responses.threads.size(), 1u);
    EXPECT_NE(*responses.threads.begin(), std::this_thread::get_id());
    // One data request with data id 3 and set 0, carrying three blocks: types 2, 3, 2.
    const auto requestsSent = hostWrites(C1394_ADDR_START_DATA_REQUEST);
    ASSERT_EQ(requestsSent.size(), 1u);
    EXPECT_EQ(requestsSent[0][1], VLK_DATA_ID_BATCH);
    EXPECT_EQ(requestsSent[0][0], 0);
    // Three blocks of 36 bytes are 108, which fits in the low byte of the length.
    EXPECT_EQ(requestsSent[0][4], 3 * 36);
    // The silent command reached the camera too, although nothing was reported for it.
    EXPECT_EQ(bus_->log().count("command"), 3u);
    EXPECT_EQ(pendingIn(vlk_data()->sendCommands), 0);
}

TEST_F(TransferTest, BatchBlocksTravelLikeSingleCommands) {
    cam_->addFault(rule(K::DataNeverReady, VLK_DATA_ID_BATCH)); // keep the transfer and its commands waiting
    cam_->addFault(rule(K::CommandNoAnswer, 0x12));
    // The 60 s deadline keeps the first command pending until the test has looked at it.
    Command a(0x12, 60000), b(0x12);
    a.request.command[1] = 0x34;
    a.request.flags = 0x7;
    b.request.answer = nullptr;
    Vexil_REQUEST* requests[2] = {&a.request, &b.request};
    Responses responses;
    // Vexil_SendCommands blocks until its data transfer ends, so it needs a thread of its own
    // while the test inspects the lists.
    std::thread sender([&] { Vexil_SendCommands(guid_, 2, requests, Responses::callback, &responses); });
    ASSERT_TRUE(eventually([&] { return pendingIn(vlk_data()->dataTransfers) == 1; }));
    vexilink_data_t* d = vlk_data();
    std::vector<uint8_t> wire;
    {
        // The bytes are copied under the list lock, since the record may go away once the sender's
        // call ends.
        std::lock_guard<std::mutex> guard(d->dataTransfers.lock);
        auto* rec = static_cast<vlk_transfer_pending_t*>(lnode_get(list_first(d->dataTransfers.list)));
        wire.assign(rec->converted.get(), rec->converted.get() + rec->paddedLength);
    }
    // Only the command that expects an answer is kept; the silent one has nothing to wait for.
    EXPECT_EQ(pendingIn(d->sendCommands), 1);
    Vexil_DisconnectCamera(guid_); // drops the pending batch command without a callback
    sender.join();
    // Back in record order, each 36-byte block holds the flags at offset 0, the type at 1, a
    // 16-bit number at 2 and the command bytes from 4 on.
    const std::vector<uint8_t> blocks = recordOf(wire);
    ASSERT_EQ(blocks.size(), 72u);
    EXPECT_EQ(blocks[0], 0x7);
    EXPECT_EQ(blocks[1], VLK_CMD_TYPE_BATCH_ANSWER);
    EXPECT_EQ(blocks[4], 0x12);
    EXPECT_EQ(blocks[5], 0x34);
    EXPECT_EQ(blocks[36 + 1], VLK_CMD_TYPE_BATCH_SILENT);
    // The silent block carries number 0, as there will be no answer to match to it.
    EXPECT_EQ(blocks[36 + 2] | blocks[36 + 3], 0);
    EXPECT_EQ(pendingIn(d->sendCommands), 0);
    EXPECT_EQ(responses.count(), 0u);
}

TEST_F(TransferTest, UnansweredBatchCommandGivesStatusOne) {
    // This command gets no answer, so its callback has to come from the 30 ms deadline, with
    // status 1.
    cam_->addFault(rule(K::CommandNoAnswer, VLK_CMD_FPGA_STATUS));
    Command a(VLK_CMD_FPGA_STATUS, 30), b(VLK_CMD_VERSION);
    Vexil_REQUEST* requests[2] = {&a.request, &b.request};
    Responses responses;
    ASSERT_EQ(Vexil_SendCommands(guid_, 2, requests, Responses::callback, &responses), 0);
    ASSERT_TRUE(eventually([&] { return responses.count() == 2; }));
    std::lock_guard<std::mutex> guard(responses.lock);
    // Either may come first: the time-out does not wait for the other answer.
    const std::set<std::pair<uint32_t, Vexil_REQUEST*>> seen(responses.seen.begin(), responses.seen.end());
    EXPECT_EQ(seen, (std::set<std::pair<uint32_t, Vexil_REQUEST*>>{{0u, &b.request}, {1u, &a.request}}));
}

TEST_F(TransferTest, BatchOfAFailedTransferStillAnswersAtItsDeadline) {
    Command a(VLK_CMD_VERSION, 20);
    Vexil_REQUEST* requests[1] = {&a.request};
    Responses responses;
    // An error return does not take the callbacks back: the command still reports status 1 at its
    // 20 ms deadline. The request and the user object must stay valid until then.
    EXPECT_EQ(Vexil_SendCommands(guid2_, 1, requests, Responses::callback, &responses), Vexil_RES_NOT_CONNECTED);
    ASSERT_TRUE(eventually([&] { return responses.count() == 1; }));
    std::lock_guard<std::mutex> guard(responses.lock);
    EXPECT_EQ(responses.seen[0], std::make_pair(1u, &a.request));
}

TEST_F(TransferTest, BatchArguments) {
    Command a(VLK_CMD_VERSION);
    Vexil_REQUEST* requests[2] = {&a.request, nullptr};
    EXPECT_EQ(Vexil_SendCommands(guid_, 0, requests, Responses::callback, nullptr), Vexil_RES_INVALID_PARAMETER);
    EXPECT_EQ(Vexil_SendCommands(guid_, 1, nullptr, Responses::callback, nullptr), Vexil_RES_INVALID_PARAMETER);
    EXPECT_EQ(Vexil_SendCommands(guid_, 1, requests, nullptr, nullptr), Vexil_RES_INVALID_PARAMETER);
    EXPECT_EQ(Vexil_SendCommands(guid_, 2, requests, Responses::callback, nullptr), Vexil_RES_INVALID_PARAMETER);
    // A refused batch leaves no command behind, not even the valid first entry of the last call,
    // whose second entry is null.
    EXPECT_EQ(pendingIn(vlk_data()->sendCommands), 0);
}

// ---- The callback queue ----

struct Order {
    // Guards calls and threads. release is atomic instead, because the held callback polls it
    // without the lock.
    std::mutex lock;
    std::vector<int> calls;
    std::set<std::thread::id> threads;
    std::atomic<bool> release{false};
    void add(int what) {
        std::lock_guard<std::mutex> guard(lock);
        calls.push_back(what);
        threads.insert(std::this_thread::get_id());
    }
};
// The callbacks are lambdas without captures, turned into plain function pointers, so they reach
// the test's Order through this pointer. It must be set before the first callback is queued.
Order* order = nullptr;

// Each callback adds a number that tells it apart: a general one its status, a device one 100 plus
// the first message byte, a response 200, a frame 300 plus status plus buffer length.
TEST_F(TransferTest, CallbacksRunInOrderOnOneThreadAndDisconnectDropsTheCamerasOwn) {
    Order o;
    order = &o;
    Vexil_GEN_CALLBACK general = [](uint32_t status, void*, uint32_t, uint32_t, uint64_t) {
        // Blocks the callback thread, so the entries behind this one are still queued when the
        // camera is disconnected.
        if (status == 99) {
            while (!order->release.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        order->add(static_cast<int>(status));
    };
    Vexil_DEV_CALLBACK device = [](uint32_t, void*, uint8_t* message) { order->add(100 + message[0]); };
    Vexil_RESP_CALLBACK response = [](uint32_t, void*, Vexil_REQUEST*) { order->add(200); };
    Vexil_FRAME_CALLBACK frame = [](uint32_t status, void*, Vexil_BUFFER* b) {
        order->add(300 + static_cast<int>(status) + static_cast<int>(b->length));
    };
    uint8_t message[128] = {7};
    Vexil_BUFFER buffer{message, 10};
    vlk_enqueue_general_callback(general, 99, nullptr, 0, 0, 0); // holds the thread
    // This entry and the next belong to guid2_ and survive the disconnect of guid_. They add 100 +
    // 7 = 107 and 300 + 5 + 10 = 315.
    vlk_enqueue_device_callback(device, 0, nullptr, guid2_, message);
    vlk_enqueue_frame_callback(frame, 5, nullptr, &buffer, guid2_, 0);
    vlk_enqueue_device_callback(device, 0, nullptr, guid_, message);
    vlk_enqueue_response_callback(response, 0, nullptr, nullptr, guid_);
    vlk_enqueue_frame_callback(frame, 5, nullptr, &buffer, guid_, 0);
    // A general callback is kept although it names guid_.
    vlk_enqueue_general_callback(general, 3, nullptr, 0, 0, guid_);
    message[0] = 8; // the queue holds its own copy
    // Returns while the callback thread is still held, so the disconnect does not wait for the
    // running callback. The device, response and frame callbacks queued for guid_ are dropped.
    EXPECT_EQ(Vexil_DisconnectCamera(guid_), 0);
    o.release = true;
    ASSERT_TRUE(eventually([&] {
        std::lock_guard<std::mutex> guard(o.lock);
        // The general callback with status 3 was queued last, so a dropped entry that ran after
        // all would be among the first four calls.
        return o.calls.size() == 4;
    }));
    std::lock_guard<std::mutex> guard(o.lock);
    EXPECT_EQ(o.calls, (std::vector<int>{99, 107, 315, 3}));
    EXPECT_EQ(o.threads.size(), 1u);
    order = nullptr;
}

TEST_F(TransferTest, CameraMessagesReachTheDeviceCallback) {
    // The fixture has connected guid_ already; it is connected anew to install a device callback.
    Vexil_DisconnectCamera(guid_);
    // Static, so the lambdas can use it without a capture. A status other than 0 stores -2, and -1
    // remains when no call came.
    static std::atomic<int> first{-1};
    ASSERT_EQ(Vexil_ConnectCamera(
                  guid_, [](uint32_t status, void*, uint8_t* m) { first = status == 0 ? m[0] : -2; }, nullptr),
              0);
    std::array<uint8_t, 128> message{};
    message[0] = 0x42;
    cam_->sendMessage(message);
    EXPECT_TRUE(eventually([] { return first.load() == 0x42; }));
}

} // namespace
