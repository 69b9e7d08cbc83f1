#pragma once

// QuickDraw stand-in, the part the application draws with: ports (windows' and 32-bit offscreen
// worlds), the foreground and background colours, rectangles, and pictures, which are small rasters
// of our own layout (below), recorded with OpenCPicture/ClosePicture. A window's port draws only
// while a view renders it (the data browser's custom cells); an offscreen world draws into its pixels.
// Main thread.

#include "platform/carbon/Controls.h"
#include "platform/carbon/MacWindows.h"
#include "platform/carbon/Resources.h"
#include "platform/quartz/CGContext.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef CGrafPtr GWorldPtr;
typedef struct OpaqueGDHandle** GDHandle;
typedef struct ColorTable** CTabHandle;
typedef UInt32 GWorldFlags;
typedef SInt16 QDErr;

// Pixels of a 32-bit world: rows from the top, each pixel the bytes pad, red, green, blue.
typedef struct PixMap {
    Ptr baseAddr;
    SInt16 rowBytes; // with the top bit set, as QuickDraw marks a pixel map
    Rect bounds;
    SInt16 pixelType;
    SInt16 pixelSize;
    SInt16 cmpCount;
    SInt16 cmpSize;
    OSType pixelFormat;
} PixMap;
typedef PixMap* PixMapPtr;
typedef PixMapPtr* PixMapHandle;

enum { k32ARGBPixelFormat = 0x00000020 };
enum { pixPurgeBit = 0, noNewDeviceBit = 1, useTempMemBit = 2, keepLocalBit = 3, pixelsLockedBit = 7 };
enum { kMaxPictureSide = 4096 };

typedef struct OpenCPicParams {
    Rect srcRect;
    Fixed hRes;
    Fixed vRes;
    SInt16 version;
    SInt16 reserved1;
    SInt32 reserved2;
} OpenCPicParams;

// ---- Offscreen worlds ----
// Depth 32 (or 0, meaning 32); other depths: paramErr. Rows of width × 4 bytes, cleared to black.
// An empty or inverted rectangle, or one over kMaxPictureSide × 16 a side: paramErr.
CARBON_EXPORT QDErr NewGWorld(GWorldPtr* offscreenGWorld, SInt16 pixelDepth, const Rect* boundsRect, CTabHandle cTable,
                              GDHandle aGDevice, GWorldFlags flags);
// The current port must not be it afterwards (it is reset to none when it was).
CARBON_EXPORT void DisposeGWorld(GWorldPtr offscreenGWorld);
CARBON_EXPORT PixMapHandle GetGWorldPixMap(GWorldPtr offscreenGWorld);
CARBON_EXPORT PixMapHandle GetPortPixMap(CGrafPtr port);
CARBON_EXPORT Boolean LockPixels(PixMapHandle pm);
CARBON_EXPORT void UnlockPixels(PixMapHandle pm);
CARBON_EXPORT Ptr GetPixBaseAddr(PixMapHandle pm);
CARBON_EXPORT SInt32 GetPixRowBytes(PixMapHandle pm);
CARBON_EXPORT Rect* GetPixBounds(PixMapHandle pm, Rect* bounds);
CARBON_EXPORT SInt16 GetPixDepth(PixMapHandle pm);
CARBON_EXPORT Rect* GetPortBounds(CGrafPtr port, Rect* rect);
CARBON_EXPORT void GetGWorld(CGrafPtr* port, GDHandle* gdh);
CARBON_EXPORT void SetGWorld(CGrafPtr port, GDHandle gdh);
// A bitmap context over an offscreen world's pixels (origin bottom-left, y up); paramErr for a
// window's port. End it with QDEndCGContext, which releases it.
CARBON_EXPORT OSStatus QDBeginCGContext(CGrafPtr inPort, CGContextRef* outContext);
CARBON_EXPORT OSStatus QDEndCGContext(CGrafPtr inPort, CGContextRef* inoutContext);

// ---- Colours and rectangles (the current port; none: nothing) ----
// A new port's colours: black on white.
CARBON_EXPORT void RGBForeColor(const RGBColor* color);
CARBON_EXPORT void GetForeColor(RGBColor* color);
CARBON_EXPORT void RGBBackColor(const RGBColor* color);
CARBON_EXPORT void GetBackColor(RGBColor* color);
// Fills with the foreground (Paint), the background (Erase), or outlines one pixel inside (Frame).
CARBON_EXPORT void PaintRect(const Rect* r);
CARBON_EXPORT void EraseRect(const Rect* r);
CARBON_EXPORT void FrameRect(const Rect* r);

// ---- Pictures ----
// The bytes of a picture (big-endian): picSize (the size's low 16 bits), picFrame (top, left, bottom,
// right), the tag 'ORVR', width and height (16 bits each, the frame's), then width × height pixels of
// the bytes alpha, red, green, blue, rows from the top. A 'PICT' resource file holds the same bytes.
// Opens a recording of the current port: until ClosePicture its drawing goes into the picture (at
// the frame's coordinates) and not onto the port. NULL when no port is current, one is already
// recording, or the frame is empty or over kMaxPictureSide. The recording starts transparent.
CARBON_EXPORT PicHandle OpenCPicture(const OpenCPicParams* newHeader);
CARBON_EXPORT void ClosePicture(void);
CARBON_EXPORT void KillPicture(PicHandle myPicture);
// Draws the picture stretched into dstRect of the current port; bytes that are not a picture of this
// layout draw nothing (QDError answers paramErr).
CARBON_EXPORT void DrawPicture(PicHandle myPicture, const Rect* dstRect);
// The picture's frame; a handle that is not a picture: paramErr and an empty rectangle.
CARBON_EXPORT Rect* QDGetPictureBounds(PicHandle picH, Rect* outRect);
CARBON_EXPORT OSErr QDError(void);
// A new picture of the pixels (straight 0xAARRGGBB, rows from the top; rowBytes a row's length in
// bytes), framed at 0,0 — for the stand-ins that make pictures (movie posters). NULL for a bad size.
CARBON_EXPORT PicHandle CarbonStandInNewPicture(size_t width, size_t height, const uint32_t* argb, size_t rowBytes);

#ifdef __cplusplus
}
#endif
