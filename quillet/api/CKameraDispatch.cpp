// The camera's dispatch codes: per-frame values that the next frame-feature configuration takes over, a few
// feature reads and writes, and switches of the processing.

#include "quillet/api/CKamera.h"
#include "quillet/api/CZuordnung.h"

#include <cstring>

namespace {

// The caller's argument as an array of 32-bit integers (copied out: the caller's pointer may be unaligned).
int32_t arg32(const void* argument, int index) {
    int32_t v;
    std::memcpy(&v, static_cast<const uint8_t*>(argument) + 4 * index, 4);
    return v;
}

void put32(void* argument, int index, int32_t v) {
    std::memcpy(static_cast<uint8_t*>(argument) + 4 * index, &v, 4);
}

// The index counts 8-byte units, so index 1 here is the same place as index 2 of arg32.
uint64_t arg64(const void* argument, int index) {
    uint64_t v;
    std::memcpy(&v, static_cast<const uint8_t*>(argument) + 8 * index, 8);
    return v;
}

// The frame index of a per-frame code, or -1 outside the 40 entries.
int frameIndex(const void* argument) {
    const int32_t n = arg32(argument, 0);
    return n >= 0 && n < kFrameTypes ? n : -1;
}

} // namespace

// Works in two stages: first the codes that accept null, then a common null check so that the
// others can read the argument at once. The argument's size is not passed, so the caller must
// supply as many bytes as the code reads or writes. Returns 0, 2 for a bad argument or code, or
// the status of the call made.
int CKamera::Dispatch(unsigned int code, void* argument) {
    // The codes whose argument may be null.
    switch (code) {
    case 19:
        // Null removes the hook. Otherwise the argument holds two 64-bit values, the user pointer
        // first and the function second.
        if (argument == nullptr) {
            startHook = nullptr;
            startHookUser = nullptr;
        } else {
            startHookUser = reinterpret_cast<void*>(uintptr_t(arg64(argument, 0)));
            startHook = reinterpret_cast<void (*)(void*)>(uintptr_t(arg64(argument, 1)));
        }
        return 0;
    case 23: {
        if (argument == nullptr)
            return 0;
        // The frame ring has five slots and counts frames modulo this value.
        const int32_t count = arg32(argument, 0);
        if (count < 1 || count > kFrameSlots)
            return 2;
        // The count lives in three places, which have to agree. DoFrameCallback updates the same
        // three when it raises it.
        notifyPerFrame = unsigned(count);
        savedNotifyPerFrame = unsigned(count);
        imageProcessing.setNotifyPerFrame(unsigned(count));
        return 0;
    }
    case 24:
        if (argument != nullptr)
            imageProcessing.setDoReOrder(arg32(argument, 0) != 0);
        return 0;
    case 27:
        if (argument != nullptr)
            imageProcessing.setActivateBrightnessCorrection(arg32(argument, 0) != 0);
        return 0;
    case 31:
        if (argument != nullptr)
            keepBuffers = arg32(argument, 0);
        return 0;
    default:
        break;
    }
    if (argument == nullptr)
        return 2;

    switch (code) {
    case 1: {
        const int n = frameIndex(argument);
        const int32_t a = arg32(argument, 2);
        const int32_t b = arg32(argument, 3);
        if (n < 0 || a < 0 || a > 16 || b < 0 || b > 16)
            return 2;
        // a fills the low bits, b starts at bit 6 and the flag is bit 15: a = 3, b = 2 with the
        // flag gives 3 + 128 + 0x8000 = 0x8083. The limit of 16 keeps the fields from overlapping.
        frameLineWord[n] = uint16_t(a + (b << 6) + (arg32(argument, 1) != 0 ? 0x8000 : 0));
        return 0;
    }
    case 2:
        // Not a plain read: on success it also disconnects and reconnects the camera.
        return ReadLoaderVersion(static_cast<QLET_VERSION*>(argument));
    case 4:
        put32(argument, 0, int32_t(fullWidth));
        put32(argument, 1, int32_t(fullHeight));
        return 0;
    case 5:
    case 12:
    case 32: {
        const int n = frameIndex(argument);
        if (n < 0)
            return 2;
        const uint8_t flag = arg32(argument, 1) != 0 ? 1 : 0;
        (code == 5 ? frameFlagA : code == 12 ? frameFlagB : frameFlagD)[n] = flag;
        return 0;
    }
    case 6: {
        QLET_LUT table{};
        std::memcpy(&table, argument, sizeof table);
        std::lock_guard<std::mutex> guard(pseudoliveLock);
        // While oneShotState is 1 the table goes straight to pseudolive; otherwise it is kept in
        // lut.
        if (oneShotState.load() == 1)
            pseudolive.setzlut(&table);
        else
            lut = table;
        return 0;
    }
    case 7:
    case 30: {
        // Code 30 resets the whole feature list before reading. It also returns 0 if the read
        // fails, leaving the argument untouched, while code 7 returns the read's status.
        if (code == 30)
            featureListe.reset_all();
        CFrameFeatures ff;
        const int r = featureListe.GetFrameFeatures(0, &ff);
        if (r == 0)
            put32(argument, 0, int32_t(code == 7 ? ff.ownerCaptureDelay : *ff.delayField(7)));
        return code == 7 ? r : 0;
    }
    case 8:
    case 29: {
        CFrameFeatures ff;
        // Reads entry 0, changes one field, writes the entry back and commits; a failure skips the
        // steps after it. Code 29 returns 0 whatever happened, code 8 the status.
        int r = featureListe.GetFrameFeatures(0, &ff);
        if (r == 0) {
            (code == 8 ? ff.ownerCaptureDelay : *ff.delayField(7)) = uint32_t(arg32(argument, 0));
            r = featureListe.SetFrameFeatures0(0, &ff);
        }
        if (r == 0)
            r = featureListe.SetFrameFeatures();
        return code == 8 ? r : 0;
    }
    case 10:
    case 25: {
        const int n = frameIndex(argument);
        if (n < 0)
            return 2;
        // Keeps the low 16 bits. The array is written before the features, so codes 21 and 26
        // return the new value even if the feature write below fails.
        const uint16_t value = uint16_t(arg32(argument, 1));
        (code == 10 ? frameGain : frameOffset)[n] = value;
        CFrameFeatures ff;
        // A failed read or write is reported, not covered by a commit of nothing.
        int r = featureListe.GetFrameFeatures(unsigned(n), &ff);
        if (r != 0)
            return r;
        (code == 10 ? ff.gain : ff.offset) = value;
        r = featureListe.SetFrameFeatures0(unsigned(n), &ff);
        if (r != 0)
            return r;
        return featureListe.SetFrameFeatures();
    }
    case 14: {
        int offsets[4];
        // Copied as a block, again because the caller's pointer may be unaligned.
        std::memcpy(offsets, argument, sizeof offsets);
        imageProcessing.set_offset(offsets);
        return 0;
    }
    case 15: {
        const int n = frameIndex(argument);
        if (n < 0)
            return 2;
        frameByteC[n] = uint8_t(arg32(argument, 1));
        return 0;
    }
    case 16:
        // Here the argument is pure output and must have room for all of headerCameraData.
        std::memcpy(argument, headerCameraData, sizeof headerCameraData);
        return 0;
    case 20: {
        // Layout: a 64-bit pointer in bytes 0 to 7, then a 32-bit value in bytes 8 to 11. The
        // pointer is passed on as it is.
        auto* value = reinterpret_cast<int32_t*>(uintptr_t(arg64(argument, 0)));
        return vexilink_status(Vexil_InternConfig(guid, value, uint32_t(arg32(argument, 2))));
    }
    case 21:
    case 26: {
        const int n = frameIndex(argument);
        if (n < 0)
            return 2;
        // Index 0 is the input and index 1 receives the answer, which comes from the array without
        // asking the camera.
        put32(argument, 1, int32_t((code == 21 ? frameGain : frameOffset)[n]));
        return 0;
    }
    case 22:
        featureValueE = arg32(argument, 0);
        return 0;
    case 28:
        featureValueF = arg32(argument, 0);
        return 0;
    default:
        // 3, 9, 11, 13, 17 and 18 belong to the library object.
        return 2;
    }
}
