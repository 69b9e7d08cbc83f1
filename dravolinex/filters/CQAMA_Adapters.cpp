/*
 * Wraps plain pixel buffers in matrix objects and runs one moire filter on them through an
 * interface object that is either borrowed or created here. A run first writes the stored maximum
 * and the filter's two fixed parameters into the interface, then aims the wrappers at the buffers
 * and passes the wrappers' addresses to the filter call. Interface and wrappers are members reused
 * by every run, so runs on one object must follow one another. Without an interface the filters,
 * progress setters and parameter updates return -1 before touching anything.
 */
#include "dravolinex/filters/CQAMA_Interface.h"
#include "dravolinex/filters/CQAMA_MaskMoire.h"
#include "dravolinex/filters/CQAMA_SigmaMoire.h"

#include <cstdint>

namespace {
// Entries in the int and double blocks exchanged with the interface; the adapters themselves set
// only the first one or two.
constexpr int kBlock = 20;
constexpr int kIdPlainFunction = 1002;
constexpr int kIdReportInterval = 1003;
constexpr int kIdContextFunction = 1004;
constexpr int kIdContext = 1005;
constexpr int kIdMaximum = 1999;
constexpr int kIdSigma = 8001;
constexpr int kIdSigmaRun = 8005;
constexpr int kIdMask = 10001;
constexpr int kIdMaskRun = 10002;
} // namespace

CQAMA_Interface::CQAMA_Interface(TolunAntiMoireInterface* iface) : iface_(iface) {
    // owns_ turns true only when the creation succeeded. iface_ can therefore stay null after
    // construction, which is why the public methods that use it test it first.
    if (!iface_) {
        iface_ = CreateTolunAntiMoireInterface(16383);
        owns_ = iface_ != nullptr;
    }
}

CQAMA_Interface::~CQAMA_Interface() {
    if (owns_)
        delete iface_;
}

int CQAMA_Interface::GetVersion(int& major, int& minor, int& build) {
    major = 1;
    minor = 1;
    build = 5;
    return 1;
}

int CQAMA_Interface::GetLastError() {
    return 1;
}

int CQAMA_Interface::SetProgressFunction(void* function, int interval) {
    if (!iface_)
        return -1;
    // SetParameter receives the address of the local variable that holds the function pointer, not
    // the function pointer itself; the context below travels the same way.
    iface_->SetParameter(kIdPlainFunction, &function);
    // The initializer zeroes the other 19 entries: interval 5 gives {5, 0, ..., 0}.
    int block[kBlock] = {interval};
    iface_->SetParameter(kIdReportInterval, block, nullptr);
    return 0;
}

int CQAMA_Interface::SetProgressFunction_mC(void* function, int interval, unsigned long context) {
    if (!iface_)
        return -1;
    iface_->SetParameter(kIdContextFunction, &function);
    int block[kBlock] = {interval};
    iface_->SetParameter(kIdReportInterval, block, nullptr);
    // Kept pointer-sized: the caller's value comes back to its function unchanged.
    void* ctx = reinterpret_cast<void*>(static_cast<uintptr_t>(context));
    iface_->SetParameter(kIdContext, &ctx);
    return 0;
}

int CQAMA_Interface::UpdateParameterFromInterface() {
    if (!iface_)
        return -1;
    int block[kBlock] = {};
    double doubles[kBlock] = {};
    // The current maximum goes in first, so it survives if the call leaves entry 0 alone.
    block[0] = maximum_;
    iface_->GetParameter(kIdMaximum, block, doubles);
    maximum_ = block[0];
    return 1;
}

int CQAMA_Interface::UpdateParameterToInterface() {
    if (!iface_)
        return -1;
    int block[kBlock] = {};
    double doubles[kBlock] = {};
    // Reading before writing preserves the rest of the block: only entry 0 changes, the others go
    // back as they were read.
    iface_->GetParameter(kIdMaximum, block, doubles);
    block[0] = maximum_;
    iface_->SetParameter(kIdMaximum, block, doubles);
    return 1;
}

void CQAMA_Interface::PushPair(int id, int a, int b) {
    int block[kBlock] = {};
    double doubles[kBlock] = {};
    // The same read, change, write order as for the maximum. iface_ is not tested here, so a
    // caller must have done it.
    iface_->GetParameter(id, block, doubles);
    block[0] = a;
    block[1] = b;
    iface_->SetParameter(id, block, doubles);
}

CQAMA_SigmaMoire::CQAMA_SigmaMoire(TolunAntiMoireInterface* iface) : CQAMA_Interface(iface) {}

int CQAMA_SigmaMoire::ParameterConversion(int width, int height, unsigned short* in1, unsigned short* in2,
                                          unsigned short* in3, unsigned short* out1, unsigned short* out2,
                                          unsigned short* out3) {
    unsigned short* in[3] = {in1, in2, in3};
    unsigned short* out[3] = {out1, out2, out3};
    for (int k = 0; k < 3; ++k) {
        // Init takes rows before columns, hence height first: an image 4000 wide and 3000 high
        // becomes Init(3000, 4000).
        in_[k].Init(height, width, in[k]);
        out_[k].Init(height, width, out[k]);
    }
    return 1;
}

