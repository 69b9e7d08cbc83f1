// Host CPU time of the frame assembly: every packet of a frame and its frame status through the library's
// handlers, as the event thread runs them: first straight into the assembly (no bus in between), then through
// the macOS backend's receive program (its block callbacks walking the slots where the packets lie), and last
// the event thread's CPU time per frame of a simulated camera streaming over the IOKit stand-in. The Windows
// build's part: the host CPU time per frame of its Image-Thread and Framestatus-Thread with the VHPD stand-in
// writing each packet's payload into the caller's buffers.
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <time.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/simbus/Camera1394Front.h"
#include "platform/simbus/SimBus.h"
#include "platform/simbus/SimClock.h"
#include "platform/simbus/Wire.h"
#include "vexilink/vexilink_iso_thread_main.h"
#include "vexilink/vexilinkprivate.h"
#include "vexilink/windows/Device.h"

#include <condition_variable>
#include <mutex>
#include <new>

// Allocations made on the host's threads (the library's), to show what the steady ring allocates; the thread
// that plays the camera (the bus and the stand-in's DMA) is not counted. Kept out of line so that the compiler
// does not pair the malloc and free inside with the callers' new and delete.
namespace {
std::atomic<uint64_t> g_hostAllocations{0};
thread_local bool t_playsCamera = false;
}
__attribute__((noinline)) void* operator new(std::size_t n) {
  if (!t_playsCamera) ++g_hostAllocations;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
__attribute__((noinline)) void operator delete(void* p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

struct Acquisition {
  _VLKNode* camera = vlk_node_alloc();
  std::vector<uint8_t> memory;
  Vexil_BUFFER buffer{};
  Vexil_BUFFER* list[1] = {&buffer};
  uint32_t packets = 0;

  Acquisition(uint64_t frameBytes, uint32_t packetSize) {
    packets = static_cast<uint32_t>((frameBytes + packetSize - 1) / packetSize);
    camera->packetSize = packetSize;
    camera->channel = 0;
    camera->slots[0].repetitions = 1;
    camera->slots[0].packetsPerFrame = packets;
    memory.resize(uint64_t{packets} * packetSize);
    buffer = {memory.data(), static_cast<uint32_t>(memory.size())};
    Vexil_ACQPARA* p = Vexil_Alloc_ACQPARA(0);
    p->bufferCount = 1;
    p->buffers = list;
    p->repeat = Vexil_REPEAT_ENDLESS;
    p->sequenceLength = 0;
    p->user = nullptr;
    p->callback = [](uint32_t, void*, Vexil_BUFFER*) {};
    camera->acquisition_active = 1;
    vlk_acquisition_setup(camera, p);
    Vexil_Free(p);
  }
  ~Acquisition() { vlk_node_free(camera); }

  void frame(const uint8_t* payload, const uint8_t* status) {
    for (uint32_t i = 0; i < packets; ++i) vlk_handle_iso_buffer(camera, payload, camera->packetSize);
    vlk_handle_arm_frame_status(camera, VLK_FRAME_STATUS_SIZE, status);
  }
};

void run(benchmark::State& state, uint64_t frameBytes, uint32_t packetSize) {
  Acquisition acq(frameBytes, packetSize);
  std::vector<uint8_t> payload(packetSize, 0x5A);
  vlk_frame_status_t fs{};
  fs.status = FRAME_STATUS_END_TRANSFER;
  fs.repetition = 1;
  uint8_t wire[VLK_FRAME_STATUS_SIZE];
  vlk_record_to_wire(fs, wire);
  for (auto _ : state) {
    acq.frame(payload.data(), wire);
    benchmark::DoNotOptimize(acq.memory.data());
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(acq.memory.size()));
}

// 4008 x 2672 pixels of 16 bits in 4096-byte packets (burst mode).
void BM_LargeFrame(benchmark::State& state) { run(state, uint64_t{4008} * 2672 * 2 + 128, 4096); }
BENCHMARK(BM_LargeFrame)->Unit(benchmark::kMillisecond);

// A 64 x 48 sensor: frames per second the assembly can take.
void BM_SmallFrame(benchmark::State& state) { run(state, 64 * 48 * 2 + 128, 4096); }
BENCHMARK(BM_SmallFrame)->Unit(benchmark::kMicrosecond);

// ---- Through the receive program ----

constexpr uint64_t kLargeFrameBytes = uint64_t{4008} * 2672 * 2 + 128;
constexpr uint64_t kHostGuid = 0x0E4B56FFFE00BE01ull;

// A library with one simulated camera connected, whose reception is set up for 4096-byte packets.
struct Library {
  std::shared_ptr<simbus::SimBus> bus = std::make_shared<simbus::SimBus>();
  simbus::Camera1394Front* cam = nullptr;
  uint64_t guid = 0;
  bool ok = false;
  explicit Library(int width, int height) {
    const int card = bus->addLocalNode(kHostGuid);
    const simbus::CameraModel model = simbus::testModel(width, height, 14, 2);
    cam = &bus->addCamera(model, model.guid(3), simbus::Personality::Application, card);
    cam->settings().packetSize = 4096;
    bus->log().setLogIso(false);
    simbus::SimBus::install(bus);
    uint32_t count = 4;
    uint64_t guids[4] = {};
    guid = cam->guid();
    ok = Vexil_Init(nullptr, nullptr) == 0 && Vexil_FindCameras(0, &count, guids) == 0 &&
         Vexil_ConnectCamera(guid, nullptr, nullptr) == 0;
  }
  ~Library() {
    Vexil_Exit();
    simbus::SimBus::uninstall();
  }
};

// The receive program driven by hand: the packets of a frame lie in their slots, and each block's callback
// (and the frame status's flush for the tail) hands them on, as the event thread does.
void BM_LargeFrameThroughTheReceiveProgram(benchmark::State& state) {
  Library lib(64, 48);
  if (!lib.ok) {
    state.SkipWithError("no camera");
    return;
  }
  const uint32_t packets = static_cast<uint32_t>((kLargeFrameBytes + 4095) / 4096);
  std::vector<uint8_t> memory(uint64_t{packets} * 4096);
  Vexil_BUFFER buffer{memory.data(), static_cast<uint32_t>(memory.size())};
  Vexil_BUFFER* list[1] = {&buffer};
  LOCK_MAIN_LOOP_MUTEX(vlk_data());
  _VLKNode* camera = vlk_get_connected_camera(lib.guid, true);
  camera->channel = 5;
  camera->speed = 2;
  camera->packetSize = 4096;
  camera->slots[0].repetitions = 1;
  camera->slots[0].packetsPerFrame = packets;
  if (vlk_iso_recv_init(camera, 50, 80) != 0) {
    state.SkipWithError("no reception");
    return;
  }
  LOCK_MAIN_LOOP_MUTEX(vlk_data());
  Vexil_ACQPARA* p = Vexil_Alloc_ACQPARA(0);
  p->bufferCount = 1;
  p->buffers = list;
  p->repeat = Vexil_REPEAT_ENDLESS;
  p->sequenceLength = 0;
  p->callback = [](uint32_t, void*, Vexil_BUFFER*) {};
  p->user = nullptr;
  camera->acquisition_active = 1;
  camera->endless = 1;
  vlk_acquisition_setup(camera, p);
  Vexil_Free(p);
  vlk_iso_t* iso = camera->iso;
  iso->lastHandled = iso->label;
  // Every slot holds a packet as the bus wrote it.
  std::vector<uint8_t> payload(4096, 0x5A);
  const uint8_t header[4] = {0x10, 0x00, 5, 0xA0};
  std::vector<DCLCommand*> procs;
  for (DCLCommand* c = iso->label; c && procs.size() < iso->callbacks; c = c->pNextDCLCommand)
    if ((c->opcode & ~kFWDCLOpFlagMask) == kDCLCallProcOp) procs.push_back(c);
  auto fill = [&](uint32_t k) {
    auto* slot = static_cast<uint8_t*>(reinterpret_cast<DCLTransferPacket*>(iso->receives[k])->buffer);
    std::memcpy(slot, header, 4);
    std::memcpy(slot + 4, payload.data(), 4096);
  };
  vlk_frame_status_t fs{};
  fs.status = FRAME_STATUS_END_TRANSFER;
  fs.repetition = 1;
  uint8_t wire[VLK_FRAME_STATUS_SIZE];
  vlk_record_to_wire(fs, wire);
  uint32_t slot = 0;
  for (auto _ : state) {
    // One frame: whole blocks by their callbacks, the tail by the frame status's flush.
    for (uint32_t sent = 0; sent < packets; ++sent) {
      fill(slot);  // the bus's part, not the host's; one copy per packet as the DMA would write it
      if (++slot % 50 == 0) vlk_iso_read_handler(procs[slot / 50 - 1]);
      slot %= 4000;
    }
    vlk_handle_arm_frame_status(camera, VLK_FRAME_STATUS_SIZE, wire);
    benchmark::DoNotOptimize(memory.data());
  }
  vlk_camera_cleanup_acquisition(camera);
  UNLOCK_MAIN_LOOP_MUTEX(vlk_data());
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kLargeFrameBytes));
}
BENCHMARK(BM_LargeFrameThroughTheReceiveProgram)->Unit(benchmark::kMillisecond);

