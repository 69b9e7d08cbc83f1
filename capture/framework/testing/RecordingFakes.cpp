#include "capture/framework/testing/RecordingFakes.h"

// Returns copies in call order, so a test can compare a whole sequence at once.
std::vector<std::string> CallRecorder::Names() const {
    std::vector<std::string> names;
    names.reserve(calls_.size());
    for (const RecordedCall& c : calls_) {
        names.push_back(c.name);
    }
    return names;
}

// Appends a call with empty argument lists and returns it for the caller to fill. Use the
// reference before the next Record, since growing the log may move its elements.
RecordedCall& CallRecorder::Record(int slot, const char* name) {
    calls_.push_back(RecordedCall{slot, name, {}, {}, {}});
    return calls_.back();
}

// ---------------------------------------------------------------------------- camera manager callback

void FakeCameraMgrCallback::CameraAttached(CCamera* camera) { Record(0, "CameraAttached").pointers = {camera}; }
// Only the address is kept: it can be compared later, but it does not keep the camera alive.
void FakeCameraMgrCallback::CameraRemoved(CCamera* camera) { Record(1, "CameraRemoved").pointers = {camera}; }
void FakeCameraMgrCallback::ContinueCamera(CCamera* camera) { Record(2, "ContinueCamera").pointers = {camera}; }

// ---------------------------------------------------------------------------- application callback

CGImageRef FakeApplicationCallback::GetLiveImage() {
    Record(0, "GetLiveImage");
    // Handed out as the test set it, without an extra retain.
    return liveImage;
}
// The byte is recorded as passed, not reduced to 0 or 1, so a 2 shows up as 2.
void FakeApplicationCallback::EnableCameraMenu(unsigned char on) { Record(1, "EnableCameraMenu").integers = {on}; }
CGraphicList* FakeApplicationCallback::GetGraphicList() {
    Record(2, "GetGraphicList");
    return graphicList;
}
void FakeApplicationCallback::StartCamera() { Record(3, "StartCamera"); }
void FakeApplicationCallback::StopCamera() { Record(4, "StopCamera"); }

// ---------------------------------------------------------------------------- live image

void FakeLiveImage::PrepareLiveImage(CCamera* camera, CLiveImageAcqMode mode, unsigned char ciCode,
                                     int exposureFactor, float exposureMs, CLiveImageProgressProc progress,
                                     uintptr_t progressRefcon, unsigned long* outHeight, unsigned long* outWidth) {
    RecordedCall& c = Record(0, "PrepareLiveImage");
    // Sorting by type loses the parameter order: progress is pointers[1], exposureFactor is
    // integers[2] and the refcon integers[3]. The two output pointers are not recorded.
    c.pointers = {camera, reinterpret_cast<const void*>(progress)};
    c.integers = {mode, ciCode, exposureFactor, static_cast<long long>(progressRefcon)};
    c.reals = {exposureMs};
    // When the flag is off, the caller's variables stay untouched, so a test can see what it does
    // with no size reported.
    if (prepareWritesSize) {
        if (outHeight) {
            *outHeight = height;
        }
        if (outWidth) {
            *outWidth = width;
        }
    }
}
int FakeLiveImage::StartLiveImage(unsigned char startFlag) {
    Record(1, "StartLiveImage").integers = {startFlag};
    return startResult;
}
void FakeLiveImage::CameraRemoved() { Record(2, "CameraRemoved"); }
void FakeLiveImage::StopLiveImage() { Record(3, "StopLiveImage"); }
void FakeLiveImage::HaltLiveImage() { Record(4, "HaltLiveImage"); }
void FakeLiveImage::ChangeExposure(float exposureMs) { Record(5, "ChangeExposure").reals = {exposureMs}; }
void FakeLiveImage::ChangeLiveBools() { Record(6, "ChangeLiveBools"); }
void FakeLiveImage::ChangeWhiteShading() { Record(7, "ChangeWhiteShading"); }
void FakeLiveImage::ChangeBlackShading() { Record(8, "ChangeBlackShading"); }
int FakeLiveImage::StartGetOptimalExposure(unsigned char optimizeGain, CLiveImageProgressProc progress,
                                           uintptr_t progressRefcon) {
    // The progress procedure is recorded but not called, here or in PrepareLiveImage; a test that
    // wants progress must call it itself. Here it is pointers[0].
    RecordedCall& c = Record(9, "StartGetOptimalExposure");
    c.pointers = {reinterpret_cast<const void*>(progress)};
    c.integers = {optimizeGain, static_cast<long long>(progressRefcon)};
    return optimalExposureResult;
}
void FakeLiveImage::ActiveAutoExposure() { Record(10, "ActiveAutoExposure"); }
void FakeLiveImage::DeactiveAutoExposure() { Record(11, "DeactiveAutoExposure"); }
unsigned long FakeLiveImage::GetCurrentExposureTicks() {
    Record(12, "GetCurrentExposureTicks");
    return exposureTicks;
}

// ---------------------------------------------------------------------------- gallery view callback

void FakeGalleryViewCallback::Gallery_ShowImage(const FSRef* file) {
    Record(0, "Gallery_ShowImage").pointers = {file};
    // The file reference is copied because the recorded pointer may not outlive the call. A null
    // file is still logged as a call but adds nothing to shownFiles, so the two counts can differ.
    if (file) {
        shownFiles.push_back(*file);
    }
}
void FakeGalleryViewCallback::Gallery_ShowMovie(const FSRef* file) {
    Record(1, "Gallery_ShowMovie").pointers = {file};
    // Movies go into the same list as images; only the recorded call names tell them apart.
    if (file) {
        shownFiles.push_back(*file);
    }
}
void FakeGalleryViewCallback::Gallery_FreeImageAndMovie() { Record(2, "Gallery_FreeImageAndMovie"); }
bool FakeGalleryViewCallback::IsDirty(ControlRef cell) {
    Record(3, "IsDirty").pointers = {cell};
    // One answer serves every cell; the recorded pointer shows which one was asked about.
    return dirty;
}
