#pragma once

// QuickDraw stand-in, the part the application draws with: ports (windows' and offscreen worlds),
// the foreground and background colours, rectangles, and pictures, which are small rasters of our
// own layout (below), recorded with OpenCPicture/ClosePicture. A window's port draws only while a
// view renders it (the data browser's custom cells); an offscreen world of formats 24 and 32 draws
// into its pixels (the others are filled by CopyBits and the graphics importer). Main thread.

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

// The first fields of a pixel map, as CopyBits takes them (GetPortBitMapForCopyBits).
typedef struct BitMap {
    Ptr baseAddr;
    SInt16 rowBytes;
    Rect bounds;
} BitMap;

// Pixels of a world: rows from the top, GetPixRowBytes apart; a 32-bit world's pixels are the bytes
// pad, red, green, blue. The other layouts are under "Pixel formats" below.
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

// ---- Pixel formats of offscreen worlds (rows from the top) ----
//   1, 2, 4, 8       colour table indices, packed from the most significant bit
//   33, 34, 36, 40   grey levels packed the same way, 0 white, all ones black (40: one byte a pixel)
//   24, 32           4 bytes: pad (alpha for 32), red, green, blue
//   'b16g'           16-bit grey, 0 black; 'b32a': 16-bit alpha, then grey
//   'b48r'           16-bit red, green, blue; 'b64a': 16-bit alpha, red, green, blue
// 16-bit samples are in the machine's byte order. Worlds of formats up to 40 have rows of at most
// 0x3FFF bytes; the 16-bit formats' rows are limited only by the sides (GetPixRowBytes is 32-bit).
enum {
    k1MonochromePixelFormat = 0x00000001,
    k2IndexedPixelFormat = 0x00000002,
    k4IndexedPixelFormat = 0x00000004,
    k8IndexedPixelFormat = 0x00000008,
    k24RGBPixelFormat = 0x00000018,
    k32ARGBPixelFormat = 0x00000020,
    k1IndexedGrayPixelFormat = 0x00000021,
    k2IndexedGrayPixelFormat = 0x00000022,
    k4IndexedGrayPixelFormat = 0x00000024,
    k8IndexedGrayPixelFormat = 0x00000028,
    k16GrayPixelFormat = 0x62313667,      // 'b16g'
    k32AlphaGrayPixelFormat = 0x62333261, // 'b32a'
    k48RGBPixelFormat = 0x62343872,       // 'b48r'
    k64ARGBPixelFormat = 0x62363461       // 'b64a'
};
enum { srcCopy = 0 };

// A colour table: ctSize is the number of entries less one; entry i is the colour of pixel value i.
typedef struct ColorSpec {
    SInt16 value;
    RGBColor rgb;
} ColorSpec;
typedef struct ColorTable {
    SInt32 ctSeed;
    SInt16 ctFlags;
    SInt16 ctSize;
    ColorSpec ctTable[1];
} ColorTable;
typedef ColorTable* CTabPtr;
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
// Depth 32 (or 0, meaning 32), 24, 1, 2, 4, 8 (indexed: cTable's colours, or without one a ramp
// from white at 0 to black), 33, 34, 36, 40 (grey); other depths: paramErr. Pixels cleared to zero
// bytes (black for 24 and 32, white for the grey depths). An empty or inverted rectangle, one over
// kMaxPictureSide × 16 a side or rows over 0x3FFF bytes: paramErr; no memory: memFullErr.
CARBON_EXPORT QDErr NewGWorld(GWorldPtr* offscreenGWorld, SInt16 pixelDepth, const Rect* boundsRect, CTabHandle cTable,
                              GDHandle aGDevice, GWorldFlags flags);
// The same for any pixel format above (the QuickTime stand-in's QTNewGWorld); paramErr for others.
CARBON_EXPORT QDErr CarbonStandInNewGWorld(GWorldPtr* offscreenGWorld, OSType pixelFormat, const Rect* boundsRect,
                                           CTabHandle cTable, GWorldFlags flags);
// The world's pixel format (0 for anything else).
CARBON_EXPORT OSType CarbonStandInGWorldPixelFormat(GWorldPtr offscreenGWorld);
// Copies srcRect of one world into dstRect of another (or the same) one, converting the pixel format
// (16-bit samples to 8 bits rounded, colour to grey by 0.299 R + 0.587 G + 0.114 B, alpha dropped
// where the destination has none); a rectangle of another size is scaled by the nearest sample;
// both are clipped to their world's bounds. Only srcCopy without a mask region copies. QDError
// answers paramErr for anything else, for bit maps that are not worlds and for a copy into an
// indexed world from a world of another depth (nothing is copied then).
CARBON_EXPORT void CopyBits(const BitMap* srcBits, const BitMap* dstBits, const Rect* srcRect, const Rect* dstRect,
                            SInt16 mode, RgnHandle maskRgn);
CARBON_EXPORT const BitMap* GetPortBitMapForCopyBits(CGrafPtr port);
// Releases a colour table handle (GetImageDescriptionCTable's).
CARBON_EXPORT void DisposeCTable(CTabHandle cTable);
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
// A bitmap context over an offscreen world's pixels, or over a window's backing store (its content,
// starting as the window shows now; an overlay's starts clear), origin bottom-left, y up. A window
// context's CGContextFlush puts what was drawn on the screen (QDFlushPortBuffer); an overlay window
// renders as what was drawn into it. paramErr while the port's last context is not ended. End it with
// QDEndCGContext, which releases it.
CARBON_EXPORT OSStatus QDBeginCGContext(CGrafPtr inPort, CGContextRef* outContext);
CARBON_EXPORT OSStatus QDEndCGContext(CGrafPtr inPort, CGContextRef* inoutContext);
// For tests: a new flipped image context (y down) holding what was drawn into the window's port; NULL
// when nothing ever was.
CARBON_EXPORT CGContextRef CarbonStandInCopyWindowPortImage(WindowRef window);

// ---- Coordinates of the current port: a window's are its content's (global minus its top-left) ----
CARBON_EXPORT void GlobalToLocal(Point* pt);
CARBON_EXPORT void LocalToGlobal(Point* pt);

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
