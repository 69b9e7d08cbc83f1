#pragma once
// The scriptable double of Stelmar: the same tvr* functions in process, with cameras, results, events and
// blocking scripted by the test. Callbacks (camera events, images, progress) run on the double's own threads.
//
// Without a script every call succeeds with plausible values: small synthetic images, references with their
// magic, gains in 1/256 steps up to 16, cooling on cameras of types 2 and 3.

#include "stelmar/tvr.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace stelmar_fake {

struct FakeCamera {
    uint64_t guid = 0;
    int32_t type = 1;
    int32_t subtype = 1;
    std::string model = "Fake";
    bool colour = true;
    int32_t width = 32;
    int32_t height = 24;
    int32_t bits = 12;
    bool cooling = false;
    tvrVERSION firmware{2, 4, 2026, 1, 1, ""};     // in the camera
    tvrVERSION firmwareData{2, 4, 2026, 1, 1, ""}; // carried by the library
};

struct Call {
    std::string name;
    uint64_t guid = 0;
};

// Forgets cameras, scripts and the log; stops the double's threads. Call between tests.
void reset();
// A camera the next tvrFindCameras reports; `announce` also sends it as an attach event.
void addCamera(const FakeCamera& camera, bool announce = false);
// Takes the camera away and sends the removal event.
void removeCamera(uint64_t guid);
// Sends a bus reset event.
void busReset();
// The next `times` calls of the named function (e.g. "tvrOpenCamera"; -1: every call) answer `code`
// without doing anything else.
void setResult(const std::string& function, tvrErr code, int times = -1);
// Calls of the named function block from now on until release; blocked() counts the callers waiting.
void block(const std::string& function);
void release(const std::string& function);
int blocked(const std::string& function);
// Every tvr* call so far, in order.
std::vector<Call> calls();
// The names of the calls so far, in order.
std::vector<std::string> callNames();
// Waits until every queued callback has run.
void drain();
// State a test reads back.
double gainOf(uint64_t guid);
int32_t peltierOf(uint64_t guid);
// The calibration calls' inputs: the exposure of the last tvrGetWhiteRef, the block and the set the last
// tvrCalibrateScanner was given, and what its progress callback answered in each iteration.
uint32_t whiteTicks();
tvrAcquisParams scannerParams();
tvrPiezoCalibSet scannerSet();
std::vector<int32_t> scannerAnswers();
// The deviations (x, y) the next scanner calibrations report, one iteration each (empty: three shrinking).
void setScannerDeviations(std::vector<std::pair<double, double>> deviations);

} // namespace stelmar_fake
