// Host CPU time of the frame assembly: every packet of a frame and its frame status through the library's
// handlers, as the event thread runs them (no bus in between).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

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

}  // namespace
