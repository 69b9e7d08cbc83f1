#pragma once
// Reads the DNG files of the layout CWriteDng writes (and DNG frames that cameras deliver) from a file
// or a memory block through one small I/O layer. Every directory, table and strip offset and count is
// checked against the real size of the source. One object serves one thread at a time; it never throws.

#include <cstdint>
#include <cstdio>

#include "quillet/pipeline/CDngIfd.h"
#include "quillet/pipeline/CStripData.h"
#include "quillet/pipeline/MetaData.h"

class CBild;

constexpr int kDngNotOpen = -101;
constexpr int kDngNotAccepted = -102;
constexpr int kDngBufferTooSmall = -103;
constexpr int kDngCannotOpen = -105;
constexpr int kDngReadFailed = -114;
constexpr int kDngBadRows = -115;
constexpr int kDngTagNotFound = -116;
constexpr int kDngTextTooLong = -117;

struct SDngReadMetaData {
    uint32_t previewWidth;
    uint32_t previewHeight;
    uint32_t previewBufferSize;  // preview bytes + 8 x preview strips + 264
    uint32_t mainWidth;
    uint32_t mainHeight;
    uint32_t bitsPerSample;      // of the decoded samples: always 16
    uint8_t cfaPattern[4];       // all zero for linear raw samples (a monochrome file)
    SRational shutterSpeed;
    URational focalLength;
    uint16_t isoSpeed;
    SRational exposureBias;
    uint32_t imageNumber;
    uint16_t exposureProgram;
    uint16_t orientation;
    char dateTime[20];
    uint8_t makerNote769;
    uint8_t makerNote770;
};

class CReadDng {
public:
    CReadDng() = default;
    CReadDng(const CReadDng&) = delete;
    CReadDng& operator=(const CReadDng&) = delete;
    ~CReadDng();

    // Opens and checks the file or block: 0, -105 when the file cannot be opened, -102 when it is not of
    // the accepted layout (the reader is then closed).
    int OpenFile(const char* path);
    int OpenMem(const void* data, uint64_t size);
    int Open();
    // 0, or -101 when nothing is open.
    int Close();

    // All: -101 when nothing is open, -103 for a null or small buffer (the needed size: preview
    // width x height x 3, main width x height x 2, rows (last - first) x width x 2), -102 for strips that
    // do not match the image, -114 for a strip that cannot be read; *size becomes the bytes delivered.
    int GetMetaData(SDngReadMetaData* meta) const;
    int ReadThumbnail(unsigned char* buffer, unsigned* size);
    int ReadMainImage(unsigned char* buffer, unsigned* size);
    int ReadImageData(unsigned char* buffer, unsigned* size, const CStripData* strip);
    // -115 when first >= last or last is beyond the image.
    int ReadMainImageLines(unsigned char* buffer, unsigned* size, unsigned first, unsigned last);

    // Open, size image to a 16-bit grey image and read all rows: 0, or 1 when the path or block is
    // missing, the source is not accepted, the image cannot hold the rows or they cannot be read.
    int ReadImage(const char* path, CBild* image);
    int ReadMemImage(const void* data, uint64_t size, CBild* image);

    // Lower steps: 0, -102 or -114.
    int ReadHeader();
    int ReadIfd0();
    int ReadMainIfd();
    int ReadExifIfd();
    // n bytes at offset: 0, or -114 when they do not all lie inside the source or cannot be read.
    int ReadBlock(uint64_t offset, void* buffer, uint64_t n);

    // The I/O layer: bytes read; 0 or -1.
    uint64_t ReadFunc(void* buffer, uint64_t n);
    int SeekFunc(int64_t offset, int whence);
    void CloseFunc();

    bool IsOpen() const { return open_; }
    bool Linearised() const { return linearise_; }
    const CStripData& Preview() const { return preview_; }
    const CStripData& Main() const { return main_; }
    const uint16_t* LinearisationTable() const { return table_; }

private:
    int readImage(CBild* image);

    bool fileMode_ = false;
    FILE* file_ = nullptr;
    const unsigned char* memory_ = nullptr;
    uint64_t position_ = 0;
    uint64_t sourceSize_ = 0;
    bool open_ = false;

    uint32_t ifd0Offset_ = 0;
    uint32_t mainIfdOffset_ = 0;
    uint32_t exifIfdOffset_ = 0;

    SDngReadMetaData meta_ = {};

    bool linearise_ = false;
    uint16_t table_[256] = {};

    CStripData preview_;
    CStripData main_;
};

// 1 when the frame begins with the word 0x4949 ("II"), else 0 (also for null).
int test_dng(const unsigned short* frame);
