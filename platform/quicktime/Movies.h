#pragma once

// Movie Toolbox stand-in: QuickTime files of one video track whose samples are Photo-JPEG ('jpeg') or
// PNG ('png ') images. Reading gives the track's box, every sample's place, size and time, the
// poster (the first sample) and any frame; writing makes such a file (the media data appended as it
// comes, the movie at the end of the same file); a movie plays on the process clock, and the movie
// control shows it with a controller bar. A file read is outside input: every box size, entry count
// and sample offset is checked against the real file before use. The header compiles as C.

#include "platform/carbon/Files.h"
#include "platform/carbon/Resources.h"
#include "platform/carbon/MacWindows.h"
#include "platform/quicktime/Components.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct MovieType** Movie;
typedef struct TrackType** Track;
typedef struct MediaType** Media;
typedef SInt32 TimeValue;
typedef SInt32 TimeScale;
typedef struct ImageDescription** SampleDescriptionHandle; // GraphicsImport.h: ImageDescriptionHandle
typedef SInt16 ScriptCode;
typedef FSSpec* FSSpecPtr;
typedef struct TimeRecord {
    SInt64 value;
    TimeScale scale;
    void* base;
} TimeRecord;

enum {
    couldNotResolveDataRef = -2000,
    cantFindHandler = -2003,
    invalidMovie = -2010,
    invalidDataRef = -2012,
    invalidMedia = -2008,
    invalidTrack = -2009,
    invalidDuration = -2014,
    badImageDescription = -2001
};
enum { VideoMediaType = 0x76696465 /* 'vide' */ };
enum {
    createMovieFileDeleteCurFile = 1L << 31,
    createMovieFileDontCreateMovie = 1L << 30,
    createMovieFileDontOpenFile = 1L << 29,
    createMovieFileDontCreateResFile = 1L << 28
};
enum { movieInDataForkResID = -1 };
enum { smCurrentScript = -2, smSystemScript = -1 };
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

// ---- What a read movie holds ----
// The number of samples (0 for NULL or a movie being written).
QUICKTIME_EXPORT long QTStandInGetMovieSampleCount(Movie theMovie);
// Sample index (from 0): its offset in the file, size, start time and duration in the media's time
// scale; false for an index outside the movie.
QUICKTIME_EXPORT Boolean QTStandInGetMovieSample(Movie theMovie, long index, UInt64* offset, UInt32* size,
                                                 TimeValue* time, TimeValue* duration);
// The samples' codec ('jpeg' or 'png '), 0 for NULL.
QUICKTIME_EXPORT OSType QTStandInGetMovieCodec(Movie theMovie);
// The frame of a sample decoded as a raster picture (see QTStandInGetPictureRaster), NULL when it does
// not decode (GetMoviesError: invalidMovie, or the file's error when it cannot be read again).
QUICKTIME_EXPORT PicHandle QTStandInGetMovieFramePict(Movie theMovie, long index);

// ---- Time: a movie's clock runs at its rate on the process clock (simbus's), in the media's scale ----
QUICKTIME_EXPORT TimeScale GetMovieTimeScale(Movie theMovie);
QUICKTIME_EXPORT TimeValue GetMovieDuration(Movie theMovie);
// The present time, kept within 0 .. duration (a movie that reaches its end stops there).
QUICKTIME_EXPORT TimeValue GetMovieTime(Movie theMovie, TimeRecord* currentTime);
QUICKTIME_EXPORT void SetMovieTimeValue(Movie theMovie, TimeValue newtime);
QUICKTIME_EXPORT void GoToBeginningOfMovie(Movie theMovie);
// Rate 1.0 from the present time (from the start when at the end), and 0.
QUICKTIME_EXPORT void StartMovie(Movie theMovie);
QUICKTIME_EXPORT void StopMovie(Movie theMovie);
QUICKTIME_EXPORT Fixed GetMovieRate(Movie theMovie);
QUICKTIME_EXPORT Boolean IsMovieDone(Movie theMovie);
// The sample showing at the present time (-1 for none).
QUICKTIME_EXPORT long QTStandInGetMovieSampleAtTime(Movie theMovie, TimeValue time);

// ---- Probing a file ----
// Whether the file can be opened as an image (a graphics importer takes its bytes) and as a movie (a
// video track this stand-in reads); the image is preferred when both. fnfErr and the other file errors
// for a file that cannot be read, paramErr for a NULL spec. Any output may be NULL.
QUICKTIME_EXPORT OSErr CanQuickTimeOpenFile(FSSpecPtr fileSpec, OSType fileType, OSType fileNameExtension,
                                            Boolean* outCanOpenWithGraphicsImporter, Boolean* outCanOpenAsMovie,
                                            Boolean* outPreferGraphicsImporter, UInt32 inFlags);