int CQAMA_SigmaMoire::Filter(int width, int height, unsigned short* in1, unsigned short* in2, unsigned short* in3,
                             unsigned short* out1, unsigned short* out2, unsigned short* out3) {
    if (!iface_)
        return -1;
    // The result can be ignored: its only failure is a missing interface, ruled out just above.
    UpdateParameterToInterface();
    PushPair(kIdSigma, length_, threshold_);
    // The wrappers go on pointing at these buffers after the run, until the next conversion aims
    // them elsewhere.
    ParameterConversion(width, height, in1, in2, in3, out1, out2, out3);
    return iface_->SigmaMoireFilter(kIdSigmaRun, &in_[0], &in_[1], &in_[2], &out_[0], &out_[1], &out_[2]);
}

CQAMA_MaskMoire::CQAMA_MaskMoire(TolunAntiMoireInterface* iface) : CQAMA_Interface(iface) {}

int CQAMA_MaskMoire::ParameterConversion(int width, int height, unsigned char* mask, unsigned short* in1,
                                         unsigned short* in2, unsigned short* in3, unsigned short* out1,
                                         unsigned short* out2, unsigned short* out3) {
    mask_.Init(height, width, mask);
    unsigned short* in[3] = {in1, in2, in3};
    unsigned short* out[3] = {out1, out2, out3};
    for (int k = 0; k < 3; ++k) {
        in16_[k].Init(height, width, in[k]);
        out16_[k].Init(height, width, out[k]);
    }
    return 1;
}

int CQAMA_MaskMoire::ParameterConversion(int width, int height, unsigned char* mask, unsigned char* in1,
                                         unsigned char* in2, unsigned char* in3, unsigned char* out1,
                                         unsigned char* out2, unsigned char* out3) {
    mask_.Init(height, width, mask);
    unsigned char* in[3] = {in1, in2, in3};
    unsigned char* out[3] = {out1, out2, out3};
    for (int k = 0; k < 3; ++k) {
        // The 8-bit and 16-bit forms fill separate wrapper sets. Filter must pass the set its own
        // conversion filled, or it would run on the buffers of an earlier call.
        in8_[k].Init(height, width, in[k]);
        out8_[k].Init(height, width, out[k]);
    }
    return 1;
}

int CQAMA_MaskMoire::ParameterConversion(int n, int rows, int maskStride, unsigned char* mask, int inStride,
                                         unsigned char* rgbIn, int outStride, unsigned char* rgbOut) {
    // The strides below become the column counts, so the width in pixels has to be kept apart. 100
    // RGB pixels padded to 304 bytes give 304 columns and pixelsPerRow_ 100.
    pixelsPerRow_ = n;
    mask_.Init(rows, maskStride, mask);
    // Interleaved rows need one wrapper per direction; elements 1 and 2 keep their earlier targets
    // and are not passed on by the matching Filter.
    in8_[0].Init(rows, inStride, rgbIn);
    out8_[0].Init(rows, outStride, rgbOut);
    return 1;
}

bool CQAMA_MaskMoire::Prepare() {
    if (!iface_)
        return false;
    // Comes after the test because PushPair uses iface_ unchecked.
    UpdateParameterToInterface();
    PushPair(kIdMask, radius_, threshold_);
    return true;
}

int CQAMA_MaskMoire::Filter(int width, int height, unsigned char* mask, unsigned short* in1, unsigned short* in2,
                            unsigned short* in3, unsigned short* out1, unsigned short* out2, unsigned short* out3) {
    if (!Prepare())
        return -1;
    ParameterConversion(width, height, mask, in1, in2, in3, out1, out2, out3);
    return iface_->MaskMoireFilter(kIdMaskRun, &mask_, &in16_[0], &in16_[1], &in16_[2], &out16_[0], &out16_[1],
                                   &out16_[2]);
}

int CQAMA_MaskMoire::Filter(int width, int height, unsigned char* mask, unsigned char* in1, unsigned char* in2,
                            unsigned char* in3, unsigned char* out1, unsigned char* out2, unsigned char* out3) {
    if (!Prepare())
        return -1;
    ParameterConversion(width, height, mask, in1, in2, in3, out1, out2, out3);
    return iface_->MaskMoireFilter(kIdMaskRun, &mask_, &in8_[0], &in8_[1], &in8_[2], &out8_[0], &out8_[1],
                                   &out8_[2]);
}

int CQAMA_MaskMoire::Filter(int n, int rows, int maskStride, unsigned char* mask, int inStride,
                            unsigned char* rgbIn, int outStride, unsigned char* rgbOut) {
    if (!Prepare())
        return -1;
    ParameterConversion(n, rows, maskStride, mask, inStride, rgbIn, outStride, rgbOut);
    return iface_->MaskMoireFilter(kIdMaskRun, pixelsPerRow_, &mask_, &in8_[0], &out8_[0]);
}
