#pragma once
// Work images that own their planes and are usable wherever a QLET_IMAGE is expected.

#include "Toolkit_Orvanta/Common/TKMemory.h"
#include "quillet/api/QuilletRecords.h"

// A grey work image: the record over one owned plane.
class CBildbw : public QLET_IMAGE {
public:
    CBildbw();
    CBildbw(const CBildbw&) = delete;
    CBildbw& operator=(const CBildbw&) = delete;

    // width x height samples of (bits + 7) / 8 bytes; the record becomes a grey image over them. A
    // plane of unchanged size keeps its contents; a failed allocation leaves the plane pointer null.
    void speicher(int width, int height, int bits);
    // Frees the plane; the record's plane pointer becomes null.
    void speichfrei();
    int testfile(const char* path) const;

    const TKMemory& Plane() const { return plane_; }

private:
    TKMemory plane_;
};

// A grey, colour or DIB work image over up to three owned buffers: the first holds the grey plane,
// the DIB or the red plane, the second the green and the third the blue plane.
class CBild : public QLET_IMAGE {
public:
    CBild();
    CBild(const CBild&) = delete;
    CBild& operator=(const CBild&) = delete;

    // kind QLET_IMAGE_DIB: a DIB buffer of ((3 x width + 3) rounded down to even) x height bytes;
    // kind 1: one grey plane; any other kind: three colour planes. Buffers of unchanged size keep
    // their contents; failed allocations leave their plane pointers null.
    void speicher(int width, int height, int bits, int kind);
    // Frees the three buffers; the record's plane pointers become null.
    void speichfrei();
    int testfile(const char* path) const;

    // Buffer 0, 1 or 2.
    const TKMemory& Buffer(int index) const { return index == 0 ? first_ : index == 1 ? second_ : third_; }

private:
    TKMemory first_;
    TKMemory second_;
    TKMemory third_;
};

// The pipeline's test output images, alive while the library is loaded.
extern CBildbw g_testbildbw;
extern CBild g_testbild;
