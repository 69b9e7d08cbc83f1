// Frames under every bus fault of the frame group, over the simulated bus: a frame reported good is always the
// frame the camera sent, a fault costs at most the frame it hit and the next one, no frame is reported twice,
// and the acquisition ends.
#include "core_fixture.h"
#include "platform/simbus/CameraCore.h"
#include "platform/simbus/SimClock.h"
#include "platform/simbus/simbus_time.h"

#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <vector>

using namespace vlktest;
using K = simbus::Fault::Kind;

namespace {

// 64 x 24 pixels of 16 bits and a 128-byte header: 3200 bytes in 67 packets of 48 bytes, so frames end inside
// the reception's 50-packet blocks.
constexpr uint32_t kPacketSize = 48;
constexpr int kWidth = 64;
constexpr int kHeight = 24;

struct Report {
    uint32_t status;
    std::vector<uint8_t> bytes;
};

// What the reports of one acquisition say about the frames the camera sent.
struct Outcome {
    size_t reports = 0;
    size_t good = 0;           // reported with a good status and bit-identical to the camera's frame
    size_t wrong = 0;          // reported with a good status but not the camera's frame
    size_t twice = 0;          // a camera frame matched by two reports
    std::vector<int64_t> frameOf; // per report: the camera frame it is (good ones), else -1
    std::map<uint32_t, size_t> statuses;
};

class FaultFixture : public ::testing::Test {
protected:
    void SetUp() override {
        simbus_time_set_scale(0.5); // 17 ms a frame
        bus_ = std::make_shared<simbus::SimBus>();
        card_ = bus_->addLocalNode(kHostGuid);
        const simbus::CameraModel m = simbus::testModel(kWidth, kHeight, 14, 2);
        cam_ = &bus_->addCamera(m, m.guid(9), simbus::Personality::Application, card_);
        cam_->settings().packetSize = kPacketSize;
        bus_->setPacing(simbus::Pacing::Paced);
        guid_ = cam_->guid();
        simbus::SimBus::install(bus_);
        clearWriteFaults();
        ASSERT_EQ(Vexil_Init(nullptr, nullptr), 0);
        uint32_t count = 4;
        uint64_t guids[4] = {};
        ASSERT_EQ(Vexil_FindCameras(0, &count, guids), 0);
        ASSERT_EQ(Vexil_ConnectCamera(guid_, nullptr, nullptr), 0);
    }
    void TearDown() override {
        Vexil_Exit();
        for (auto& b : memory_)
            delete[] b;
        simbus::SimBus::uninstall();
        simbus_time_set_scale(1.0);
    }

    uint32_t open() {
        Vexil_FRAME_SEQUENCE* seq = Vexil_Alloc_FRAME_SEQUENCE(1);
        seq->count = 1;
        seq->entry[0].index = 0;
        EXPECT_EQ(Vexil_OpenFrameTransfer(guid_, seq), 0);
        const uint32_t bytes = seq->entry[0].frameBytes;
        packets_ = bytes / kPacketSize;
        Vexil_Free(seq);
        return bytes;
    }

    Vexil_RES start(uint32_t buffers, uint32_t repeat) {
        if (bytes_ == 0)
            bytes_ = open();
        list_.clear();
        for (uint32_t i = 0; i < buffers; ++i) {
            memory_.push_back(new uint8_t[bytes_]());
            descriptors_.push_back(Vexil_BUFFER{memory_.back(), bytes_});
        }
        for (size_t i = descriptors_.size() - buffers; i < descriptors_.size(); ++i)
            list_.push_back(&descriptors_[i]);
        Vexil_ACQPARA* p = Vexil_Alloc_ACQPARA(0);
        p->bufferCount = buffers;
        p->buffers = list_.data();
        p->repeat = repeat;
        p->sequenceLength = 0;
        p->callback = &FaultFixture::onFrame;
        p->user = this;
        const Vexil_RES r = Vexil_StartAcquisition(guid_, p);
        Vexil_Free(p);
        return r;
    }

    // The buffer is copied at once: the library writes a later frame into it as many frames on as there are
    // buffers. Passing through the camera's lock afterwards orders the copy before every packet the camera
    // sends from then on (the copy must not lag that far behind, which the slow clock of these runs ensures).
    static void onFrame(uint32_t status, void* user, Vexil_BUFFER* buffer) {
        auto* self = static_cast<FaultFixture*>(user);
        const auto* b = static_cast<const uint8_t*>(buffer->address);
        {
            std::lock_guard<std::mutex> guard(self->lock_);
            self->reports_.push_back({status, std::vector<uint8_t>(b, b + buffer->length)});
        }
        self->cam_->withCore([](simbus::CameraCore&) {});
    }
    uint32_t reportStatus(size_t i) {
        std::lock_guard<std::mutex> guard(lock_);
        return reports_[i].status;
    }
    size_t reportCount() {
        std::lock_guard<std::mutex> guard(lock_);
        return reports_.size();
    }

