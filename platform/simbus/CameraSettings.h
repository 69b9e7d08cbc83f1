#pragma once

#include "platform/simbus/Scene.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace simbus {

struct VersionInfo {
    uint8_t major = 0, minor = 0, day = 1, month = 1;
    uint8_t year = 0; // two digits; travels in answer byte 10 with 0 in byte 11
    std::string text;
};

enum class PixelSource { Scene, Ramp, BayerTest, Constant, Buffer };

// How the sensor turns a scene into counts. Levels are in the model's bit depth.
struct SensorSettings {
    std::shared_ptr<const Scene> scene; // null: the synthetic scene
    PixelSource source = PixelSource::Scene;
    uint16_t constant = 1000;                     // PixelSource::Constant
    std::vector<uint16_t> buffer;                 // PixelSource::Buffer, row-major at the full sensor size
    uint16_t bayerTest[4] = {100, 200, 300, 400}; // per Bayer site 0..3 (site = 2 * row parity + column parity)
    double dark = 64.0;                           // counts added to every pixel
    // Counts per exposure tick for radiance 1 as a fraction of full scale: with the default a
    // white patch reaches half scale at 1000 ticks.
    double responsivity = 0.5 / 1000.0;
    double gain = 1.0; // times feature 0x05 in percent (0 = 100 %)
    bool noise = true;
    double readNoise = 2.0;         // counts, standard deviation
    double countsPerElectron = 1.0; // shot noise: variance = signal / countsPerElectron
    uint64_t seed = 1;
    int hotPixels = 0, coldPixels = 0, blinkingPixels = 0, defectColumns = 0;
    double columnOffset = 0.25;        // a defective column's extra level, fraction of full scale
    double vignetting = 0.0;           // relative fall-off at the corners
    double shiftX = 0.0, shiftY = 0.0; // sensor-shift position in pixels
};

// A piezo actuator under the sensor: each frame type is taken with the sensor shifted by that type's current
// scanner position (features 0x32 and 0x33, 0..255 actuator units). A unit is nominally `unitPixels`; the real
// step differs from it by `gainX` and `gainY`, so that shots at the nominal positions miss their grid until the
// positions are corrected. The camera announces block `block` as its scanner position block.
struct PiezoSettings {
    bool fitted = false;
    uint8_t block = 12;
    double unitPixels = 1.0 / 128.0;
    double gainX = 1.0, gainY = 1.0;
};

// The camera behaviour that the protocol leaves open; the defaults are the simulator's choices.
struct CameraSettings {
    // Ownership: commands are answered only when the valid flag is set and the answer's range
    // was announced by the owner.
    bool answerWithoutOwner = false;
    // Error bytes.
    uint8_t unknownCommandError = 1;
    uint8_t malformedError = 2;
    uint8_t enterLoaderError = 0;         // answer to 251 in the application
    bool loaderEnterLoaderError2 = false; // 251 in the loader: error 2 and stay (else reboot into the loader)
    // Timing (simulated milliseconds).
    uint32_t answerLatencyMs = 0;
    uint32_t eraseMs = 100;
    uint32_t rebootDelayMs = 50;
    uint32_t rebootAbsentMs = 500;
    bool neverReturns = false;
    uint32_t startLatencyMs = 0;
    // Answers of single commands are sent in reverse order of arrival, pairwise (tests id matching).
    bool reverseAnswerPairs = false;
    // Versions.
    VersionInfo appVersion{1, 4, 15, 6, 24, "Orvanta camera firmware"};
    VersionInfo loaderVersion{2, 1, 1, 3, 23, " boot loader"}; // the text follows "1394"
    std::optional<VersionInfo> versionAfterFlash;
    uint16_t loaderWord2 = 0x0102, loaderWord6 = 0x0304;
    // Command 11 sub-code 0: when set, answer byte 2 = 1 and these two LE32 values at 108 and 112.
    std::optional<std::pair<uint32_t, uint32_t>> versionExtra;
    // FPGA.
    enum class FpgaCheck { Length, Prefix, Crc } fpgaCheck = FpgaCheck::Length;
    size_t fpgaLength = 0; // 0: any non-empty bitstream
    std::vector<uint8_t> fpgaPrefix;
    uint32_t fpgaCrc = 0; // CRC-32 (IEEE) of the whole bitstream
    uint8_t loadCapabilities = 1;
    uint16_t fpgaTypeValue = 4;
    uint8_t fpgaVersionFlags = 3;
    bool supportsCommandFpgaLoad = true;
    uint16_t fpgaBadReadyCode = 0xE01;
    // Data transfers.
    size_t readChunk = 2048, writeChunk = 2048;
    uint16_t unknownBlockCode = 0xE14, wrongMagicCode = 0xE14;
    bool storeUnknownIds = true;        // host-to-camera blocks of other ids are kept
    uint32_t maxDataLength = 64u << 20; // longer requests are refused with ready code 0xE10
    // Features and frames.
    bool clampFeatures = true; // false: out-of-range values are refused with success 4
    bool offerCounts0A = true;
    int headerVersion = 12, headerWords = 64;
    // The header version of 8-bit frames, 0 for `headerVersion`: a two-frame model numbers its fields in a
    // version that cannot say 8 bits, so its 8-bit fields come under version 17, which says both.
    int eightBitHeaderVersion = 0;
    int headerSequenceKind = 0;     // version 17: the kind of a multi-frame sequence
    std::vector<uint8_t> frameBlob; // when set, every frame is these bytes (JPEG, DNG), zero-padded
    uint16_t packetSize = 4096;
    uint8_t speedCode = 2;
    uint8_t repetitions = 1;
    uint8_t frameStatus = 5;
    bool abortSendsStatus6 = false;
    uint8_t isoTag = 1;
    bool syOnFirstPacket = false;
    uint32_t isoTrailer = 0;
    // Flash and loader.
    size_t flashSize = 1u << 20;
    uint32_t flashId = 0x00BF4A26;
    // When set, a flash erased or written since the start is saved to this file (the whole flash, raw) as the
    // camera goes, so that a program's flashing can be checked from outside it.
    std::string flashOut;
    // Cooling: the code of the cooler command, 0 for a camera without one (the command is then unknown). Request
    // byte 1: 1 on, 0 off, 63 a query that answers 0 (the cooler exists).
    uint8_t coolerCommand = 0;
    // The last `keptFrames` frames sent are kept (their bytes without the padding), so that a test can compare
    // what the host made of a frame with the frame itself.
    size_t keptFrames = 0;
    SensorSettings sensor;
};

} // namespace simbus
