#pragma once

#include "dravolinex/foundation/Export.h"

// Buffer choice of TImage::CopyFrom.
enum TImgPicBufSel { TImgShortBuffer = 0, TImgDoubleBuffer = 1, TImgBothBuffers = 2 };

// Kind of a diffusion table (TImageAlgorithms001::InitADLUT): eight neighbours (axial table, then diagonal table),
// four axial or four diagonal neighbours.
enum TNBTyp { TNB8Neighbours = 0, TNB4Axial = 1, TNB4Diagonal = 2 };

// Work image of the diffusion filter: the same pixels as 16-bit values and, beside them, as doubles, both laid out
// as planes x height rows of stride values (row y, column x at y * stride + x). The image owns both buffers; only a
// 16-bit buffer handed in with SetData is borrowed. Allocation failures throw the int 2. Not copyable.
class DLX_API TImage {
public:
    bool borrowed = false; // the 16-bit buffer belongs to the caller of SetData
    unsigned int width = 1;
    unsigned int height = 1;
    unsigned int planes = 1;
    unsigned int stride = 1; // at least width
    unsigned short* data = nullptr;
    double* doubleData = nullptr;
    unsigned int count = 1; // planes x height x stride

    TImage() noexcept = default;
    // The sizes without buffers.
    TImage(unsigned int width, unsigned int height, unsigned int stride, unsigned int planes);
    // The sizes of other and a new 16-bit buffer: a copy of other's pixels when copy is set and other has pixels,
    // zeros otherwise; no double buffer.
    TImage(TImage* other, bool copy);
    TImage(const TImage&) = delete;
    TImage& operator=(const TImage&) = delete;
    ~TImage();

    // Nothing when both buffers exist and the four values are unchanged (their contents stay). Otherwise frees both
    // buffers, stores the values and the count, clears borrowed and, with allocate, creates a zeroed 16-bit buffer
    // and an uninitialised double buffer. Throws 2 when the count does not fit 32 bits or an allocation fails.
    void SetImageParams(unsigned int width, unsigned int height, unsigned int stride, unsigned int planes,
                        bool allocate);

    void CreateData();                              // a zeroed 16-bit buffer (an own one is freed first)
    void CreateImage(const unsigned short* source); // a 16-bit buffer holding a copy of source (zeros for null)
    void CreateDoubleData();                        // an uninitialised double buffer
    void CreateDoubleImage() { CreateDoubleData(); }
    // Uses the caller's buffer of count values for the 16-bit pixels, without owning it.
    void SetData(unsigned short* pixels) noexcept;

    // Copy count values into a buffer; nothing when the source or the buffer is missing.
    void CopyFrom(const unsigned short* source) noexcept;
    void CopyFrom(const double* source) noexcept;
    // Copies the selected buffers that exist on both sides, only when the counts are equal.
    void CopyFrom(const TImage* other, TImgPicBufSel which) noexcept;

    void Short2Double() noexcept; // 16-bit values into the double buffer (when both exist)
    // Doubles back into 16 bits: below 0 gives 0, above maximum gives maximum, else v + 0.5 truncated. NaN gives 0.
    void Double2Short(unsigned short maximum) noexcept;
    void ZeroDoubleImage() noexcept;

    void FreeImage() noexcept;       // the 16-bit buffer, unless borrowed
    void FreeDoubleImage() noexcept; // the double buffer

private:
    void setSizes(unsigned int w, unsigned int h, unsigned int s, unsigned int p);
};