// ---- Writing (one video track of one media; its samples are compressed images) ----
// Creates (or, with createMovieFileDeleteCurFile, replaces: dupFNErr without it) the file the FSSpec names
// and opens it: *resRefNum names the open file, *newmovie an empty movie whose media data go into it.
// The creator and script are not kept. paramErr for NULL outputs or createMovieFileDontOpenFile.
QUICKTIME_EXPORT OSErr CreateMovieFile(const FSSpec* fileSpec, OSType creator, ScriptCode scriptTag,
                                       long createMovieFileFlags, short* resRefNum, Movie* newmovie);
// The movie's only track (a second: NULL, GetMoviesError paramErr), width × height (16.16) and volume kept.
QUICKTIME_EXPORT Track NewMovieTrack(Movie theMovie, Fixed width, Fixed height, short trackVolume);
// The track's media of type 'vide' with its time scale (1 or more); its data go into the movie's file
// (a data reference of another file: paramErr).
QUICKTIME_EXPORT Media NewTrackMedia(Track theTrack, OSType mediaType, TimeScale timeScale, Handle dataRef,
                                     OSType dataRefType);
QUICKTIME_EXPORT OSErr BeginMediaEdits(Media theMedia);
QUICKTIME_EXPORT OSErr EndMediaEdits(Media theMedia);
// Appends one sample of `size` bytes from *dataIn + inOffset lasting durationPerSample (above 0), written
// to the file at once. The description (codec 'jpeg' or 'png ', width, height, depth) is the media's
// from the first sample on; another one: badImageDescription. numberOfSamples must be 1. *sampleTime
// (may be NULL) is the sample's start in the media's scale. File errors as the file system gives them.
QUICKTIME_EXPORT OSErr AddMediaSample(Media theMedia, Handle dataIn, long inOffset, unsigned long size,
                                      TimeValue durationPerSample, SampleDescriptionHandle sampleDescriptionH,
                                      long numberOfSamples, short sampleFlags, TimeValue* sampleTime);
QUICKTIME_EXPORT TimeValue GetMediaDuration(Media theMedia);
// The media's [mediaTime, mediaTime + mediaDuration) at trackStart, at mediaRate; invalidDuration when it
// runs past the media's samples, paramErr for a rate that is not 1.0 or a second insert.
QUICKTIME_EXPORT OSErr InsertMediaIntoTrack(Track theTrack, TimeValue trackStart, TimeValue mediaTime,
                                            TimeValue mediaDuration, Fixed mediaRate);
// Writes the movie ('moov') at the end of the open file (resId movieInDataForkResID; *resId may be NULL and
// gets it); the media data box is closed around the samples. Once per movie (again: paramErr).
QUICKTIME_EXPORT OSErr AddMovieResource(Movie theMovie, short resRefNum, short* resId, ConstStr255Param resName);
QUICKTIME_EXPORT OSErr CloseMovieFile(short resRefNum);

// ---- The movie control (a view that shows the movie's frame at its time, with a controller bar) ----
enum {
    kMovieControlOptionHideController = 1L << 0,
    kMovieControlOptionLocateTopLeft = 1L << 1,
    kMovieControlOptionEnableEditing = 1L << 2,
    kMovieControlOptionHandleEditingHI = 1L << 3,
    kMovieControlOptionSetKeysEnabled = 1L << 4,
    kMovieControlOptionManuallyIdled = 1L << 5
};
enum { kQTStandInControllerBarHeight = 16, kQTStandInPlayButtonWidth = 16 };
// A control in the window's content view at the rectangle (window content coordinates) showing the
// movie (the caller keeps and disposes of the movie, after the control). The frame fills the control
// above the controller bar (the bar is left out with kMovieControlOptionHideController); a click on the
// bar's play button (its left kQTStandInPlayButtonWidth points), or Space while the control has the
// keyboard focus with kMovieControlOptionSetKeysEnabled, starts or stops the movie. While the movie plays
// a main-loop timer redraws the control at each new frame. paramErr for a NULL window, movie or output.
QUICKTIME_EXPORT OSErr CreateMovieControl(WindowRef theWindow, Rect* localRect, Movie theMovie, UInt32 options,
                                          ControlRef* returnedControl);
// What a movie control holds and last drew, for tests: false for another view.
typedef struct QTStandInMovieControlState {
    Movie movie;
    UInt32 options;
    Boolean controllerVisible;
    Boolean playing;
    long frameShown; // the sample drawn last, -1 before the first draw
    long draws;
} QTStandInMovieControlState;
QUICKTIME_EXPORT Boolean QTStandInGetMovieControlState(ControlRef control, QTStandInMovieControlState* state);

#ifdef __cplusplus
}
#endif
