/*
 * Runs the loader commands one after another on a single CLoadHexfile object, which carries the
 * connection's guid, the last answer and the step counters. Nearly every command goes through
 * send, which fills answer_, and then judge, which reads it, so an answer must be judged or copied
 * before the next command overwrites it. The stages depend on order: connect, switch to the
 * loader, read its version and flash id, program, restart. A download stops at its first failing
 * stage, while a version query still restarts the application once the loader has been reached.
 */
#include "quillet/api/CLoadHexfile.h"

#include "Toolkit_Orvanta/Common/tk_time.h"
#include "vexilink/VexilinkProtocol.h"
#include "vexilink/vexilink.h"

#include <cmath>
#include <cstring>

namespace quillet {
namespace {

constexpr uint32_t kRebootWaitMs = 10000;
constexpr uint32_t kPingWindowMs = 10000;
constexpr uint32_t kPingPauseMs = 250;
constexpr int kGoodPingsNeeded = 4;
constexpr uint32_t kEraseRetryMs = 1000;
constexpr uint32_t kEraseRetryPauseMs = 100;
constexpr size_t kWriteChunk = 26;

// The bus library hands a camera's answer back with its own result: 23 when the code is not echoed, 23 + e for
// the camera's error byte e. Such a command did reach the camera, and its answer is there to be judged.
bool answered(int busResult) {
    return busResult == Vexil_RES_SUCCESS ||
           (busResult >= Vexil_RES_CAMERA_ERROR && busResult <= Vexil_RES_CAMERA_ERROR + 255);
}

// The unsigned difference survives the counter's wrap: start 0xFFFFFF00 and now 0x00000010 give
// 0x110, that is 272 ms.
uint32_t elapsedSince(int start) {
    return uint32_t(port_time_milli()) - uint32_t(start);
}

} // namespace

void port_sleep(unsigned long ms) {
    tk_sleep_ms(ms);
}

int port_time_milli() {
    const double ms = tk_ticks_ms();
    // Written as a negation so that a NaN reading also ends up as 0, not just a negative one.
    if (!(ms >= 0))
        return 0;
    // The remainder is taken while still a double, because converting a value of 2^32 or more
    // straight to uint32_t is undefined. A reading of 4294967301.7 becomes 5.
    return int(uint32_t(std::fmod(std::floor(ms), 4294967296.0)));
}

// A null text or a length of zero or less becomes length 0; a negative long cast to size_t would
// be huge. reader_ is built from data_ and length_, so both must stay declared before it in the
// class.
CLoadHexfile::CLoadHexfile(uint64_t guid, const void* data, long length, QLET_FIRMWARE_PROGRESS progress,
                           void* user)
    : guid_(guid), data_(static_cast<const char*>(data)), length_(data != nullptr && length > 0 ? size_t(length) : 0),
      progress_(progress), user_(user), reader_(data_, length_) {}

void CLoadHexfile::nachricht() {
    if (progress_ != nullptr)
        progress_(unsigned(step_), kSteps, unsigned(failedStep_), user_);
}

void CLoadHexfile::begin(int step) {
    step_ = step;
    nachricht();
}

// step_ stays as begin left it, and failedStep_ is not cleared again by later steps.
void CLoadHexfile::fail(int step) {
    failedStep_ = step;
    nachricht();
}

int CLoadHexfile::send(uint8_t code, uint32_t timeoutMs, uint8_t byte1, uint8_t byte2) {
    Vexil_REQUEST request{};
    request.command[0] = code;
    request.command[1] = byte1;
    request.command[2] = byte2;
    request.timeout = timeoutMs;
    // Clearing first keeps the previous command's answer from being judged as this one's.
    std::memset(answer_, 0, sizeof answer_);
    request.answer = answer_;
    return Vexil_OperateCommand(guid_, &request);
}

// The checks go from transport to content, since the answer bytes mean something only once the
// camera has answered with the same code. With the code echoed and error byte 1, the result is 3
// by default but 0 when acceptedError is 1.
int CLoadHexfile::judge(int busResult, uint8_t code, uint8_t acceptedError) const {
    if (!answered(busResult))
        return 1;
    if (answer_[0] != code)
        return 2;
    return answer_[1] > acceptedError ? 3 : 0;
}

// ---------------------------------------------------------------- prepare

int CLoadHexfile::On1394testConnectCamera() {
    const int r = Vexil_ConnectCamera(guid_, nullptr, nullptr);
    if (r == Vexil_RES_SUCCESS || r == Vexil_RES_STILL_CONNECTED)
        return 0;
    // A camera that is already in its loader does not connect as a camera, so the loader
    // connection counts as success too.
    if (Vexil_ConnectLoader(guid_) == Vexil_RES_SUCCESS)
        return 0;
    Vexil_DisconnectCamera(guid_);
    return 5;
}

// Each ping uses a fresh connection: the pass connects, asks for the version and disconnects,
// sleeping 250 ms before each of the first two. Four good passes therefore take at least 2 s. The
// window is tested only at the top of the loop, so a pass begun just before 10 s may finish after
// it.
bool CLoadHexfile::fourGoodPings(bool application) {
    const int start = port_time_milli();
    int good = 0;
    while (elapsedSince(start) < kPingWindowMs) {
        port_sleep(kPingPauseMs);
        const int connected =
            application ? Vexil_ConnectCamera(guid_, nullptr, nullptr) : Vexil_ConnectLoader(guid_);
        if (connected == Vexil_RES_SUCCESS) {
            port_sleep(kPingPauseMs);
            const uint8_t code = application ? VLK_CMD_VERSION : VLK_CMD_LOADER_VERSION;
            if (judge(send(code, 300), code) == 0) {
                // Returning here skips the disconnect below, which leaves the camera connected for
                // the caller's next command.
                if (++good == kGoodPingsNeeded)
                    return true;
            } else {
                good = 0;
            }
        }
        Vexil_DisconnectCamera(guid_);
    }
    return false;
}

int CLoadHexfile::On1394testStartLoader() {
    // Error byte 1 still switches: the bus library reports it as 24 with the answer.
    const int r = judge(send(VLK_CMD_ENTER_BOOTLOADER, 500), VLK_CMD_ENTER_BOOTLOADER, 1);
    if (r != 0)
        return r;
    port_sleep(kRebootWaitMs);
    // The connection from before the reboot is dropped so that the pings can connect anew, this
    // time to the loader.
    Vexil_DisconnectCamera(guid_);
    return fourGoodPings(false) ? 0 : 4;
}

int CLoadHexfile::OnLoaderGetLoaderVersion() {
    // Stays 0 unless the answer passes every check below; 4 is set only once the version is
    // stored.
    loaderState_ = 0;
    const int r = judge(send(VLK_CMD_LOADER_VERSION, 500), VLK_CMD_LOADER_VERSION);
    if (r != 0)
        return r;
    if (std::memcmp(answer_ + 12, "1394", 4) != 0)
        return 4;
    LoaderVersion& v = loaderVersion_;
    // Two-byte fields arrive low byte first: 0x34, 0x12 reads as 0x1234.
    v.word2 = uint16_t(answer_[2] | (answer_[3] << 8));
    v.major = answer_[4];
    v.minor = answer_[5];
    v.word6 = uint16_t(answer_[6] | (answer_[7] << 8));
    v.day = answer_[8];
    v.month = answer_[9];
    v.year = uint16_t(answer_[10] | (answer_[11] << 8));
    // Copies 116 bytes from offset 12, which ends exactly at the 128 bytes of answer_; the last
    // byte of text is kept for the terminator.
    std::memcpy(v.text, answer_ + 12, sizeof v.text - 1);
    v.text[sizeof v.text - 1] = '\0';
    loaderState_ = 4;
    return 0;
}

int CLoadHexfile::OnLoaderReadFlashID() {
    // All ones mark an id that has not been read, and remain if the command fails.
    flashId_ = 0xFFFFFFFFu;
    const int r = checked(VLK_CMD_FLASH_ID, 1000);
    if (r != 0)
        return r;
    flashId_ = uint32_t(answer_[4]) | (uint32_t(answer_[5]) << 8) | (uint32_t(answer_[6]) << 16) |
               (uint32_t(answer_[7]) << 24);
    return 0;
}

// The return value counts stages, not steps, so a failure in step 10 returns 4. GetLoaderVersion
// relies on this to tell whether the loader was reached.
int CLoadHexfile::PrepareProgramAppl() {
    begin(1);
    if (On1394testConnectCamera() != 0) {
        fail(1);
        return 1;
    }
    begin(2);
    if (On1394testStartLoader() != 0) {
        fail(2);
        return 2;
    }
    begin(3);
    if (OnLoaderGetLoaderVersion() != 0) {
        fail(3);
        return 3;
    }
    begin(10);
    if (OnLoaderReadFlashID() != 0) {
        fail(10);
        return 4;
    }
    return 0;
}

// ---------------------------------------------------------------- program

int CLoadHexfile::CheckText() {
    // A separate reader does the check, leaving reader_ untouched for the later write.
    TKHexReader check(data_, length_);
    if (check.CheckProgram(0, 0, VLK_LOADER_FLASH_SIZE) == 0)
        return 0;
    problem_ = check.Problem();
    begin(18);
    fail(18);
    return 1;
}

// The program is invalidated first and validated last, with 0 and 1 as the command's argument. Any
// failure in between returns at once, so a partly written flash never gets the final validate.
int CLoadHexfile::ProgramNewAppl() {
    begin(11);
    int r = checked(VLK_CMD_VALIDATE, 10000, 0);
    if (r != 0) {
        fail(11);
        return r;
    }
    begin(12);
    begin(16);
    // Only a command that never reached the camera is sent again; the first answer decides.
    const int start = port_time_milli();
    int sent;
    for (;;) {
        sent = send(VLK_CMD_ERASE, 30000);
        // The time is tested after a send, so at least one erase goes out, and an unanswered one
        // that itself took 1000 ms or longer is not repeated.
        if (answered(sent) || elapsedSince(start) >= kEraseRetryMs)
            break;
        port_sleep(kEraseRetryPauseMs);
    }
    if ((r = judge(sent, VLK_CMD_ERASE)) != 0) {
        fail(16);
        return r;
    }
    begin(17);
    if ((r = checked(VLK_CMD_PROGRAMMING, 10000, 0, 0xAA)) != 0) {
        fail(17);
        return r;
    }
    begin(18);
    // Any write or text fault becomes 4, apart from the 1 to 3 of the single commands.
    if (WriteHexDataToFlash(data_, 0) != 0) {
        fail(18);
        return 4;
    }
    begin(19);
    if ((r = checked(VLK_CMD_PROGRAMMING, 500, 0, 0xEE)) != 0) {
        fail(19);
        return r;
    }
    begin(20);
    if ((r = checked(VLK_CMD_VALIDATE, 5000, 1)) != 0) {
        fail(20);
        return r;
    }
    return 0;
}

int CLoadHexfile::WriteHexDataToFlash(const char* text, uint32_t base) {
    // Compares the pointer, not the characters, because reader_ can only walk the text given to
    // the constructor.
    if (text != data_)
        return 1;
    return reader_.WriteHexData(
        base,
        [](void* self, const uint8_t* data, uint32_t address, size_t count) {
            return static_cast<CLoadHexfile*>(self)->WriteArrayToFlash(data, address, count);
        },
        this);
}

bool CLoadHexfile::ReadNextCharacters(size_t* position, RECORD_TAG* record, int limit) {
    return reader_.ReadNextCharacters(position, record, limit);
}

int CLoadHexfile::WriteArrayToFlash(const uint8_t* data, uint32_t address, size_t count) {
    std::memset(answer_, 0xFF, sizeof answer_);
    while (count > 0) {
        // 26 data bytes follow 6 bytes of code, count and address. A block of 60 bytes at 0x100
        // goes out as 26 at 0x100, 26 at 0x11A and 8 at 0x134. A failing chunk ends the loop with
        // the earlier ones already written.
        const size_t n = count < kWriteChunk ? count : kWriteChunk;
        Vexil_REQUEST request{};
        request.command[0] = VLK_CMD_WRITE_FLASH;
        request.command[1] = uint8_t(n);
        request.command[2] = uint8_t(address);
        request.command[3] = uint8_t(address >> 8);
        request.command[4] = uint8_t(address >> 16);
        request.command[5] = uint8_t(address >> 24);
        std::memcpy(request.command + 6, data, n);
        request.timeout = 10000;
        request.answer = answer_;
        const int r = judge(Vexil_OperateCommand(guid_, &request), VLK_CMD_WRITE_FLASH);
        if (r != 0)
            return r;
        data += n;
        address += uint32_t(n);
        count -= n;
    }
    return 0;
}

// ---------------------------------------------------------------- restart

int CLoadHexfile::RestartAppl() {
    begin(21);
    const int r = OnLoaderStartappl();
    if (r != 0)
        fail(21);
    return r;
}

int CLoadHexfile::OnLoaderStartappl() {
    port_sleep(kPingPauseMs);
    const int r = judge(send(VLK_CMD_START_APPLICATION, 5000), VLK_CMD_START_APPLICATION, 1);
    if (r != 0)
        return r;
    port_sleep(kRebootWaitMs);
    Vexil_DisconnectCamera(guid_);
    if (fourGoodPings(true))
        return 0;
    // The result is 4 whether or not this connection succeeds, since the application did not come
    // up.
    Vexil_ConnectLoader(guid_);
    return 4;
}

// ---------------------------------------------------------------- entry points

int DownloadHexfile(uint64_t guid, const void* data, long length, QLET_FIRMWARE_PROGRESS progress, void* user) {
    CLoadHexfile load(guid, data, length, progress, user);
    if (load.CheckText() != 0 || load.PrepareProgramAppl() != 0 || load.ProgramNewAppl() != 0 ||
        load.RestartAppl() != 0)
        return 1;
    return 0;
}

int GetLoaderVersion(uint64_t guid, QLET_VERSION* version) {
    // No text is needed, as this path never calls CheckText or ProgramNewAppl.
    CLoadHexfile load(guid, nullptr, 0, nullptr, nullptr);
    const int prepared = load.PrepareProgramAppl();
    // Once the loader runs, the application is started again whatever the reading gave.
    if (prepared == 1 || prepared == 2)
        return 1;
    if (prepared == 0 && version != nullptr) {
        const LoaderVersion& v = load.loaderVersion();
        version->Major = v.major;
        version->Minor = v.minor;
        version->Day = v.day;
        version->Month = v.month;
        version->Year = v.year;
        std::memset(version->Text, 0, sizeof version->Text);
        // version->Text must hold at least the 117 bytes of v.text. The fields are filled before
        // the restart, so they may be set even when the function returns 1.
        std::memcpy(version->Text, v.text, sizeof v.text);
    }
    const int restarted = load.RestartAppl();
    return prepared == 0 && restarted == 0 ? 0 : 1;
}

} // namespace quillet
