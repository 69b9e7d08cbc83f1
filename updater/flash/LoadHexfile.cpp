/*
 * Checks a firmware hex text and flashes it into a 1394 camera through the camera's boot loader.
 * DownloadHexfile runs four stages on one CLoadHexfile: check the text, bring the camera into its
 * loader, replace the program, and restart into it; the first failure ends the run. Commands share
 * the buffer answer_, so an answer has to be read before the next command is sent. Step and Fail
 * report progress and failures through the callback, and the two restart waits reconnect in a loop
 * until the camera answers or time runs out.
 */
#include "updater/flash/LoadHexfile.h"

#include "platform/win32/windows.h"
#include "updater/log/Log.h"
#include "vexilink/VexilinkProtocol.h"
#include "vexilink/windows/VexilinkWin.h"

#include <cstdio>
#include <cstring>

namespace updater {
namespace {

constexpr uint32_t kBusReset = 0x42525354u; // 'BRST'

// Deadlines on the 32-bit tick count, compared so that its wrap-around is harmless.
bool passed(DWORD deadline) {
    // The signed difference survives the wrap: with deadline 0x10 and tick 0xFFFFFFF0 it is -32,
    // not yet passed. Deadlines must lie less than 2^31 ms ahead, about 24 days.
    return int32_t(GetTickCount() - deadline) >= 0;
}

} // namespace

int CheckHexfile(const char* hex, size_t size, TKHexProblem* problem) {
    TKHexReader reader(hex, hex != nullptr ? size : 0);
    // Works on the text alone and sends nothing, so it can run without a camera.
    const int r = reader.CheckProgram(0, 0, VLK_LOADER_FLASH_SIZE);
    if (problem != nullptr)
        *problem = reader.Problem();
    return r;
}

int DownloadHexfile(uint32_t guidLow, uint32_t guidHigh, const char* hex, size_t size, ProgressCallback callback,
                    void* user, TKHexProblem* refused) {
    CLoadHexfile load(guidLow, guidHigh, hex, size, callback, user);
    // The check comes first so that a bad text is refused before the first command. The stages'
    // own codes all become 1; refused tells the caller about the text.
    if (load.CheckText(refused) != 0 || load.PrepareProgramAppl() != 0 || load.ProgramNewAppl() != 0 ||
        load.RestartAppl() != 0)
        return 1;
    return 0;
}

// hex_ points at the caller's text, which must outlive this object. reader_ takes size_, so size_
// must be declared before it in the class.
CLoadHexfile::CLoadHexfile(uint32_t guidLow, uint32_t guidHigh, const char* hex, size_t size,
                           ProgressCallback callback, void* user)
    : guidLow_(guidLow), guidHigh_(guidHigh), hex_(hex), size_(hex ? size : 0), callback_(callback), user_(user),
      reader_(hex, size_) {}

void CLoadHexfile::nachricht() {
    if (callback_)
        callback_(step_, kSteps, failedStep_, user_);
}

void CLoadHexfile::Step(int step) {
    step_ = step;
    nachricht();
}

// The log line describes the last command sent, so call this before sending another.
void CLoadHexfile::Fail(int step) {
    failedStep_ = step;
    UPDATER_LOG("CLoadHexfile", kLogError, "step %i failed: command %u, bus result %i, camera error %u", step,
                unsigned(lastCommand_), lastBusResult_, unsigned(answer_[1]));
    nachricht();
}

int CLoadHexfile::CheckText(TKHexProblem* refused) {
    TKHexProblem problem;
    if (CheckHexfile(hex_, size_, &problem) == 0)
        return 0;
    if (refused != nullptr)
        *refused = problem;
    // Nothing has reached the camera: it keeps its program.
    UPDATER_LOG("CLoadHexfile::CheckText", kLogError, "firmware text refused, line %zu: %s (address 0x%llX)",
                problem.line, TKHexErrorText(problem.error), static_cast<unsigned long long>(problem.address));
    // A refusal is reported as step 18, the writing step. Fail is not used, since its log line
    // would describe a command that was never sent.
    Step(18);
    failedStep_ = 18;
    nachricht();
    return 1;
}

int CLoadHexfile::Send(uint8_t code, uint32_t timeoutMs, uint8_t byte1, uint8_t byte2) {
    Vexil_REQUEST r{};
    r.command[0] = code;
    r.command[1] = byte1;
    r.command[2] = byte2;
    r.timeout = timeoutMs;
    // Cleared so that a leftover from the previous command cannot pass for this one's answer.
    std::memset(answer_, 0, sizeof answer_);
    r.answer = answer_;
    lastCommand_ = code;
    return lastBusResult_ = Vexil_OperateCommand(guidLow_, guidHigh_, &r);
}

// Byte 0 of an answer repeats the command code and byte 1 is the camera's error. Returns 1 for a
// bus error, 2 for another code, 3 for a camera error; an answer of the code and then 5 gives 3.
int CLoadHexfile::Checked(uint8_t code, uint32_t timeoutMs, uint8_t byte1, uint8_t byte2) {
    if (Send(code, timeoutMs, byte1, byte2) != 0)
        return 1;
    if (answer_[0] != code)
        return 2;
    return answer_[1] != 0 ? 3 : 0;
}

// ---------------------------------------------------------------- prepare

int CLoadHexfile::PrepareProgramAppl() {
    Step(1);
    const int c = Vexil_ConnectCamera(guidLow_, guidHigh_, nullptr, nullptr);
    // 0 and 12 both go on; after other results the loader connection is tried, which reaches a
    // camera left in its loader.
    if (c != 0 && c != 12) {
        const int loader = Vexil_ConnectLoader(guidLow_, guidHigh_);
        if (loader != 0) {
            Vexil_DisconnectCamera(guidLow_, guidHigh_);
            UPDATER_LOG("CLoadHexfile::PrepareProgramAppl", kLogError,
                        "Vexil_ConnectCamera returned %i, Vexil_ConnectLoader %i", c, loader);
            Fail(1);
            return 1;
        }
    }
    Step(2);
    if (On1394testStartLoader() != 0) {
        Fail(2);
        return 2;
    }
    Step(3);
    if (OnLoaderGetLoaderVersion() != 0) {
        Fail(3);
        return 3;
    }
    Step(10);
    // Return codes count the stages, not the steps: a failed step 10 returns 4.
    if (OnLoaderReadFlashID() != 0) {
        Fail(10);
        return 4;
    }
    return 0;
}

int CLoadHexfile::On1394testStartLoader() {
    static const char* const kSite = "CLoadHexfile::On1394testStartLoader";
    const int r = Send(VLK_CMD_ENTER_BOOTLOADER, 5000);
    // 24 and 25: the camera answered with its error 1 or 2, judged below.
    if (r != 0 && r != 24 && r != 25) {
        UPDATER_LOG(kSite, kLogError, "OperateCommand restart into bootloader %i", r);
        return 1;
    }
    if (answer_[0] != VLK_CMD_ENTER_BOOTLOADER) {
        UPDATER_LOG(kSite, kLogError, "OperateCommand restart into bootloader wrong answer");
        return 2;
    }
    if (answer_[1] == 2) {
        // A loader answers that it runs already: a camera left in its loader is flashed again.
        UPDATER_LOG(kSite, kLogInfo, "Already in bootloader mode");
        return 0;
    }
    if (answer_[1] != 0 && answer_[1] != 1) {
        UPDATER_LOG(kSite, kLogInfo, "OperateCommand restart into bootloader error %u", unsigned(answer_[1]));
        return 3;
    }
    Sleep(2000);
    // Bus resets fall due 3, 7 and 11 seconds after this point and so on: the deadline moves on
    // from its old value, not from the present time.
    DWORD busReset = GetTickCount() + 3000;
    const DWORD overall = GetTickCount() + 40000;
    while (!passed(overall)) {
        Vexil_DisconnectCamera(guidLow_, guidHigh_);
        Sleep(500);
        if (Vexil_ConnectLoader(guidLow_, guidHigh_) != 0) {
            if (passed(busReset)) {
                UPDATER_LOG(kSite, kLogInfo, "Busreset initiated");
                busReset += 4000;
                Vexil_InternConfig(guidLow_, guidHigh_, nullptr, kBusReset);
                Sleep(500);
            } else {
                UPDATER_LOG(kSite, kLogInfo, "ConnectLoader failed");
            }
            continue;
        }
        // A connection alone is not enough: the loader must also answer a command, otherwise the
        // loop disconnects and tries again.
        const int v = Checked(VLK_CMD_LOADER_VERSION, 500);
        if (v == 0)
            return 0;
        UPDATER_LOG(kSite, kLogInfo, "GetLoaderVersion failed (%d)", v);
    }
    UPDATER_LOG(kSite, kLogError, "Timeout starting loadermode");
    return 4;
}

int CLoadHexfile::OnLoaderGetLoaderVersion() {
    static const char* const kSite = "CLoadHexfile::OnLoaderGetLoaderVersion";
    // Stays 0 on failure and becomes 4 once the fields are filled.
    loaderState_ = 0;
    const int r = Checked(VLK_CMD_LOADER_VERSION, 500);
    if (r != 0) {
        UPDATER_LOG(kSite, kLogInfo, "GetLoaderVersion failed");
        return r;
    }
    if (std::memcmp(answer_ + 12, "1394", 4) != 0) {
        UPDATER_LOG(kSite, kLogInfo, "GetLoaderVersion - old loader detected");
        return 4;
    }
    // Words arrive low byte first: 0x34, 0x12 gives 0x1234.
    loaderWord2_ = uint16_t(answer_[2] | (answer_[3] << 8));
    loaderByte4_ = answer_[4];
    loaderByte5_ = answer_[5];
    loaderWord6_ = uint16_t(answer_[6] | (answer_[7] << 8));
    loaderByte8_ = answer_[8];
    loaderByte9_ = answer_[9];
    loaderWord10_ = uint16_t(answer_[10] | (answer_[11] << 8));
    // Copies answer bytes 12 to 127; the terminator at index 116 needs a 117th byte in
    // loaderText_.
    std::memcpy(loaderText_, answer_ + 12, 116);
    loaderText_[116] = 0;
    loaderState_ = 4;
    return 0;
}

int CLoadHexfile::OnLoaderReadFlashID() {
    flashId_ = 0xFFFFFFFFu;
    const int r = Checked(VLK_CMD_FLASH_ID, 1000);
    if (r != 0) {
        UPDATER_LOG("CLoadHexfile::OnLoaderReadFlashID", kLogError, "Could not read flashID");
        return r;
    }
    // Each byte is widened first, since shifting a byte of 0x80 or more by 24 would overflow an
    // int.
    flashId_ = uint32_t(answer_[4]) | (uint32_t(answer_[5]) << 8) | (uint32_t(answer_[6]) << 16) |
               (uint32_t(answer_[7]) << 24);
    return 0;
}

// ---------------------------------------------------------------- program

int CLoadHexfile::ProgramNewAppl() {
    static const char* const kSite = "CLoadHexfile::ProgramNewAppl";
    Step(11);
    // The old program is marked invalid before the erase, and step 20 marks the new one valid
    // after the writing, so a failure in between does not leave a half-written program marked
    // valid.
    int r = Checked(VLK_CMD_VALIDATE, 10000, 0);
    if (r != 0) {
        Fail(11);
        UPDATER_LOG(kSite, kLogError, "Invalidating old program returned %i", r);
        return r;
    }
    Step(12);
    Step(16);
    // Any result but 0 and 24 carries no usable answer: retried every 100 ms for a second, camera errors too.
    const DWORD until = GetTickCount() + 1000;
    int sent;
    for (;;) {
        sent = Send(VLK_CMD_ERASE, 30000);
        if (sent == 0 || sent == 24 || passed(until))
            break;
        Sleep(100);
    }
    // The codes match Checked, except that bus result 24 is let through and judged by the answer:
    // 24 with error byte 1 gives 3.
    r = sent != 0 && sent != 24 ? 1 : answer_[0] != VLK_CMD_ERASE ? 2 : answer_[1] != 0 ? 3 : 0;
    if (r != 0) {
        Fail(16);
        return r;
    }
    Step(17);
    if ((r = Checked(VLK_CMD_PROGRAMMING, 10000, 0, 0xAA)) != 0) {
        Fail(17);
        return r;
    }
    Step(18);
    if (WriteHexDataToFlash(hex_, 0) != 0) {
        Fail(18);
        return 4;
    }
    Step(19);
    if ((r = Checked(VLK_CMD_PROGRAMMING, 500, 0, 0xEE)) != 0) {
        Fail(19);
        return r;
    }
    Step(20);
    if ((r = Checked(VLK_CMD_VALIDATE, 5000, 1)) != 0) {
        Fail(20);
        return r;
    }
    return 0;
}

int CLoadHexfile::WriteHexDataToFlash(const char* hex, uint32_t base) {
    // The reader was built on hex_, so a different text cannot be written with it.
    if (hex != hex_)
        return programmingState_ = 3, 1;
    const int r = reader_.WriteHexData(
        base,
        [](void* self, const uint8_t* data, uint32_t address, size_t length) {
            return static_cast<CLoadHexfile*>(self)->WriteArrayToFlash(data, address, length);
        },
        this);
    programmingState_ = reader_.ProgrammingState();
    return r;
}

bool CLoadHexfile::ReadNextCharacters(size_t* position, RECORD_TAG* record, int limit) {
    return reader_.ReadNextCharacters(position, record, limit);
}

int CLoadHexfile::WriteArrayToFlash(const uint8_t* data, uint32_t address, size_t length) {
    while (length > 0) {
        // Six header bytes and up to 26 data bytes make 32 per command: 60 bytes at 0x100 go out
        // as 26 at 0x100, 26 at 0x11A and 8 at 0x134.
        const size_t n = length < 26 ? length : 26;
        Vexil_REQUEST r{};
        r.command[0] = VLK_CMD_WRITE_FLASH;
        r.command[1] = uint8_t(n);
        r.command[2] = uint8_t(address);
        r.command[3] = uint8_t(address >> 8);
        r.command[4] = uint8_t(address >> 16);
        r.command[5] = uint8_t(address >> 24);
        std::memcpy(r.command + 6, data, n);
        r.timeout = 10000;
        // Filled with 0xFF, unlike in Send, so that an unwritten error byte reads as a failure
        // instead of 0.
        std::memset(answer_, 0xFF, sizeof answer_);
        r.answer = answer_;
        lastCommand_ = VLK_CMD_WRITE_FLASH;
        if ((lastBusResult_ = Vexil_OperateCommand(guidLow_, guidHigh_, &r)) != 0) {
            UPDATER_LOG("CLoadHexfile::WriteArrayToFlash", kLogError, "writing %zu bytes at 0x%X returned %i", n,
                        unsigned(address), lastBusResult_);
            return 1;
        }
        if (answer_[0] != VLK_CMD_WRITE_FLASH)
            return 2;
        if (answer_[1] != 0)
            return 3;
        data += n;
        address += uint32_t(n);
        length -= n;
    }
    return 0;
}

// ---------------------------------------------------------------- restart

int CLoadHexfile::RestartAppl() {
    Step(21);
    const int r = OnLoaderStartappl();
    if (r != 0)
        Fail(21);
    return r;
}

int CLoadHexfile::OnLoaderStartappl() {
    static const char* const kSite = "CLoadHexfile::OnLoaderStartappl";
    Sleep(250);
    std::fputs("CLoadHexfile::OnLoaderStartappl() Vexil_OperateCommand( start device program )\n", stderr);
    if (Send(VLK_CMD_START_APPLICATION, 5000) != 0) {
        UPDATER_LOG(kSite, kLogError, "Restart application failed (1)");
        return 1;
    }
    if (answer_[0] != VLK_CMD_START_APPLICATION) {
        UPDATER_LOG(kSite, kLogError, "Restart application failed (2)");
        return 2;
    }
    if (answer_[1] != 0) {
        UPDATER_LOG(kSite, kLogError, "Restart application failed (3)");
        return 3;
    }
    Sleep(3000);
    const DWORD overall = GetTickCount() + 50000;
    // The first bus reset falls due after 4 seconds of failed connects, later ones 4 seconds
    // apart.
    DWORD busReset = GetTickCount() + 4000;
    while (!passed(overall)) {
        std::fputs("CLoadHexfile::OnLoaderStartappl() Vexil_DisconnectCamera()\n", stderr);
        Vexil_DisconnectCamera(guidLow_, guidHigh_);
        Sleep(500);
        std::fputs("CLoadHexfile::OnLoaderStartappl() Vexil_ConnectCamera()\n", stderr);
        if (Vexil_ConnectLoader(guidLow_, guidHigh_) != 0) {
            if (!passed(busReset)) {
                UPDATER_LOG(kSite, kLogInfo, "ConnectCamera failed");
            } else {
                UPDATER_LOG(kSite, kLogInfo, "Busreset initiated");
                Vexil_InternConfig(guidLow_, guidHigh_, nullptr, kBusReset);
                Sleep(500);
                busReset += 4000;
            }
            continue;
        }
        Sleep(250);
        // Success needs an answer to VLK_CMD_VERSION, not just a connection; until then the loop
        // reconnects, and 4 means the 50 seconds ran out.
        const int v = Checked(VLK_CMD_VERSION, 300);
        if (v == 0)
            return 0;
        UPDATER_LOG(kSite, kLogInfo, "Get application version failed (%d)", v);
    }
    UPDATER_LOG(kSite, kLogError, "Timeout starting application");
    return 4;
}

} // namespace updater
