#pragma once
// Programs a camera's firmware, given as Intel HEX text, into its flash through the camera's boot loader, over
// the Windows form of the bus library: prepare (connect, restart into the loader, reconnect, loader version,
// flash id), program (invalidate, erase, begin, every data record, end, validate) and restart (start the new
// application and reconnect until it answers). Progress in 22 steps through a callback, on the calling thread.

#include "Toolkit_Orvanta/Common/TKHexReader.h"

#include <cstddef>
#include <cstdint>

namespace updater {

// Current step, number of steps (always 22), failed step (0 until one fails), user data.
using ProgressCallback = void (*)(int step, int steps, int failedStep, void* user);

// 0 when the firmware was programmed and the new application answers, 1 otherwise (the failed step went to the
// callback and the log). The whole text is checked first: a text that is not a sound program for the camera's
// flash fails step 18 before any command reaches the camera, and `refused` (may be null) then tells why. One
// flashing at a time per camera; blocks for up to a few minutes of the process clock.
int DownloadHexfile(uint32_t guidLow, uint32_t guidHigh, const char* hex, size_t size, ProgressCallback callback,
                    void* user, TKHexProblem* refused = nullptr);

// The whole-text check of DownloadHexfile: 0 when the text is a sound program for the camera's flash, else 1
// with `problem` filled.
int CheckHexfile(const char* hex, size_t size, TKHexProblem* problem);

// One Intel HEX record.
using RECORD_TAG = TKHexRecord;

class CLoadHexfile {
public:
    static constexpr int kSteps = 22;

    CLoadHexfile(uint32_t guidLow, uint32_t guidHigh, const char* hex, size_t size, ProgressCallback callback,
                 void* user);

    // The whole-text check (step 18 fails when it refuses): 0 or 1.
    int CheckText(TKHexProblem* refused);
    // The three stages: 0, or the stage's non-zero code.
    int PrepareProgramAppl();
    int ProgramNewAppl();
    int RestartAppl();

    int On1394testStartLoader();
    int OnLoaderGetLoaderVersion();
    int OnLoaderReadFlashID();
    // Writes every data record of the text: 0, or 1 for a text that is not a whole, well-formed program.
    int WriteHexDataToFlash(const char* hex, uint32_t base);
    // The next record from *position on: true with *record filled and *position after it; false for a damaged
    // record or the end of the text. CR, LF and CR LF all end a line.
    bool ReadNextCharacters(size_t* position, RECORD_TAG* record, int limit);
    int WriteArrayToFlash(const uint8_t* data, uint32_t address, size_t length);
    int OnLoaderStartappl();
    void nachricht();

    uint32_t FlashId() const { return flashId_; }
    int LoaderState() const { return loaderState_; }
    const char* LoaderText() const { return loaderText_; }

private:
    // Sends one command; the bus library's result (answer in answer_).
    int Send(uint8_t code, uint32_t timeoutMs, uint8_t byte1 = 0, uint8_t byte2 = 0);
    // The answer check: 0, 1 (no answer), 2 (another code) or 3 (a camera error).
    int Checked(uint8_t code, uint32_t timeoutMs, uint8_t byte1 = 0, uint8_t byte2 = 0);
    void Step(int step);
    // Marks the step failed and logs it with the last command and its results.
    void Fail(int step);

    uint32_t guidLow_, guidHigh_;
    int loaderState_ = 0;
    uint32_t flashId_ = 0xFFFFFFFFu;
    uint16_t loaderWord2_ = 0, loaderWord6_ = 0, loaderWord10_ = 0;
    uint8_t loaderByte4_ = 0, loaderByte5_ = 0, loaderByte8_ = 0, loaderByte9_ = 0;
    char loaderText_[117] = {};
    int step_ = 0, failedStep_ = 0;
    const char* hex_;
    size_t size_;
    ProgressCallback callback_;
    void* user_;
    // HEX reader, kept here so that each flashing has its own.
    TKHexReader reader_;
    int programmingState_ = 0; // 0 start, 1 address known, 2 done, 3 failed
    uint8_t answer_[128] = {};
    // The last command sent and what came of it, for the log of a failed step.
    uint8_t lastCommand_ = 0;
    int lastBusResult_ = 0;
};

} // namespace updater