// A simulated 4008 x 2672 camera streaming online over the IOKit stand-in: the event thread's CPU time per
// frame (the stand-in's landing of each packet in its slot, the block callbacks, the assembly, the statuses).
void BM_LargeFrameEventThreadCpu(benchmark::State& state) {
  Library lib(4008, 2672);
  if (!lib.ok) {
    state.SkipWithError("no camera");
    return;
  }
  Vexil_FRAME_SEQUENCE* seq = Vexil_Alloc_FRAME_SEQUENCE(1);
  seq->count = 1;
  seq->entry[0].index = 0;
  const bool opened = Vexil_OpenFrameTransfer(lib.guid, seq) == 0;
  const uint32_t bytes = seq->entry[0].frameBytes;
  Vexil_Free(seq);
  if (!opened) {
    state.SkipWithError("no transfer");
    return;
  }
  std::vector<uint8_t> memory(bytes);
  Vexil_BUFFER buffer{memory.data(), bytes};
  Vexil_BUFFER* list[1] = {&buffer};
  static std::atomic<uint64_t> frames{0};
  frames = 0;
  Vexil_ACQPARA* p = Vexil_Alloc_ACQPARA(0);
  p->bufferCount = 1;
  p->buffers = list;
  p->repeat = Vexil_REPEAT_ENDLESS;
  p->sequenceLength = 0;
  p->callback = [](uint32_t, void*, Vexil_BUFFER*) { ++frames; };
  p->user = nullptr;
  clockid_t clock{};
  pthread_getcpuclockid(vlk_data()->eventThread, &clock);
  if (Vexil_StartAcquisition(lib.guid, p) != 0) {
    Vexil_Free(p);
    state.SkipWithError("no acquisition");
    return;
  }
  auto cpu = [&] {
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
  };
  while (frames < 1) {
  }
  for (auto _ : state) {
    const uint64_t before = frames;
    const double start = cpu();
    while (frames < before + 1) {
    }
    state.SetIterationTime(cpu() - start);
  }
  Vexil_AbortAcquisition(lib.guid);
  Vexil_CloseFrameTransfer(lib.guid);
  Vexil_Free(p);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LargeFrameEventThreadCpu)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

