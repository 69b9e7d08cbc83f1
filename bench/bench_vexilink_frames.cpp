// Host CPU time of the frame assembly: every packet of a frame and its frame status through the library's
// handlers, as the event thread runs them: first straight into the assembly (no bus in between), then through
// the macOS backend's receive program (its block callbacks walking the slots where the packets lie), and last
// the event thread's CPU time per frame of a simulated camera streaming over the IOKit stand-in.
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <time.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/simbus/Camera1394Front.h"
#include "platform/simbus/SimBus.h"
#include "vexilink/vexilink_iso_thread_main.h"
#include "vexilink/vexilinkprivate.h"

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

}  // namespace