    // The camera's frames 0..n-1 as the host buffer holds them (padding to whole packets).
    void render(uint64_t n) {
        expected_.clear();
        for (uint64_t i = 0; i < n; ++i) {
            auto v = cam_->withCore([&](simbus::CameraCore& c) { return c.renderFrame(0, i, 0); });
            v.resize(bytes_, 0);
            expected_.push_back(std::move(v));
        }
    }

    // Waits until the camera has sent everything and the reports have stopped coming.
    void settle() {
        EXPECT_TRUE(cam_->waitIdle(30000));
        size_t last = SIZE_MAX;
        for (int quiet = 0, i = 0; quiet < 5 && i < 200; ++i) {
            const size_t n = reportCount();
            quiet = n == last ? quiet + 1 : 0;
            last = n;
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
        }
    }

    // Matches every report with a good status against the camera's frames, in order.
    Outcome outcome(const std::vector<uint32_t>& goodStatuses = {FRAME_STATUS_END_TRANSFER}) {
        std::lock_guard<std::mutex> guard(lock_);
        Outcome o;
        o.reports = reports_.size();
        int64_t next = 0;
        std::vector<int> matched(expected_.size(), 0);
        for (const Report& r : reports_) {
            ++o.statuses[r.status];
            int64_t frame = -1;
            if (std::find(goodStatuses.begin(), goodStatuses.end(), r.status) != goodStatuses.end()) {
                for (int64_t k = std::max<int64_t>(next - 2, 0); k < static_cast<int64_t>(expected_.size()); ++k)
                    if (r.bytes == expected_[static_cast<size_t>(k)]) {
                        frame = k;
                        break;
                    }
                if (frame < 0) {
                    ++o.wrong;
                } else {
                    o.twice += matched[static_cast<size_t>(frame)]++ > 0;
                    ++o.good;
                    next = frame + 1;
                }
            }
            o.frameOf.push_back(frame);
        }
        return o;
    }

    bool goodFrame(const Outcome& o, int64_t frame) const {
        return std::find(o.frameOf.begin(), o.frameOf.end(), frame) != o.frameOf.end();
    }

    std::shared_ptr<simbus::SimBus> bus_;
    int card_ = 0;
    simbus::Camera1394Front* cam_ = nullptr;
    uint64_t guid_ = 0;
    uint32_t bytes_ = 0;
    uint32_t packets_ = 0;
    std::vector<uint8_t*> memory_;
    std::vector<Vexil_BUFFER> descriptors_ = std::vector<Vexil_BUFFER>();
    std::vector<Vexil_BUFFER*> list_;
    std::vector<std::vector<uint8_t>> expected_;
    std::mutex lock_;
    std::vector<Report> reports_; // guarded by lock_
};

// ---- One fault in frame 7 of 20 ----

enum class Then {
    LosesIt,         // the frame is not reported good; at most the next one is lost too
    KeepsIt,         // the frame is reported good all the same
    EarlyStatus,     // reported good or not, at most one more lost
    UserStatus,      // reported with the user status 3, its content whole
    Silent,          // no report for the frame, every other good
    ErrorOnwards,    // reported with `status`, every later frame 7 (the error holds until the next start)
    EndsAcquisition, // the bus went away: one aborted frame at most, nothing after
};

enum Where : int64_t { kNoPacket = -1, kFirst = -2, kMiddle = -3, kLast = -4 };

struct Row {
    const char* name;
    K kind;
    int64_t where;
    int64_t value;
    int64_t value2;
    Then then;
    uint32_t status; // for ErrorOnwards
};

constexpr int64_t kFaulted = 7;
constexpr uint32_t kFrames = 20;
// One buffer per frame: the rows are about what a fault costs, and with a ring of a few buffers a callback
// delayed by a loaded machine would copy a later frame that reused its buffer.
constexpr uint32_t kBuffers = kFrames;

std::string rowName(const ::testing::TestParamInfo<Row>& info) {
    return info.param.name;
}

class FaultMatrix : public FaultFixture, public ::testing::WithParamInterface<Row> {
protected:
    int64_t packetOf(int64_t where) const {
        switch (where) {
        case kFirst:
            return 0;
        case kMiddle:
            return packets_ / 2;
        case kLast:
            return packets_ - 1;
        default:
            return where;
        }
    }
};

TEST_P(FaultMatrix, AFaultCostsAtMostTheFrameItHitAndTheNext) {
    const Row& row = GetParam();
    const bool busGoes = row.kind == K::IsoStall && row.then == Then::EndsAcquisition;
    if (row.kind == K::IsoStall && !busGoes) {
        int32_t timeoutMs = 30;
        ASSERT_EQ(Vexil_InternConfig(guid_, &timeoutMs, Vexil_INTERN_CONFIG_FRAME_TIMEOUT), 0);
    }
    bytes_ = open();
    simbus::Fault f;
    f.kind = row.kind;
    f.match = kFaulted;
    f.where = packetOf(row.where);
    f.value = row.value;
    f.value2 = row.value2;
    cam_->addFault(f);
    ASSERT_EQ(start(kBuffers, kFrames), 0);
    render(kFrames);
    if (busGoes) {
        // The bus goes away while frame 7 stalls half sent.
        ASSERT_TRUE(eventually([&] { return reportCount() >= static_cast<size_t>(kFaulted); }, 3000));
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        if (row.value2 == 0)
            bus_->busReset(card_);
        else
            bus_->unplug(*cam_);
    }
    settle();
    const Outcome o = outcome(row.then == Then::UserStatus ? std::vector<uint32_t>{5, 3} : std::vector<uint32_t>{5});
    std::string counts;
    for (auto [s, n] : o.statuses)
        counts += " " + std::to_string(s) + ":" + std::to_string(n);
    std::printf("[ fault    ] %-22s reports %2zu good %2zu wrong %zu twice %zu lost %2zu |%s\n", row.name, o.reports,
                o.good, o.wrong, o.twice, kFrames - o.good, counts.c_str());
    EXPECT_EQ(o.wrong, 0u);
    EXPECT_EQ(o.twice, 0u);
    EXPECT_LE(o.reports, kFrames);
    for (int64_t k = 0; k < kFaulted; ++k)
        EXPECT_TRUE(goodFrame(o, k)) << "frame " << k;
    switch (row.then) {
    case Then::LosesIt:
    case Then::EarlyStatus:
        if (row.then == Then::LosesIt) {
            EXPECT_FALSE(goodFrame(o, kFaulted));
        }
        for (int64_t k = kFaulted + 2; k < static_cast<int64_t>(kFrames); ++k)
            EXPECT_TRUE(goodFrame(o, k)) << "frame " << k;
        EXPECT_GE(o.reports, kFrames - 1); // a frame whose status never came may merge with the next
        break;
    case Then::KeepsIt:
    case Then::UserStatus:
        EXPECT_EQ(o.good, kFrames);
        EXPECT_EQ(o.reports, kFrames);
        if (row.then == Then::UserStatus) {
            std::lock_guard<std::mutex> guard(lock_);
            EXPECT_EQ(reports_[kFaulted].status, 3u);
        }
        break;
    case Then::Silent:
        EXPECT_EQ(o.reports, kFrames - 1);
        EXPECT_EQ(o.good, kFrames - 1);
        EXPECT_FALSE(goodFrame(o, kFaulted));
        break;
    case Then::ErrorOnwards: {
        EXPECT_EQ(o.reports, kFrames);
        EXPECT_EQ(o.good, static_cast<size_t>(kFaulted));
        std::lock_guard<std::mutex> guard(lock_);
        ASSERT_EQ(reports_.size(), kFrames);
        EXPECT_EQ(reports_[kFaulted].status, row.status);
        for (size_t k = kFaulted + 1; k < kFrames; ++k)
            EXPECT_EQ(reports_[k].status, FRM_STATUS_TRANSFER_ERROR) << k;
        break;
    }
    case Then::EndsAcquisition: {
        const size_t aborted = o.statuses.count(FRM_STATUS_ABORT_TRANSFER) ? o.statuses.at(FRM_STATUS_ABORT_TRANSFER) : 0;
        EXPECT_LE(aborted, 1u);
        EXPECT_EQ(o.reports, o.good + aborted);
        EXPECT_TRUE(eventually([&] { return Vexil_GetFrameTransferMode(guid_) != 1; }));
        break;
    }
    }
    Vexil_AbortAcquisition(guid_);
}

const Row kRows[] = {
    {"DropFirst", K::IsoDrop, kFirst, 0, 0, Then::LosesIt, 0},
    {"DropMiddle", K::IsoDrop, kMiddle, 0, 0, Then::LosesIt, 0},
    {"DropLast", K::IsoDrop, kLast, 0, 0, Then::LosesIt, 0},
    {"DuplicateFirst", K::IsoDuplicate, kFirst, 0, 0, Then::LosesIt, 0},
    {"DuplicateMiddle", K::IsoDuplicate, kMiddle, 0, 0, Then::LosesIt, 0},
    {"DuplicateLast", K::IsoDuplicate, kLast, 0, 0, Then::LosesIt, 0},
    {"StatusBeforeFirst", K::FrameStatusBefore, kFirst, 0, 0, Then::EarlyStatus, 0},
    {"StatusBeforeMiddle", K::FrameStatusBefore, kMiddle, 0, 0, Then::EarlyStatus, 0},
    {"StatusBeforeLast", K::FrameStatusBefore, kLast, 0, 0, Then::EarlyStatus, 0},
    {"StatusMissing", K::FrameStatusMissing, kNoPacket, 0, 0, Then::LosesIt, 0},
    {"Status6", K::FrameStatusValue, kNoPacket, 6, 0, Then::ErrorOnwards, 6},
    {"Status7", K::FrameStatusValue, kNoPacket, 7, 0, Then::ErrorOnwards, 7},
    {"Status254User3", K::FrameStatusValue, kNoPacket, 254, 3, Then::UserStatus, 0},
    {"Status255", K::FrameStatusValue, kNoPacket, 255, 0, Then::Silent, 0},
    {"CorruptHeader", K::IsoCorruptHeader, kMiddle, 0x12345678, 0, Then::KeepsIt, 0},
    {"StallPastTimeout", K::IsoStall, kMiddle, 200, 0, Then::ErrorOnwards, 7},
    {"BusResetMidFrame", K::IsoStall, kMiddle, 150, 0, Then::EndsAcquisition, 0},
    {"UnplugMidFrame", K::IsoStall, kMiddle, 150, 1, Then::EndsAcquisition, 0},
};

INSTANTIATE_TEST_SUITE_P(Frames, FaultMatrix, ::testing::ValuesIn(kRows), rowName);

// ---- The same faults at random places ----

TEST_F(FaultFixture, RandomFaultsOverAThousandFramesNeverReportAWrongFrame) {
    constexpr uint32_t kMany = 1000;
    // The bus's time stands while the host works: however slowly a loaded machine copies a report, the camera
    // cannot come round to that buffer again before the copy is done.
    simbus::IdleTime idle(25.0);
    cam_->withCore([](simbus::CameraCore& c) { c.repetitions()[0] = 4; }); // 250 cycles of 4 frames
    bytes_ = open();
    const K kinds[] = {K::IsoDrop, K::IsoDuplicate, K::FrameStatusBefore, K::FrameStatusMissing, K::IsoCorruptHeader};
    std::mt19937 random(20261217);
    int faults = 0;
    std::map<int64_t, simbus::Fault> placed;
    // Faults at least three frames apart, so that each is judged on its own.
    for (int64_t frame = 5; frame < kMany - 5; frame += 3 + static_cast<int64_t>(random() % 20)) {
        simbus::Fault f;
        f.kind = kinds[random() % std::size(kinds)];
        f.match = frame;
        f.where = random() % packets_;
        f.value = 0x0BADF00D;
        cam_->addFault(f);
        placed[frame] = f;
        ++faults;
    }
    // Enough buffers that none is written again while its report is still being copied.
    ASSERT_EQ(start(32, kMany / 4), 0);
    render(kMany);
    settle();
    const Outcome o = outcome();
    std::printf("[ random   ] %d faults over %u frames: reports %zu good %zu wrong %zu twice %zu lost %zu\n", faults,
                kMany, o.reports, o.good, o.wrong, o.twice, kMany - o.good);
    int64_t previous = -1;
    for (size_t i = 0; i < o.frameOf.size(); ++i) {
        if (o.frameOf[i] >= 0) {
            previous = o.frameOf[i];
            continue;
        }
        if (reportStatus(i) != FRAME_STATUS_END_TRANSFER)
            continue;
        // A wrong frame: the faults around it tell what it followed.
        for (auto it = placed.lower_bound(previous - 2); it != placed.end() && it->first <= previous + 4; ++it)
            ADD_FAILURE() << "report " << i << " after frame " << previous << ": fault " << simbus::faultName(it->second.kind)
                          << " in frame " << it->first << " at packet " << it->second.where;
    }
    EXPECT_EQ(o.wrong, 0u);
    EXPECT_EQ(o.twice, 0u);
    EXPECT_GE(o.good, kMany - 2 * static_cast<size_t>(faults) - 1);
}

} // namespace