// ---- Windows build ----

// One camera connected through the Windows build's device, a frame transfer open on 4008 x 2672 frames of
// 16 bits, and an endless ring over two buffers started without a start request: the benchmark plays the
// camera, sending each frame's packets and its frame status itself, so that the camera's own frame rendering
// stays out of the figure.
void BM_WindowsLargeFrameHostCpu(benchmark::State& state) {
  auto bus = std::make_shared<simbus::SimBus>();
  const int card = bus->addLocalNode(kHostGuid);
  const simbus::CameraModel model = simbus::testModel(4008, 2672, 14, 2);
  auto& cam = bus->addCamera(model, model.guid(4), simbus::Personality::Application, card);
  cam.settings().packetSize = 4096;
  bus->log().setLogIso(false);
  simbus::SimBus::install(bus);
  const double oldScale = simbus::SimClock::process().scale();
  simbus::SimClock::process().setScale(25.0);
  {
    RangeManager ranges;
    Device dev(ranges);
    const auto cls = model.interfaceClass();
    GUID g;
    std::memcpy(&g, cls.data(), 16);
    dev.SetCamera(cam.guid(), g);
    bool ok = dev.Open1394() && dev.InitConnection();
    dev.SetFlag(kFlagConnected, ok);
    ok = ok && dev.PrepareOCReception() && dev.m_xRecvCmdResp.PrepareReception() &&
         dev.m_xRecvFrames.PrepareReception() && dev.m_xRecvFrmStatus.PrepareReception();
    std::vector<uint32_t> seqStore(8, 0);
    auto* seq = reinterpret_cast<Vexil_FRAME_SEQUENCE*>(seqStore.data());
    seq->count = 1;
    ok = ok && dev.m_xRecvFrames.OpenFrameTransfer(seq) == 0;
    const int channel = dev.m_xRecvFrames.Answer().data[0];
    uint64_t statusAddr = 0;
    for (const auto& r : ranges.Ranges())
      if (r.length == VLK_FRAME_STATUS_SIZE) statusAddr = (uint64_t(r.startHigh) << 32) | r.startLow;
    const uint32_t bytes = seq->entry[0].frameBytes;
    const uint32_t packets = bytes / 4096;
    std::vector<uint8_t> memory[2] = {std::vector<uint8_t>(bytes), std::vector<uint8_t>(bytes)};
    Vexil_BUFFER buffers[2] = {{memory[0].data(), bytes}, {memory[1].data(), bytes}};
    Vexil_BUFFER* list[2] = {&buffers[0], &buffers[1]};
    struct Seen {
      std::mutex m;
      std::condition_variable cv;
      uint64_t good = 0, bad = 0;
    } seen;
    std::vector<uint8_t> acqStore(sizeof(Vexil_ACQPARA) + 64, 0);
    auto* p = reinterpret_cast<Vexil_ACQPARA*>(acqStore.data());
    p->bufferCount = 2;
    p->buffers = list;
    p->repeat = Vexil_REPEAT_ENDLESS;
    p->callback = [](uint32_t status, void* user, Vexil_BUFFER*) {
      auto* s = static_cast<Seen*>(user);
      {
        std::lock_guard lock(s->m);
        (status == 5 ? s->good : s->bad)++;
      }
      s->cv.notify_all();
    };
    p->user = &seen;
    ok = ok && dev.InternConfig(1, 1) == 0 && dev.m_xRecvFrames.StartAcquisition(p) == 0;
    if (!ok || !statusAddr || !packets) {
      state.SkipWithError("no acquisition");
    } else {
      // The camera's frame status: frame status 5, frame type 0, repetition 1.
      const std::vector<uint8_t> status = simbus::wire::swapQuadlets({1, 4, 5, 0, 0, 1, 0, 0});
      std::vector<uint8_t> payload(4096, 0x5A);
      const uint32_t header = (4096u << 16) | (1u << 14) | (uint32_t(channel) << 8) | 0xA0u;
      auto frame = [&] {
        uint64_t before;
        {
          std::lock_guard lock(seen.m);
          before = seen.good + seen.bad;
        }
        for (uint32_t i = 0; i < packets; ++i) bus->sendIso(cam.node(), channel, header, payload.data(), 4096, 0);
        bus->cameraWrite(cam.node(), kHostGuid, statusAddr, status.data(), status.size());
        std::unique_lock lock(seen.m);
        seen.cv.wait(lock, [&] { return seen.good + seen.bad > before; });
      };
      auto cpu = [] {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
      };
      t_playsCamera = true;
      for (int i = 0; i < 4; ++i) frame();  // the ring runs: every request has been used once
      const uint64_t allocBefore = g_hostAllocations;
      uint64_t frames = 0;
      for (auto _ : state) {
        const double start = cpu();
        frame();
        state.SetIterationTime(cpu() - start);
        ++frames;
      }
      state.counters["host_allocs_per_frame"] = double(g_hostAllocations - allocBefore) / double(frames ? frames : 1);
      t_playsCamera = false;
      state.counters["requests_per_frame"] = double(dev.m_xRecvFrames.PlannedRequestBytes().size()) / 2.0;
      state.counters["bad_frames"] = double(seen.bad);
      state.SetItemsProcessed(state.iterations());
      state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
      dev.m_xRecvFrames.AbortAcquisition();
    }
    dev.OnDisconnect();
  }
  simbus::SimClock::process().setScale(oldScale);
  simbus::SimBus::uninstall();
}
BENCHMARK(BM_WindowsLargeFrameHostCpu)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace
