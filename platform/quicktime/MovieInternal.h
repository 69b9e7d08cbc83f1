#pragma once

// The object behind a Movie, shared by the reader, the writer, the clock and the movie control.

#include "platform/quicktime/Movies.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qt {

struct MovieSample {
    uint64_t offset = 0;
    uint32_t size = 0;
    int64_t time = 0;
    uint32_t duration = 0;
};

struct MovieWriter; // MovieWriter.cpp

// The errors of the calling thread (GetMoviesError).
OSErr setMoviesError(OSErr e);

} // namespace qt

struct MovieType {
    Rect box{};
    uint32_t codec = 0;
    int64_t timeScale = 600;
    int64_t duration = 0; // media units
    std::vector<qt::MovieSample> samples;
    std::string path;           // a movie read from a file: its samples are read from there again
    std::vector<uint8_t> bytes; // a movie read from memory
    std::vector<uint8_t> poster; // the first sample's bytes

    // The clock: at rate 0 the time is `value`; playing, value + elapsed process time since `startUs`.
    bool playing = false;
    int64_t value = 0;
    uint64_t startUs = 0;

    std::unique_ptr<qt::MovieWriter> writer; // movies made by CreateMovieFile
    MovieType();
    ~MovieType();
};

namespace qt {

// The bytes of sample index of a read movie; false (with GetMoviesError's code) when it cannot be had.
bool readSample(const MovieType& m, size_t index, std::vector<uint8_t>& out);
// A sample's image decoded into a raster picture; NULL with GetMoviesError's code set.
PicHandle decodeSample(const std::vector<uint8_t>& sample);

} // namespace qt
