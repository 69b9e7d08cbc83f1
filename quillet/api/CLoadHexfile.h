#pragma once
// Replaces a camera's firmware through its boot loader: switch the camera into the loader, read the loader
// version and the flash id, invalidate, erase, program from Intel HEX text held in memory, validate and start
// the new application. Progress goes to the caller's callback in 22 steps, on the calling thread; a whole run
// blocks that thread for at least 20 s of toolkit time (two camera reboots of 10 s each).
//
// Every reading and loader state belongs to one CLoadHexfile, so several cameras can be updated at once from
// different threads.

#include "Toolkit_Orvanta/Common/TKHexReader.h"
#include "quillet/api/Quillet.h"

#include <cstddef>
#include <cstdint>

namespace quillet {

// Sleeps `ms` milliseconds of the toolkit's time base.
void port_sleep(unsigned long ms);
// Milliseconds of the toolkit's time base as a 32-bit count; windows compare differences as unsigned 32-bit,
// so the wrap-around is harmless.
int port_time_milli();

using RECORD_TAG = TKHexRecord;

// The boot loader's answer to its version command.
struct LoaderVersion {
    uint16_t word2 = 0; // answer bytes 2-3, kept but not used
    uint8_t major = 0;
    uint8_t minor = 0;
    uint16_t word6 = 0; // answer bytes 6-7, kept but not used
    uint8_t day = 0;
    uint8_t month = 0;
    uint16_t year = 0;
    char text[117] = {}; // from answer byte 12, beginning with "1394"
};

class CLoadHexfile {
public:
    static constexpr unsigned kSteps = 22;

    // The text (null reads as empty) must outlive the object; a null progress callback is never called.
    CLoadHexfile(uint64_t guid, const void* data, long length, QLET_FIRMWARE_PROGRESS progress, void* user);
    CLoadHexfile(const CLoadHexfile&) = delete;
    CLoadHexfile& operator=(const CLoadHexfile&) = delete;

    // The whole text, before anything reaches the camera: 0 when it is a sound program for the camera's flash,
    // else 1 with step 18 failed (the camera keeps its program) and problem() telling why.
    int CheckText();
    const TKHexProblem& problem() const { return problem_; }
    // Steps 1, 2, 3 and 10: 0, or the number of the stage that failed (1 connect, 2 loader start, 3 loader
    // version, 4 flash id).
    int PrepareProgramAppl();
    // Steps 11, 12, 16 to 20: 0, or the failing command's 1 (no answer), 2 (another code) or 3 (a camera
    // error); 4 for a text that is not a whole, well-formed program.
    int ProgramNewAppl();
    // Step 21: 0 with the camera connected to its new application, else the failure of OnLoaderStartappl.
    int RestartAppl();

    // 0 connected (also when it was already), 5 when neither a camera nor a loader connection can be had.
    int On1394testConnectCamera();
    // 0 with the camera connected to its loader, 1/2/3 the refused switch, 4 no four good pings in a row
    // within 10 s.
    int On1394testStartLoader();
    int OnLoaderGetLoaderVersion();
    int OnLoaderReadFlashID();
    // Writes every data record of `text` (which must be this object's text) at upper + address + base: 0, or 1
    // for any fault of the text or of a write.
    int WriteHexDataToFlash(const char* text, uint32_t base);
    // The next record from *position on: true once one record is done.
    bool ReadNextCharacters(size_t* position, RECORD_TAG* record, int limit);
    // Writes in commands of at most 26 bytes: 0, or the first failing command's 1, 2 or 3.
    int WriteArrayToFlash(const uint8_t* data, uint32_t address, size_t count);
    // 0 with the camera connected to its application; 1/2/3 a refused start; 4 no four good pings in a row
    // within 10 s (the camera is then connected as a loader).
    int OnLoaderStartappl();
    // Tells the progress callback (step, 22, failed step).
    void nachricht();

    int loaderState() const { return loaderState_; }
    uint32_t flashId() const { return flashId_; }
    const LoaderVersion& loaderVersion() const { return loaderVersion_; }
    int step() const { return step_; }
    int failedStep() const { return failedStep_; }

private:
    // Sends one command; the raw bus result, the answer in answer_.
    int send(uint8_t code, uint32_t timeoutMs, uint8_t byte1 = 0, uint8_t byte2 = 0);
    // The judged result: 0, 1 no answer, 2 another code, 3 an error byte above `acceptedError`.
    int judge(int busResult, uint8_t code, uint8_t acceptedError = 0) const;
    int checked(uint8_t code, uint32_t timeoutMs, uint8_t byte1 = 0, uint8_t byte2 = 0) {
        return judge(send(code, timeoutMs, byte1, byte2), code);
    }
    // Waits for the rebooting camera to answer four pings in a row within 10 s (loader or application).
    bool fourGoodPings(bool application);
    void begin(int step);
    void fail(int step);

    uint64_t guid_;
    int loaderState_ = 0;
    uint32_t flashId_ = 0xFFFFFFFFu;
    LoaderVersion loaderVersion_;
    int step_ = 0;
    int failedStep_ = 0;
    const char* data_;
    size_t length_;
    QLET_FIRMWARE_PROGRESS progress_;
    void* user_;
    TKHexReader reader_;
    TKHexProblem problem_;
    uint8_t answer_[128] = {};
};

// Updates the camera's firmware from the HEX text: 0 when every step succeeded, else 1 (the failed step went
// to the callback). A text that is not a sound program is refused before any command (step 18 failed, the
// camera untouched). Otherwise the camera ends connected without a device callback, or on its loader after a
// failure.
int DownloadHexfile(uint64_t guid, const void* data, long length, QLET_FIRMWARE_PROGRESS progress, void* user);
// Reads the boot loader's version into `version` (major, minor, day, month, year, text) and starts the
// application again: 0, else 1.
int GetLoaderVersion(uint64_t guid, QLET_VERSION* version);

} // namespace quillet
