#pragma once
// Writes a raw frame as a little-endian DNG file of fixed layout into the caller's memory: an 8-bit RGB
// preview in the first directory, the colour filter array image as 8-bit square-root codes with a
// linearisation table in a sub-directory, and an Exif directory with a maker note. Every directory and
// value has a constant offset, so the metadata is written in one pass and the caller then streams the
// preview and the raw image. Not for use from several threads at once.

#include <cstdint>

#include "quillet/pipeline/CDngWriteBuffer.h"
#include "quillet/pipeline/CStripData.h"
#include "quillet/pipeline/MetaData.h"

// Results of the block calls.
constexpr int kDngTooManyPreviewBytes = -107;
constexpr int kDngPreviewIncomplete = -110;
constexpr int kDngTooManyMainBytes = -111;

class CWriteDng {
public:
    // Fixed offsets of the layout.
    static constexpr unsigned kIfd0Offset = 8;
    static constexpr unsigned kMainIfdOffset = 494;
    static constexpr unsigned kExifIfdOffset = 740;
    static constexpr unsigned kIfd0Values = 940;
    static constexpr unsigned kMainIfdValues = 1628;
    static constexpr unsigned kExifIfdValues = 2164;
    static constexpr unsigned kStripTables = 2372;

    // The file size for these sizes, which the caller allocates; 0 for a zero size or a row above 32768
    // bytes (3 bytes per preview pixel, 1 per main pixel) or a file beyond 4 GB.
    unsigned CalcFileSize(const MetaData* meta);
    unsigned CalcFileSize(unsigned mainWidth, unsigned mainHeight, unsigned previewWidth, unsigned previewHeight);

    // Writes header, directories, values and strip tables into buffer; returns the preview data offset,
    // or 0 (nothing written) when meta's sizes are refused by CalcFileSize or size is below the file size.
    unsigned WriteHeader(const MetaData* meta, void* buffer, unsigned size);
    // The 8-byte header at the write position; returns 8, or 0 without a buffer.
    unsigned WriteHeader();

    // Appends n preview bytes; returns the file offset reached, or -107 (nothing written) when they would
    // pass the preview's end.
    int WriteThumbBlock(const void* rgb, unsigned n);
    // Appends the codes of n / 2 16-bit samples, which overwrite the start of the caller's block; returns
    // the file offset reached, -110 before the preview is complete, -111 when they would pass the main
    // image's end (in both cases the caller's block and the file are left as they are).
    int WriteMainBlock(void* samples, unsigned n);
    // codes[i] := floor(2 sqrt(samples[i]) + 0.5), limited to 255, for the n / 2 samples of n bytes.
    static void SquareRootCompress(unsigned char* codes, const unsigned short* samples, unsigned n);

    bool InitOffsets();
    void WriteIfd0();
    void WriteMainIfd();
    void WriteExifIfd();

    unsigned PreviewOffset() const { return previewOffset_; }
    unsigned MainOffset() const { return mainOffset_; }
    unsigned FileSize() const { return fileSize_; }
    bool PreviewComplete() const { return previewComplete_; }
    bool MainComplete() const { return mainComplete_; }

private:
    bool geometry(unsigned mainWidth, unsigned mainHeight, unsigned previewWidth, unsigned previewHeight);

    CStripData preview_;
    CStripData main_;
    unsigned previewOffset_ = 0;
    unsigned mainOffset_ = 0;
    unsigned fileSize_ = 0;
    unsigned char* buffer_ = nullptr;
    unsigned position_ = 0;
    bool previewComplete_ = false;
    bool mainComplete_ = false;
    const MetaData* meta_ = nullptr;
    CDngWriteBuffer values_;
};
