#pragma once

// Movies the tests make for themselves through the stand-in's writer, the calling order of a time lapse
// movie: create the file, one track and its 'vide' media (scale 600), one sample of 50 per frame (12 per
// second), the whole media inserted at 0, the movie written into the file. Frames are compressed images
// (JPEG or PNG files' bytes).

#include "platform/carbon/Files.h"
#include "platform/carbon/MacMemory.h"
#include "platform/quicktime/GraphicsImport.h"
#include "platform/quicktime/Movies.h"

#include <cstring>
#include <string>
#include <vector>

namespace testing_movies {

// noErr, or the first call's error. The file is made in its folder (which must exist).
inline OSErr writeMovie(const std::string& path, const std::vector<std::vector<uint8_t>>& frames, OSType codec,
                        int width, int height, TimeValue duration = 50) {
    const size_t slash = path.find_last_of('/');
    FSRef folder;
    OSErr e = FSPathMakeRef(reinterpret_cast<const UInt8*>(path.substr(0, slash).c_str()), &folder, nullptr);
    if (e != noErr)
        return e;
    FSCatalogInfo info{};
    FSSpec parent;
    if ((e = FSGetCatalogInfo(&folder, kFSCatInfoNodeID, &info, nullptr, &parent, nullptr)) != noErr)
        return e;
    FSSpec spec{};
    spec.vRefNum = -1;
    spec.parID = SInt32(info.nodeID);
    const std::string name = path.substr(slash + 1);
    spec.name[0] = static_cast<unsigned char>(name.size());
    std::memcpy(spec.name + 1, name.data(), name.size());
    short ref = 0;
    Movie movie = nullptr;
    if ((e = CreateMovieFile(&spec, 0x54564F44 /* 'TVOD' */, smCurrentScript, createMovieFileDeleteCurFile, &ref,
                             &movie)) != noErr)
        return e;
    Track track = NewMovieTrack(movie, Fixed(width) << 16, Fixed(height) << 16, 0);
    Media media = track ? NewTrackMedia(track, VideoMediaType, 600, nullptr, 0) : nullptr;
    e = media ? BeginMediaEdits(media) : GetMoviesError();
    ImageDescriptionHandle desc = reinterpret_cast<ImageDescriptionHandle>(NewHandleClear(sizeof(ImageDescription)));
    (*desc)->idSize = sizeof(ImageDescription);
    (*desc)->cType = codec;
    (*desc)->width = SInt16(width);
    (*desc)->height = SInt16(height);
    (*desc)->depth = 24;
    (*desc)->spatialQuality = 0x200; // normal
    for (const std::vector<uint8_t>& frame : frames) {
        if (e != noErr)
            break;
        Handle data = NewHandle(Size(frame.size()));
        std::memcpy(*data, frame.data(), frame.size());
        (*desc)->dataSize = SInt32(frame.size());
        e = AddMediaSample(media, data, 0, frame.size(), duration, reinterpret_cast<SampleDescriptionHandle>(desc), 1,
                           0, nullptr);
        DisposeHandle(data);
    }
    DisposeHandle(reinterpret_cast<Handle>(desc));
    if (e == noErr)
        e = EndMediaEdits(media);
    if (e == noErr)
        e = InsertMediaIntoTrack(track, 0, 0, GetMediaDuration(media), 0x10000);
    short resId = 0;
    if (e == noErr)
        e = AddMovieResource(movie, ref, &resId, nullptr);
    CloseMovieFile(ref);
    DisposeMovie(movie);
    return e;
}

} // namespace testing_movies
