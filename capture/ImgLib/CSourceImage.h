#pragma once

// One image file of the gallery read into three planes of 8- or 16-bit samples through the
// platform's graphics importer, with the file it came from and whether it is grey. Reading runs on
// the main thread; the colour copy from the decoded picture runs as three tasks under the source's
// lock, which also guards allocation and release. The colour queries take no lock.

#include "platform/carbon/Files.h"
#include "platform/carbon/MacTypes.h"
#include "platform/carbon/Multiprocessing.h"
#include "platform/carbon/QuickDraw.h"
#include "platform/vimage/vImage.h"

#include <cstdint>

class CSourceImage {
public:
    enum Kind : int32_t { kNone = 0, kKind8 = 1, kKind16 = 2 };

    CSourceImage();
    virtual ~CSourceImage();
    CSourceImage(const CSourceImage&) = delete;
    CSourceImage& operator=(const CSourceImage&) = delete;

    // Releases all six planes; grey and kind back to 0 (the file stays).
    void Free();
    // Three planes of height × width samples (kind 1, resp. 2): 0, or -108 with no plane held. The
    // planes must be empty (Free first).
    OSStatus AlloccateSourceImage_8(unsigned long height, unsigned long width);
    OSStatus AllocateSourceImage_16(unsigned long height, unsigned long width);
    // Reads the file into the planes (which must be empty): 0, the file system's or the importer's
    // code, -50 for a missing description, -108. The outputs carry the size, grey and 16-bit on
    // success and are left otherwise.
    OSStatus ReadImage(const FSRef* file, unsigned long* height, unsigned long* width, unsigned char* grey,
                       unsigned char* is16);
    // The sample at column h, row v (zero-based) over 255 or 65535; outside or without an image the
    // outputs are left.
    void GetColorValue(Point point, float* red, float* green, float* blue) const;
    // size up to 2: GetColorValue. Larger: the mean over the square of side 2 × ((size - 1) / 2) + 1
    // around the point, clipped to the image; 0, 0, 0 without an image.
    void GetImageColor(Point point, short size, float* red, float* green, float* blue) const;

    Kind GetKind() const { return kind; }
    unsigned char IsGrey() const { return grey; }
    const FSRef& GetFileRef() const { return fileRef; }
    vImage_Buffer (&GetPlanes8())[3] { return planes8; }
    vImage_Buffer (&GetPlanes16())[3] { return planes16; }

private:
    OSStatus ImageFromFile_8Bit(void* importer, OSType format, CTabHandle table, unsigned char isGrey,
                                unsigned long height, unsigned long width);
    OSStatus ImageFromFile_16Bit(void* importer, OSType format, CTabHandle table, unsigned char isGrey,
                                 unsigned long height, unsigned long width);
    OSStatus Allocate(vImage_Buffer (&planes)[3], unsigned long height, unsigned long width, size_t sampleSize,
                      Kind newKind);
    // The picture's channels into the planes, one task each.
    void CopyChannels(GWorldPtr picture, bool sixteen);

    vImage_Buffer planes8[3];
    vImage_Buffer planes16[3];
    unsigned char grey = 0;
    Kind kind = kNone;
    FSRef fileRef;
    MPCriticalRegionID sourceLock = nullptr;
};
