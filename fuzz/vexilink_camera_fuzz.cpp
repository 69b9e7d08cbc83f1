// A simulated camera whose answers are the fuzzer's bytes, through the whole bus library (macOS form): the
// first byte picks the request, the rest is the answer the camera writes to it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/simbus/Camera1394Front.h"
#include "platform/simbus/CameraModel.h"
#include "platform/simbus/SimBus.h"
#include "platform/simbus/SimClock.h"
#include "vexilink/vexilink.h"

namespace {

struct Rig {
    std::shared_ptr<simbus::SimBus> bus = std::make_shared<simbus::SimBus>();
    simbus::Camera1394Front* cam = nullptr;
    uint64_t guid = 0;
    Rig() {
        // An answer the library refuses leaves its request to the time-out: simulated seconds, real milliseconds.
        simbus::SimClock::process().setScale(100.0);
        const auto model = simbus::testModel(64, 48, 14, 2);
        const auto card = bus->addLocalNode(0x0E4B56FFFE00AA01ull);
        cam = &bus->addCamera(model, model.guid(7), simbus::Personality::Application, card);
        guid = cam->guid();
        simbus::SimBus::install(bus);
        uint32_t count = 1;
        uint64_t guids[1] = {};
        if (Vexil_Init(nullptr, nullptr) != 0 || Vexil_FindCameras(0, &count, guids) != 0 ||
            Vexil_ConnectCamera(guid, nullptr, nullptr) != 0)
            __builtin_trap();
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Rig rig;
    if (size < 1)
        return 0;
    simbus::Fault f;
    f.blob.assign(data + 1, data + size);
    switch (data[0] % 4) {
    case 0: { // a command answer (command 37, the data-id information)
        f.kind = simbus::Fault::Kind::CommandAnswerBytes;
        rig.cam->addFault(f);
        uint8_t answer[128] = {};
        Vexil_REQUEST request{};
        request.command[0] = 37;
        request.answer = answer;
        request.timeout = 200;
        Vexil_OperateCommand(rig.guid, &request);
        break;
    }
    case 1: { // a value inquiry's answer
        f.kind = simbus::Fault::Kind::FrameAnswerBytes;
        rig.cam->addFault(f);
        Vexil_FRAME_FEATURES* features = Vexil_Alloc_FRAME_FEATURES(44);
        features->count = 44;
        features->frame = 0;
        for (uint32_t i = 0; i < 44; ++i)
            features->entry[i].id = i + 1;
        Vexil_QueryFrame(rig.guid, features);
        Vexil_Free(features);
        break;
    }
    case 2: { // the counts inquiry's answer
        f.kind = simbus::Fault::Kind::FrameAnswerBytes;
        rig.cam->addFault(f);
        Vexil_FRAME_FEATURES* features = Vexil_Alloc_FRAME_FEATURES(64);
        features->count = 64;
        features->frame = 0x0Au << 24;
        Vexil_QueryFrame(rig.guid, features);
        Vexil_Free(features);
        break;
    }
    case 3: { // the open answer
        f.kind = simbus::Fault::Kind::FrameAnswerBytes;
        rig.cam->addFault(f);
        Vexil_FRAME_SEQUENCE* sequence = Vexil_Alloc_FRAME_SEQUENCE(2);
        sequence->count = 2;
        sequence->entry[0].index = 0;
        sequence->entry[1].index = 1;
        if (Vexil_OpenFrameTransfer(rig.guid, sequence) == 0)
            Vexil_CloseFrameTransfer(rig.guid);
        Vexil_Free(sequence);
        break;
    }
    }
    return 0;
}
