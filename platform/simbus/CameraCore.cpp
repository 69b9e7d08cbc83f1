/*
 * Answers the host's commands and block transfers as the simulated camera would, keeping its
 * register values, flash, FPGA state and data blocks in memory. A command goes to the
 * application's or the loader's command set, depending on the personality set by the last powerUp.
 * The answer comes back in a result that may also ask the caller for a delay or a reboot, since
 * nothing here sleeps or restarts by itself. Planned faults are drawn through takeFault at fixed
 * points, so tests can bend single answers. No lock is taken here: calls have to be serialized by
 * the owner of the core, as Camera1394Front does with its mutex.
 */
#include "platform/simbus/CameraCore.h"

#include "platform/simbus/EventLog.h"
#include "platform/simbus/FrameHeader.h"
#include "platform/simbus/Wire.h"
#include "vexilink/VexilinkProtocol.h"

#include <algorithm>
#include <cstring>
#include <fstream>

namespace simbus {

using wire::getLe16;
using wire::getLe32;
using wire::putLe16;
using wire::putLe32;

// The table is indexed by the enum's value, so its order has to follow Fault::Kind exactly. A new
// kind inserted in the middle needs its name at the same place, or later faults are logged under
// wrong names. A value past the end gives "fault".
const char* faultName(Fault::Kind k) {
    static const char* names[] = {"command_error",
                                  "command_wrong_echo",
                                  "command_wrong_id",
                                  "command_wrong_range",
                                  "command_delay",
                                  "command_no_answer",
                                  "command_transport_timeout",
                                  "response_length",
                                  "frame_success",
                                  "frame_wrong_action",
                                  "frame_delay",
                                  "frame_no_answer",
                                  "frame_answer_length",
                                  "data_ready_code",
                                  "data_wrong_id",
                                  "data_wrong_set",
                                  "data_ready_length",
                                  "data_delay",
                                  "data_never_ready",
                                  "frame_status_value",
                                  "frame_status_before",
                                  "frame_status_delay",
                                  "frame_status_missing",
                                  "frame_status_length",
                                  "header_word",
                                  "frame_blob",
                                  "iso_drop",
                                  "iso_duplicate",
                                  "iso_corrupt_header",
                                  "iso_stall",
                                  "flash_write_error",
                                  "validate_refused",
                                  "loader_text_without_1394",
                                  "fpga_finish_error",
                                  "fpga_bad_bitstream",
                                  "power_loss",
                                  "command_answer_bytes",
                                  "frame_answer_bytes"};
    const size_t i = size_t(k);
    return i < sizeof names / sizeof names[0] ? names[i] : "fault";
}

namespace {

// Bitwise CRC-32 in its common reflected form: start with all ones, shift right, complement at the
// end. The text "123456789" gives 0xCBF43926, and no bytes at all give 0.
uint32_t crc32(const uint8_t* p, size_t n) {
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        // Subtracting the low bit from zero gives a mask of all ones or all zeros, so the
        // polynomial is mixed in only when a 1 is shifted out, without a branch.
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

// Each row holds id, minimum, maximum, mask and initial value. The initial value is what powerUp
// loads for each frame type.
std::vector<FeatureDef> defaultFeatures(const CameraModel& m) {
    const uint16_t w = uint16_t(std::max(m.width, 1)), h = uint16_t(std::max(m.height, 1));
    // The full sensor size is raised to at least the visible size, so a model that leaves it at 0
    // still gets usable limits: width 1392 with full width 0 gives 1392.
    const uint16_t fw = uint16_t(std::max(m.fullWidth, m.width)), fh = uint16_t(std::max(m.fullHeight, m.height));
    // Ids in the order the camera control library builds its lists; bit-group features take
    // their meaning from the masks, plain values from min and max.
    std::vector<FeatureDef> f = {
        {0x00, 0, 0xFFFF, 0xEFFF, 0x0100}, {0x01, 0, 0x4477, 0xFFFF, 0x1100}, {0x34, 1, 2, 0x0003, 1},
        {0x02, 0, 0xFFFF, 0xFFFF, 0x6000}, {0x03, 0, 0xFFFF, 0x0FFF, 0},      {0x04, 0, 3, 0x0003, 0},
        {0x10, 0, 0x07FF, 0x07FF, 0x0006}, {0x11, 0, 1, 0x0001, 0},           {0x12, 0, 7, 0x0007, 0},
        {0x18, 0, 0x2F, 0x002F, 0x0008},   {0x30, 1, 0xFFFF, 0xFFFF, 1000},   {0x31, 0, 0xFFFF, 0xFFFF, 0},
        {0x2E, 0, 0xFFFF, 0xFFFF, 0},      {0x2F, 0, 0xFFFF, 0xFFFF, 0},      {0x32, 0, 0xFFFF, 0xFFFF, 0},
        {0x33, 0, 0xFFFF, 0xFFFF, 0},      {0x2A, 0, 0xFFFF, 0xFFFF, 1000},   {0x2B, 0, 0xFFFF, 0xFFFF, 0},
        {0x1A, 0, 0xFFFF, 0xFFFF, 0},      {0x1B, 0, 0x801F, 0x801F, 0},      {0x1C, 0, 0xFFFF, 0xFFFF, 0},
        {0x1D, 0, 0x801F, 0x801F, 0},      {0x05, 0, 1000, 0xFFFF, 0},        {0x07, 0, 0xFFFF, 0xFFFF, 0},
        {0x06, 0, 3, 0x0003, 0},           {0x40, 0, w, 0xFFFF, 0},           {0x41, 0, w, 0xFFFF, w},
        {0x42, 0, h, 0xFFFF, 0},           {0x43, 0, h, 0xFFFF, h},           {0x44, 0, w, 0xFFFF, 0},
        {0x45, 0, w, 0xFFFF, w},           {0x46, 0, h, 0xFFFF, 0},           {0x47, 0, h, 0xFFFF, h},
        {0x48, 0, fw, 0xFFFF, 0},          {0x49, 0, fw, 0xFFFF, fw},         {0x4A, 0, fh, 0xFFFF, 0},
        {0x4B, 0, fh, 0xFFFF, fh},
    };
    return f;
}

} // namespace

// Features and flash are set up before the final powerUp, because powerUp loads the register
// values from the feature list and compares the flash size with the settings.
CameraCore::CameraCore(const CameraModel& model, uint64_t guid, Personality personality, EventLog* log)
    : model_(model), guid_(guid), personality_(personality), log_(log), values_(kFrameTypes), staged_(kFrameTypes),
      sensor_(model) {
    features_ = defaultFeatures(model);
    // The host tells the two fields of an image apart by the header's frame index, which versions 5, 9 and 17
    // carry (17 only for 8- and 12-bit frames).
    if (model.framesPerImage == 2) {
        settings_.headerVersion = 5;
        settings_.eightBitHeaderVersion = 17;
    }
    // The factory image: some programmed bytes, so that programming needs an erase first.
    flash_.assign(settings_.flashSize, 0xFF);
    // The pattern runs 7, 38, 69 and so on, so the flash does not count as erased and the loader
    // refuses to open programming until an erase command has run. The min keeps the loop inside a
    // flash smaller than 0x8000 bytes.
    for (size_t i = 0; i < std::min<size_t>(flash_.size(), 0x8000); ++i)
        flash_[i] = uint8_t(i * 31 + 7);
    // Preloaded data blocks with the contents their readers check.
    std::vector<uint8_t> dual(10000, 0);
    std::memcpy(dual.data() + 4, "DMQL", 4);
    dual[12] = 1;
    dual[13] = 2;
    dual[28] = 15;
    dual[29] = 6;
    putLe16(dual.data() + 30, 2024);
    // Blocks are keyed by id and set together: this one is found only under id 5, set 6.
    blocks_[{5, 6}] = dual;
    std::vector<uint8_t> white(65536, 0);
    std::memcpy(white.data() + 4, "ZWEK", 4);
    white[12] = 1;
    white[13] = 0;
    white[14] = 15;
    white[15] = 6;
    putLe16(white.data() + 16, 2024);
    blocks_[{6, 0}] = white;
    // The first letter tells a monochrome model from a colour one. The host can replace this block
    // later through dataFromHost.
    blocks_[{85, 0}] = {uint8_t(model.monochrome() ? 'M' : 'C'), 'O', 'L', 0};
    std::vector<uint8_t> defects(16, 0);
    defects[0] = 0x45;
    defects[1] = 0x23;
    putLe32(defects.data() + 8, 0x00010000);
    putLe32(defects.data() + 12, 1718438400u);
    blocks_[{86, 0}] = defects;
    powerUp(personality);
}

// The log pointer may be null; events are then dropped and everything else works the same.
void CameraCore::log(const std::string& kind, int64_t code, const std::string& note) {
    if (!log_)
        return;
    LogEntry e;
    e.actor = guid_;
    e.kind = kind;
    e.code = code;
    e.note = note;
    log_->append(std::move(e));
}

// Finds the first planned fault of this kind that applies to the call and uses up one of its
// counts. A negative match or where accepts any key or place, a count of 0 means used up, and a
// negative count never runs out. The copy returned still has the count from before the decrement.
std::optional<Fault> CameraCore::takeFault(Fault::Kind kind, int64_t key, int64_t where) {
    // The counters run parallel to the fault list by index; faults added since the last call start
    // at 0 seen.
    faultSeen_.resize(faults_.size(), 0);
    for (size_t i = 0; i < faults_.size(); ++i) {
        Fault& f = faults_[i];
        if (f.kind != kind || (f.match >= 0 && f.match != key) || f.count == 0)
            continue;
        if (f.where >= 0 && f.where != where)
            continue;
        // With skip 2 and count 1, the first two matching calls pass, the third fires and the
        // fourth finds the count at 0. A fault that is still skipping lets the search go on, so
        // one call can advance several counters.
        if (faultSeen_[i]++ < f.skip)
            continue;
        Fault hit = f;
        if (f.count > 0)
            --f.count;
        log("fault", key, faultName(kind));
        return hit;
    }
    return std::nullopt;
}

// Adds the piezo to the feature list and can be called again: an entry with the same id is removed
// first, so no duplicate arises. Block 1, for example, becomes feature 0x51.
void CameraCore::fitPiezo(const PiezoSettings& piezo) {
    piezo_ = piezo;
    piezo_.fitted = true;
    for (auto& f : features_)
        if (f.id == 0x32 || f.id == 0x33)
            f.minimum = 0, f.maximum = 255;
    // Class 6 (a scanner position) naming the current-position feature 0x32.
    const uint8_t id = uint8_t(0x50 + piezo.block);
    features_.erase(std::remove_if(features_.begin(), features_.end(), [&](const FeatureDef& f) { return f.id == id; }),
                    features_.end());
    features_.push_back({id, 0x3206, 0x3206, 0xFFFF, 0x3206});
    // The current values are written here as well, since the initial value of a feature takes
    // effect only at the next powerUp.
    for (auto& row : values_)
        row[id] = 0x3206;
}

// Turns the two position registers of a frame type into an image shift. The registers are read as
// signed 16-bit numbers, so 0xFFFF counts as -1; a position of 10 with unitPixels 0.5 and gain 2
// gives a shift of 10.
std::pair<double, double> CameraCore::piezoShift(int type) const {
    if (!piezo_.fitted)
        return {0.0, 0.0};
    const double x = int16_t(value(type, 0x32)), y = int16_t(value(type, 0x33));
    return {x * piezo_.unitPixels * piezo_.gainX, y * piezo_.unitPixels * piezo_.gainY};
}

// Resets what a real restart would lose: register values, staged values, a half-done FPGA load and
// the programming stage. Flash contents, the valid mark, data blocks and planned faults are not
// touched, so they survive a reboot.
void CameraCore::powerUp(Personality p) {
    personality_ = p;
    fpgaStatus_ = 0;
    cooling_ = false;
    fpgaLoading_ = false;
    fpgaBuffer_.clear();
    dropTransfer();
    for (int t = 0; t < kFrameTypes; ++t) {
        // Ids without a feature entry stay at 0; the loop below fills in only the listed ones.
        values_[size_t(t)].fill(0);
        staged_[size_t(t)].fill(-1);
        for (const auto& f : features_)
            values_[size_t(t)][f.id] = f.initial;
    }
    reps_.fill(settings_.repetitions);
    programming_ = Programming::Idle;
    flashWrites_ = 0;
    // The flash size in the settings may have been changed since construction. Added space reads
    // as erased, and a smaller size cuts off the end.
    if (flash_.size() != settings_.flashSize)
        flash_.resize(settings_.flashSize, 0xFF);
    // A new application version shows up only after a validated flash and a boot into the
    // application. It replaces the version in the settings, so later version answers report it
    // too.
    if (p == Personality::Application && flashed_ && settings_.versionAfterFlash)
        settings_.appVersion = *settings_.versionAfterFlash;
}

// ---------------------------------------------------------------- commands

void CameraCore::answerVersion(std::array<uint8_t, 128>& a, const VersionInfo& v) {
    // Bytes 0 to 3 are left alone, so callers can put status and flags there before or after this
    // call.
    a[4] = v.major;
    a[5] = v.minor;
    a[8] = v.day;
    a[9] = v.month;
    a[10] = v.year; // two-digit year, byte 11 stays 0
    a[11] = 0;
    // At most 115 characters are copied, to bytes 12 to 126; byte 127 is not written, which leaves
    // room for the terminating zero.
    const size_t n = std::min<size_t>(v.text.size(), 128 - 12 - 1);
    std::memcpy(a.data() + 12, v.text.data(), n);
}

// Runs one command block and then applies the answer faults. The block needs at least 32 bytes, as
// a full flash write reads its data from offsets 6 to 31.
CameraCore::CommandResult CameraCore::command(const uint8_t* cmd) {
    log("command", cmd[0]);
    CommandResult r = personality_ == Personality::Application ? applicationCommand(cmd) : loaderCommand(cmd);
    r.answer[0] = cmd[0];
    // The faults change only the answer. Whatever the command did to the camera, and any reboot it
    // asked for, still stands.
    if (auto f = takeFault(Fault::Kind::CommandError, cmd[0]))
        r.answer[1] = uint8_t(f->value);
    if (auto f = takeFault(Fault::Kind::CommandWrongEcho, cmd[0]))
        r.answer[0] = uint8_t(f->value);
    return r;
}

CameraCore::CommandResult CameraCore::applicationCommand(const uint8_t* c) {
    CommandResult r;
    auto& a = r.answer;
    // The cooler's command number is configurable, so it is tested before the switch and wins over
    // a fixed command with the same number. A setting of 0 turns it off.
    if (settings_.coolerCommand != 0 && c[0] == settings_.coolerCommand) {
        if (c[1] == 0 || c[1] == 1)
            cooling_ = c[1] == 1;
        // Value 63 is accepted without changing the cooler state; anything other than 0, 1 and 63
        // is answered as malformed.
        a[1] = c[1] == 0 || c[1] == 1 || c[1] == 63 ? 0 : settings_.malformedError;
        log("cooler", c[1]);
        return r;
    }
    switch (c[0]) {
    case VLK_CMD_VERSION:
        answerVersion(a, settings_.appVersion);
        break;
    case VLK_CMD_FPGA_TYPE:
        putLe16(a.data() + 2, settings_.fpgaTypeValue);
        // The two flag bits move to bits 3 and 4 of the byte: flags 2 give 0x10, flags 3 give
        // 0x18.
        a[4] = uint8_t((settings_.fpgaVersionFlags & 3u) << 3);
        break;
    case VLK_CMD_VERSION_EX: {
        const uint8_t sub = c[3];
        if (sub > 7) {
            a[1] = settings_.malformedError;
            break;
        }
        VersionInfo v = settings_.appVersion;
        if (sub == 1) {
            // Sub-command 1 reports the FPGA state in byte 2: 0x82 when loaded, 0x01 after a
            // failed load, 0 when no load has finished since power-up.
            a[2] = fpgaStatus_ == 2 ? 0x82 : fpgaStatus_ == 1 ? 0x01 : 0x00;
            v.text = "FPGA";
        }
        answerVersion(a, v);
        // This has to come after answerVersion: the two extra words occupy bytes 108 to 115, and a
        // version text longer than 96 characters would otherwise overwrite them.
        if (sub == 0 && settings_.versionExtra) {
            a[2] = 1;
            putLe32(a.data() + 108, settings_.versionExtra->first);
            putLe32(a.data() + 112, settings_.versionExtra->second);
        }
        break;
    }
    case VLK_CMD_FPGA_STATUS:
        a[VLK_FPGA_ANSWER_STATUS] = fpgaStatus_;
        a[VLK_FPGA_ANSWER_CAPABILITIES] = settings_.loadCapabilities;
        a[VLK_FPGA_ANSWER_CAPS_VALID] = 0xFF;
        break;
    case VLK_CMD_TEXT:
        break;
    case VLK_CMD_DATA_ID_INFO: {
        a[4] = c[2];
        // Only set 0 is looked up, and an unknown id reports size 0 instead of an error. Id 86,
        // preloaded with 16 bytes, reports 16 at first.
        auto it = blocks_.find({c[2], 0});
        putLe32(a.data() + 12, it == blocks_.end() ? 0u : uint32_t(it->second.size()));
        break;
    }
    case VLK_CMD_OFFSET_GAIN: {
        // Without an entry for this key the answer falls back to 1000 and 100.
        auto it = gainOffset_.find(c[1]);
        const auto go = it == gainOffset_.end() ? std::pair<uint16_t, uint16_t>{1000, 100} : it->second;
        putLe16(a.data() + 4, go.first);
        putLe16(a.data() + 6, go.second);
        break;
    }
    case VLK_CMD_EEPROM_DELAYS:
        if (c[1] != 12 || (c[3] != 13 && c[3] != 14)) {
            a[1] = settings_.malformedError;
            break;
        }
        {
            // The value goes out as three bytes, lowest first: 1200 is 0x0004B0 and is sent as B0
            // 04 00.
            const uint32_t v = (c[3] == 13 ? 1200u : 2400u) & 0x7FFFFFu;
            a[4] = uint8_t(v);
            a[5] = uint8_t(v >> 8);
            a[6] = uint8_t(v >> 16);
        }
        break;
    case VLK_CMD_FPGA_LOAD:
        if (!settings_.supportsCommandFpgaLoad) {
            a[1] = 1;
            break;
        }
        // A load runs as prepare, data chunks through largeCommand, then finish. Prepare drops
        // whatever an earlier attempt left behind, including its failure mark.
        if (c[1] == VLK_FPGA_LOAD_PREPARE) {
            fpgaBuffer_.clear();
            fpgaExpected_ = getLe32(c + 2);
            fpgaLoading_ = true;
            fpgaLoadFailed_ = false;
        } else if (c[1] == VLK_FPGA_LOAD_FINISH) {
            // The content is checked only once the load is complete, so an incomplete one does not
            // use up a planned bad-bitstream fault. Finish also closes the load, and a second
            // finish without a new prepare fails.
            const bool ok =
                fpgaLoading_ && !fpgaLoadFailed_ && fpgaBuffer_.size() == fpgaExpected_ && fpgaAccepts(fpgaBuffer_);
            fpgaLoading_ = false;
            // The planned fault overrides even a good load and leaves the FPGA marked as failed. A
            // fault value of 0 is replaced by 3, so that the answer is still an error.
            if (auto f = takeFault(Fault::Kind::FpgaFinishError, VLK_CMD_FPGA_LOAD)) {
                a[1] = uint8_t(f->value ? f->value : 3);
                fpgaStatus_ = 1;
            } else {
                a[1] = ok ? 0 : 3;
                fpgaStatus_ = ok ? 2 : 1;
            }
            log("fpga", fpgaStatus_, "command load finished");
        } else {
            a[1] = settings_.malformedError;
        }
        break;
    case VLK_CMD_ENTER_BOOTLOADER:
        a[1] = settings_.enterLoaderError;
        // Only the wish to reboot is returned; the personality stays as it is until powerUp is
        // called.
        if (a[1] == 0)
            r.reboot = Reboot::ToLoader;
        break;
    default:
        a[1] = settings_.unknownCommandError;
        break;
    }
    return r;
}

// The loader's commands enforce an order: erase, open programming (0xAA), write, end programming
// (0xEE), validate with 1, start the application. A step out of order is answered with the
// malformed error.
CameraCore::CommandResult CameraCore::loaderCommand(const uint8_t* c) {
    CommandResult r;
    auto& a = r.answer;
    const uint8_t err2 = settings_.malformedError;
    switch (c[0]) {
    case VLK_CMD_LOADER_VERSION: {
        const VersionInfo& v = settings_.loaderVersion;
        putLe16(a.data() + 2, settings_.loaderWord2);
        a[4] = v.major;
        a[5] = v.minor;
        putLe16(a.data() + 6, settings_.loaderWord6);
        a[8] = v.day;
        a[9] = v.month;
        a[10] = v.year;
        // The first four characters of the text tell the host whether this is a 1394 loader; the
        // fault swaps them for "0000".
        const std::string text = (takeFault(Fault::Kind::LoaderTextWithout1394, c[0]) ? "0000" : "1394") + v.text;
        std::memcpy(a.data() + 12, text.data(), std::min<size_t>(text.size(), 115));
        break;
    }
    case VLK_CMD_FLASH_ID:
        putLe32(a.data() + 4, settings_.flashId);
        break;
    case VLK_CMD_VALIDATE:
        if (c[1] == 0) {
            flashValid_ = false;
        } else if (c[1] == 1) {
            // The fault is asked for only when programming has ended properly, so a validate that
            // comes too early does not use it up.
            if (programming_ != Programming::Ended || takeFault(Fault::Kind::ValidateRefused, c[0]))
                a[1] = err2;
            else {
                flashValid_ = true;
                flashed_ = true;
            }
        } else {
            a[1] = err2;
        }
        break;
    case VLK_CMD_ERASE:
        // An erase also takes away the valid mark and closes any open programming, so the
        // application cannot be started until a new image has been written and validated. The
        // erase time is passed to the caller as a delay.
        std::fill(flash_.begin(), flash_.end(), 0xFF);
        flashChanged_ = true;
        flashValid_ = false;
        programming_ = Programming::Idle;
        r.delayMs = settings_.eraseMs;
        break;
    case VLK_CMD_PROGRAMMING:
        if (c[2] == 0xAA) {
            // The whole flash is scanned, so a single programmed byte anywhere is enough to
            // refuse. Reopening after a write therefore needs another erase.
            if (!std::all_of(flash_.begin(), flash_.end(), [](uint8_t b) { return b == 0xFF; }))
                a[1] = err2;
            else {
                programming_ = Programming::Open;
                flashWrites_ = 0;
            }
        } else if (c[2] == 0xEE) {
            if (programming_ != Programming::Open)
                a[1] = err2;
            else
                programming_ = Programming::Ended;
        } else {
            a[1] = err2;
        }
        break;
    case VLK_CMD_WRITE_FLASH: {
        const size_t n = c[1];
        const uint64_t addr = getLe32(c + 2);
        // Refused writes count too. The count restarts when programming opens, so a fault with
        // where 3 hits the third write after that, and the flash stays unchanged by that write.
        ++flashWrites_;
        if (auto f = takeFault(Fault::Kind::FlashWriteError, c[0], flashWrites_)) {
            a[1] = uint8_t(f->value ? f->value : 2);
            break;
        }
        // The address is held in 64 bits, so adding the length to one near 0xFFFFFFFF cannot wrap
        // round and pass the size check.
        if (programming_ != Programming::Open || n < 1 || n > 26 || addr + n > flash_.size()) {
            a[1] = err2;
            break;
        }
        // All target bytes are checked before any is written, so a refused write changes nothing.
        bool erased = true;
        for (size_t i = 0; i < n; ++i)
            erased &= flash_[size_t(addr) + i] == 0xFF;
        if (!erased) {
            a[1] = err2;
            break;
        }
        std::memcpy(flash_.data() + addr, c + 6, n);
        // saveFlash writes a file only when this mark is set.
        flashChanged_ = true;
        break;
    }
    case VLK_CMD_START_APPLICATION:
        if (flashValid_)
            r.reboot = Reboot::ToApplication;
        else
            a[1] = err2;
        break;
    case VLK_CMD_ENTER_BOOTLOADER:
        if (settings_.loaderEnterLoaderError2)
            a[1] = err2;
        else
            r.reboot = Reboot::ToLoader;
        break;
    default:
        a[1] = settings_.unknownCommandError; // also command 1: the host falls back to 225
        break;
    }
    return r;
}

// Takes one chunk of FPGA data between the prepare and finish commands. The command number is
// echoed on each path, and refusals differ by cause: wrong personality, command or length, loading
// not supported, or a malformed chunk.
CameraCore::CommandResult CameraCore::largeCommand(const uint8_t* cmd, size_t len) {
    CommandResult r;
    r.answer[0] = cmd[0];
    log("large_command", cmd[0], std::to_string(cmd[1]));
    if (personality_ != Personality::Application || cmd[0] != VLK_CMD_FPGA_LOAD || len < 4) {
        r.answer[1] = settings_.unknownCommandError;
        return r;
    }
    if (!settings_.supportsCommandFpgaLoad) {
        r.answer[1] = 1;
        return r;
    }
    if (cmd[1] != VLK_FPGA_LOAD_DATA) {
        r.answer[1] = settings_.malformedError;
        return r;
    }
    const size_t n = getLe16(cmd + 2);
    // A bad chunk marks the whole load as failed, so finish reports an error even if good chunks
    // follow. Only a new prepare clears the mark.
    if (!fpgaLoading_ || n > VLK_LARGE_COMMAND_DATA || 4 + n > len) {
        fpgaLoadFailed_ = true;
        r.answer[1] = settings_.malformedError;
        return r;
    }
    // Chunks carry no offset and are appended as they arrive, so the host has to send them in
    // order. Finish compares the total with the size announced at prepare.
    fpgaBuffer_.insert(fpgaBuffer_.end(), cmd + 4, cmd + 4 + n);
    // The chunk is already stored when a fault alters the answer. These faults share their counts
    // with command(), because both use the command number as key.
    if (auto f = takeFault(Fault::Kind::CommandError, cmd[0]))
        r.answer[1] = uint8_t(f->value);
    if (auto f = takeFault(Fault::Kind::CommandWrongEcho, cmd[0]))
        r.answer[0] = uint8_t(f->value);
    return r;
}

// Decides for both ways of loading, by command and by data block, whether the bitstream is taken.
// The planned fault is looked up with key -1, so only one without a specific match applies.
bool CameraCore::fpgaAccepts(const std::vector<uint8_t>& bits) {
    if (takeFault(Fault::Kind::FpgaBadBitstream, -1))
        return false;
    if (bits.empty())
        return false;
    // An expected length of 0 switches this check off.
    if (settings_.fpgaLength && bits.size() != settings_.fpgaLength)
        return false;
    switch (settings_.fpgaCheck) {
    case CameraSettings::FpgaCheck::Prefix:
        // The size is compared first, since std::equal would otherwise read past the end of a
        // short bitstream.
        return bits.size() >= settings_.fpgaPrefix.size() &&
               std::equal(settings_.fpgaPrefix.begin(), settings_.fpgaPrefix.end(), bits.begin());
    case CameraSettings::FpgaCheck::Crc:
        return crc32(bits.data(), bits.size()) == settings_.fpgaCrc;
    default:
        return true;
    }
}

bool CameraCore::saveFlash() const {
    // Having nothing to save counts as success: no output path, or a flash that was never erased
    // or written.
    if (settings_.flashOut.empty() || !flashChanged_)
        return true;
    std::ofstream out(settings_.flashOut, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(flash_.data()), std::streamsize(flash_.size()));
    return bool(out);
}

// ---------------------------------------------------------------- data blocks

CameraCore::ReadyInfo CameraCore::dataFromHost(uint8_t id, uint8_t set, const std::vector<uint8_t>& data,
                                               uint32_t length, std::vector<std::vector<uint8_t>>* batch) {
    // The ready answer repeats the announced length, even when fewer bytes arrived.
    ReadyInfo ri{VLK_DATA_SUCCESS, length};
    // Bytes beyond the announced length are cut off: 512 received with length 500 keeps 500.
    std::vector<uint8_t> bytes(data.begin(), data.begin() + std::min<size_t>(data.size(), length));
    // Outside the application this id gets no FPGA handling and falls through to the branches
    // below.
    if (id == VLK_DATA_ID_FPGA && personality_ == Personality::Application) {
        const bool ok = fpgaAccepts(bytes);
        fpgaStatus_ = ok ? 2 : 1;
        if (!ok)
            ri.code = settings_.fpgaBadReadyCode;
        log("fpga", fpgaStatus_, "data load");
    } else if (id == VLK_DATA_ID_BATCH) {
        // The batch is cut into whole command blocks, which are handed to the caller and not run
        // here. An incomplete block at the end is ignored.
        for (size_t off = 0; off + VLK_COMMAND_BLOCK_SIZE <= bytes.size(); off += VLK_COMMAND_BLOCK_SIZE)
            if (batch)
                batch->emplace_back(bytes.begin() + long(off), bytes.begin() + long(off + VLK_COMMAND_BLOCK_SIZE));
    } else if (id == 85) {
        // An empty upload leaves the existing block in place, whereas the branch for other ids
        // stores empty data as well.
        if (!bytes.empty())
            blocks_[{85, set}] = bytes;
    } else if (settings_.storeUnknownIds) {
        blocks_[{id, set}] = bytes;
    } else {
        ri.code = settings_.unknownBlockCode;
    }
    return ri;
}

// A missing block gives no value, which the caller can tell from a short one. A block smaller than
// the request is returned whole: 100 bytes requested from a 16-byte block give 16. The result is a
// copy, so a later upload does not change it.
std::optional<std::vector<uint8_t>> CameraCore::dataToHost(uint8_t id, uint8_t set, uint32_t requested) {
    auto it = blocks_.find({id, set});
    if (it == blocks_.end())
        return std::nullopt;
    const size_t n = std::min<size_t>(requested, it->second.size());
    return std::vector<uint8_t>(it->second.begin(), it->second.begin() + long(n));
}

} // namespace simbus
