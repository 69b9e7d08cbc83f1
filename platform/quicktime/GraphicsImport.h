#pragma once

// Graphics importers ('grip': PNG, TIFF and JPEG files) over libpng, libtiff and libjpeg, the image
// description they report, and QuickTime's offscreen calls. The file is outside input: every size,
// offset and count is checked before use, and a file that does not decode is refused with an error
// code; nothing is read outside the file's bytes. The header compiles as C.
//
// What a file reports (the description's depth, the pixel format in its 'cspc' extension, the colour
// table) and draws in:
//   indexed colour (palette) 1, 2, 4, 8 bit   depth 1..8 with the colour table, no 'cspc'
//   grey 1 to 8 bit (alpha dropped)           depth 40 (pixel format 40: 0 white)
//   RGB 8 bit                                 depth 24 (pixel format 24: pad, R, G, B)
//   RGB with alpha 8 bit                      depth 32 (pixel format 32: A, R, G, B)
//   grey 16 bit, with alpha                   depth 40, 'cspc' 'b16g', 'b32a'
//   RGB 16 bit, with alpha                    depth 24 and 32, 'cspc' 'b48r', 'b64a'
// 16-bit samples are drawn in the machine's byte order; the samples are the file's own (no gamma,
// no compositing of alpha). TIFF: grey that counts 0 as white is turned to the usual sense; strip
// images with unsigned samples in one plane are read as they are, every other TIFF (tiles, planes
// apart, YCbCr, CMYK, an orientation other than top-left) through libtiff's RGBA reader as 8-bit
// RGB with alpha. JPEG: grey or RGB (CMYK as stored by Adobe's programs, inverted).

#include "platform/carbon/Files.h"
#include "platform/carbon/QuickDraw.h"
#include "platform/quicktime/Components.h"
#include "platform/quicktime/Movies.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef ComponentInstance GraphicsImportComponent;
typedef OSType CodecType;
typedef UInt32 CodecQ;

enum {
    GraphicsImporterComponentType = 0x67726970, // 'grip'
    kQTCodecTypePNG = 0x706E6720,               // 'png '
    kQTCodecTypeTIFF = 0x74696666,              // 'tiff'
    kQTCodecTypeJPEG = 0x6A706567,              // 'jpeg'
    kColorSpaceExtensionType = 0x63737063,      // 'cspc'
    kColorTableExtensionType = 0x636C7574       // 'clut'
};

enum {
    codecErr = -8960,
    codecUnimpErr = -8962,   // a file of a kind no importer here reads (a TIFF of float samples)
    codecBadDataErr = -8969, // damaged or truncated data
    codecExtensionNotFoundErr = -8917
};

enum { kQTNativeDefaultPixelFormat = 0 };

#pragma pack(push, 2)
// A description handle holds this record, then its extensions: atoms of a 32-bit size (header
// included), a 32-bit type and the data, in the machine's byte order; idSize counts them all. The
// 'cspc' extension is one 32-bit pixel format, the 'clut' one a ColorTable.
typedef struct ImageDescription {
    SInt32 idSize;
    CodecType cType;
    SInt32 resvd1;
    SInt16 resvd2;
    SInt16 dataRefIndex;
    SInt16 version;
    SInt16 revisionLevel;
    SInt32 vendor;
    CodecQ temporalQuality;
    CodecQ spatialQuality;
    SInt16 width;
    SInt16 height;
    Fixed hRes;
    Fixed vRes;
    SInt32 dataSize;
    SInt16 frameCount;
    Str31 name;
    SInt16 depth;
    SInt16 clutID; // -1: no colour table, 0: one follows as the 'clut' extension
} ImageDescription;
#pragma pack(pop)
typedef ImageDescription* ImageDescriptionPtr;
typedef ImageDescriptionPtr* ImageDescriptionHandle;

