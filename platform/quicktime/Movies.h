#pragma once

// Movie Toolbox stand-in, reading side: a QuickTime file's first Photo-JPEG ('jpeg') video track,
// its box and its poster (the first sample, decoded by libjpeg). The file is outside input: every
// box size, entry count and sample offset is checked against the real file before use.
// The header compiles as C.

#include "platform/carbon/Files.h"
#include "platform/carbon/Resources.h"
#include "platform/quicktime/Components.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct MovieType** Movie;

enum {
    couldNotResolveDataRef = -2000,
    cantFindHandler = -2003,
    invalidMovie = -2010,
    invalidDataRef = -2012
};
enum { newMovieActive = 1 << 0, newMovieDontResolveDataRefs = 1 << 1, newMovieAsyncOK = 1 << 8 };
enum { rAliasType = 0x616C6973 /* 'alis' */ };

QUICKTIME_EXPORT OSErr EnterMovies(void);
QUICKTIME_EXPORT void ExitMovies(void);
// The calling thread's last Movie Toolbox status.
QUICKTIME_EXPORT OSErr GetMoviesError(void);

// A data reference (type 'alis') naming the file; the caller disposes of the handle. fnfErr for a
// ref that names no item, paramErr for NULL arguments.
QUICKTIME_EXPORT OSErr QTNewDataReferenceFromFSRef(const FSRef* fileRef, UInt32 flags, Handle* outDataRef,
                                                   OSType* outDataRefType);
// Opens the movie (read whole, then closed). *theMovie is NULL on any error: paramErr (NULL
// arguments), invalidDataRef (another type or a damaged reference), couldNotResolveDataRef (the file
// cannot be read), invalidMovie (no 'moov', a box that does not fit in its parent or the file, no
// video track with a sample table, a first sample outside the file), cantFindHandler (the first
// video track is not 'jpeg'). `resId` may be NULL (set to 0).
QUICKTIME_EXPORT OSErr NewMovieFromDataRef(Movie* theMovie, SInt16 flags, SInt16* resId, Handle dataRef,
                                           OSType dataRefType);
QUICKTIME_EXPORT void DisposeMovie(Movie theMovie);
// The track's size (top-left 0, 0); an empty rectangle for NULL.
QUICKTIME_EXPORT void GetMovieBox(Movie theMovie, Rect* boxRect);
// The first frame as a picture (see below), NULL when it does not decode (GetMoviesError:
// invalidMovie) or for NULL. The caller disposes of it (DisposeHandle, or KillPicture).
QUICKTIME_EXPORT PicHandle GetMoviePosterPict(Movie theMovie);

// Posters are the QuickDraw stand-in's raster pictures (platform/carbon/QuickDraw.h: picSize,
// picFrame, 'ORVR', width and height, then width × height pixels of 4 bytes A R G B, rows from the top). This reads one: true with the
// size and a pointer to the first pixel (valid while the handle is neither resized nor disposed of),
// false for anything else.
QUICKTIME_EXPORT Boolean QTStandInGetPictureRaster(PicHandle picture, UInt32* width, UInt32* height,
                                                   const UInt8** argb);

// Reads movie bytes directly (the fuzz harness and tests); as NewMovieFromDataRef.
QUICKTIME_EXPORT OSErr QTStandInNewMovieFromBytes(Movie* theMovie, const void* bytes, size_t size);

#ifdef __cplusplus
}
#endif
