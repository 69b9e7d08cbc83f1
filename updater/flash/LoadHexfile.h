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
// callback and the log). One flashing at a time per camera; blocks for up to a few minutes of the process clock.
int DownloadHexfile(uint32_t guidLow, uint32_t guidHigh, const char* hex, size_t size, ProgressCallback callback,
                    void* user);

// One Intel HEX record.
using RECORD_TAG = TKHexRecord;

class CLoadHexfile {
public:
    static constexpr int kSteps = 22;

    CLoadHexfile(uint32_t guidLow, uint32_t guidHigh, const char* hex, size_t size, ProgressCallback callback,
                 void* user);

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
};

} // namespace updater