// An importer for the file (its bytes are read now; at most 1 GiB). fnfErr and the other file
// errors as the file system gives them; cantFindHandler (-2003) when the bytes are no PNG, TIFF or
// JPEG file; paramErr for NULL arguments. *gi is NULL on an error. Close it with CloseComponent;
// GetComponentInfo on the instance gives the file format as the subtype ('PNGf', 'TIFF', 'JPEG').
// An importer is used by one thread at a time; drawing (offscreens) is main-thread work.
QUICKTIME_EXPORT OSErr GetGraphicsImporterForFile(const FSSpec* theFile, ComponentInstance* gi);
// A new description handle (the caller disposes of it), NULL on an error: codecBadDataErr for a
// header that does not read, codecUnimpErr for a kind of file not read here or sides over 32767,
// memFullErr when the image is larger than the decode limit; badComponentInstance for an instance
// that is no importer.
QUICKTIME_EXPORT ComponentResult GraphicsImportGetImageDescription(GraphicsImportComponent ci,
                                                                   ImageDescriptionHandle* desc);
// (0, 0, height, width); errors as above.
QUICKTIME_EXPORT ComponentResult GraphicsImportGetNaturalBounds(GraphicsImportComponent ci, Rect* naturalBounds);
// The world GraphicsImportDraw draws into (NULL: the current port).
QUICKTIME_EXPORT ComponentResult GraphicsImportSetGWorld(GraphicsImportComponent ci, CGrafPtr port, GDHandle gd);
QUICKTIME_EXPORT ComponentResult GraphicsImportGetGWorld(GraphicsImportComponent ci, CGrafPtr* port, GDHandle* gd);
// Decodes the file and draws it at (0, 0) of the world, converted to the world's pixel format as
// CopyBits converts and clipped to its bounds. Errors as for the description, and paramErr when
// there is no world to draw into or its format cannot take the picture (an indexed world of another
// depth); the world is not touched on an error (a damaged file is found before anything is drawn).
QUICKTIME_EXPORT ComponentResult GraphicsImportDraw(GraphicsImportComponent ci);

// The index-th (from 1) extension of that type, copied into a new handle the caller disposes of;
// codecExtensionNotFoundErr (and NULL) when there is none, paramErr for a damaged description.
QUICKTIME_EXPORT OSErr GetImageDescriptionExtension(ImageDescriptionHandle desc, Handle* extension, long idType,
                                                    long index);
// A copy of the colour table (dispose of it with DisposeCTable), NULL with noErr when there is none.
QUICKTIME_EXPORT OSErr GetImageDescriptionCTable(ImageDescriptionHandle desc, CTabHandle* ctable);
// The depth a description gives for a pixel format: 1, 2, 4, 8, 16, 24, 32 as they are, 33 to 40 for
// the grey formats, 16 for 'b16g', 48 for 'b48r', 32 for 'b32a', 64 for 'b64a'; 0 for others.
QUICKTIME_EXPORT SInt16 QTGetPixelFormatDepthForImageDescription(OSType pixelFormat);
// An offscreen world of the pixel format (0: 32-bit ARGB); see QuickDraw.h for the formats, the
// limits and the errors. The flags (temporary memory first) make no difference here.
QUICKTIME_EXPORT OSErr QTNewGWorld(GWorldPtr* offscreenGWorld, OSType pixelFormat, const Rect* boundsRect,
                                   CTabHandle cTable, GDHandle aGDevice, GWorldFlags flags);

// For tests and fuzzing: an importer over bytes (copied), as GetGraphicsImporterForFile; and the
// largest number of pixels a decode may hold (default 64 Mi), answering the previous limit (0 leaves it).
QUICKTIME_EXPORT OSErr QTStandInGetGraphicsImporterForBytes(const void* bytes, size_t size, ComponentInstance* gi);
QUICKTIME_EXPORT size_t QTStandInSetImageDecodeLimit(size_t pixels);

#ifdef __cplusplus
}
#endif
