// Movies written through the writer's calls and read back: by the stand-in's reader (every sample's
// place, size and time, every frame decoded), by ffprobe and ffmpeg as outside readers, the writer's
// refusals, the movie clock on the manual clock, and the can-open probe.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/carbon/QuickDraw.h"
#include "platform/quicktime/testing/ImageFileWriters.h"
#include "platform/quicktime/testing/MovieFileWriter.h"
#include "platform/simbus/simbus_time.h"

namespace {

namespace fs = std::filesystem;
using testing_images::Bytes;

// Frame k of a test movie: one colour all over, far from its neighbours.
testing_images::Rgb8 frameColour(int k) {
    // Neighbours differ strongly even where the table wraps, from black at 7 back to red at 0, so
    // a reader that is off by one frame gets a clearly wrong colour.
    static const testing_images::Rgb8 colours[] = {{255, 0, 0},   {0, 255, 0},   {0, 0, 255},    {255, 255, 0},
                                                   {0, 255, 255}, {255, 0, 255}, {255, 255, 255}, {0, 0, 0}};
    // Frames 0, 8 and 16 share a colour. k must not be negative, as the remainder would then be a
    // negative index.
    return colours[k % 8];
}

Bytes framePng(int k, int w, int h) {
    // The cast comes first so that the whole product is computed as size_t.
    std::vector<uint8_t> rgb(size_t(w) * h * 3);
    const auto c = frameColour(k);
    for (size_t i = 0; i < rgb.size(); i += 3)
        rgb[i] = c.r, rgb[i + 1] = c.g, rgb[i + 2] = c.b;
    return testing_images::pngFile(uint32_t(w), uint32_t(h), PNG_COLOR_TYPE_RGB, 8, rgb);
}

// The same picture as framePng, but through a lossy codec, so its colours can only be compared
// with a tolerance.
Bytes frameJpeg(int k, int w, int h) {
    std::vector<uint8_t> rgb(size_t(w) * h * 3);
    const auto c = frameColour(k);
    for (size_t i = 0; i < rgb.size(); i += 3)
        rgb[i] = c.r, rgb[i + 1] = c.g, rgb[i + 2] = c.b;
    return testing_images::jpegFile(uint32_t(w), uint32_t(h), 3, rgb);
}

// Returns what the command printed. Only standard output is captured, so callers add 2>&1 when
// they want the error messages too. The exit status is not passed on; callers judge by the text.
std::string run(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[512];
        while (size_t n = fread(buffer, 1, sizeof buffer, p))
            out.append(buffer, n);
        pclose(p);
    }
    return out;
}

// Gives each test its own directory and checks that it leaves as many Carbon handles and CF
// objects alive as it found.
class MovieWriter : public ::testing::Test {
protected:
    void SetUp() override {
        handles_ = CarbonStandInLiveHandleCount();
        objects_ = CFStandInLiveObjectCount();
        // The process id keeps test processes that run at the same time out of each other's files.
        dir_ = fs::path(::testing::TempDir()) / ("movie_writer_" + std::to_string(getpid()));
        fs::create_directories(dir_);
        // canonical resolves symbolic links and needs a path that exists, so the directory is
        // created first.
        dir_ = fs::canonical(dir_);
    }
    void TearDown() override {
        // Done after every test, so that manual time switched on by the clock test cannot reach
        // the next one.
        simbus_time_set_manual(0);
        fs::remove_all(dir_);
        EXPECT_EQ(CarbonStandInLiveHandleCount(), handles_);
        EXPECT_EQ(CFStandInLiveObjectCount(), objects_);
    }
    // Opens a movie through a data reference. The result code is not kept: a null return is the
    // sign of failure, so callers check the pointer. The movie is theirs to dispose.
    Movie open(const std::string& path) {
        FSRef ref;
        EXPECT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, nullptr), noErr);
        Handle dataRef = nullptr;
        OSType type = 0;
        EXPECT_EQ(QTNewDataReferenceFromFSRef(&ref, 0, &dataRef, &type), noErr);
        Movie m = nullptr;
        NewMovieFromDataRef(&m, newMovieActive, nullptr, dataRef, type);
        // The reference goes before the movie is used, so the movie must not rely on this handle.
        DisposeHandle(dataRef);
        return m;
    }
    // The file must already exist, because a path reference can only be made to something on disk.
    // Tests therefore write the file before calling this.
    FSSpec specOf(const std::string& path) {
        FSRef ref;
        FSSpec spec{};
        EXPECT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, nullptr), noErr);
        EXPECT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoNone, nullptr, nullptr, &spec, nullptr), noErr);
        return spec;
    }
    fs::path dir_;
    long handles_ = 0, objects_ = 0;
};

TEST_F(MovieWriter, EveryFrameReadsBackAtItsTimeInBothCodecs) {
    // Both passes write to the same path, so the second also replaces the movie left by the first.
    for (const OSType codec : {OSType(kQTCodecTypePNG), OSType(kQTCodecTypeJPEG)}) {
        SCOPED_TRACE(codec == kQTCodecTypePNG ? "png" : "jpeg");
        const std::string path = (dir_ / "frames.mov").string();
        std::vector<Bytes> frames;
        for (int k = 0; k < 24; ++k)
            frames.push_back(codec == kQTCodecTypePNG ? framePng(k, 40, 30) : frameJpeg(k, 40, 30));
        ASSERT_EQ(testing_movies::writeMovie(path, frames, codec, 40, 30), noErr);
        Movie m = open(path);
        ASSERT_NE(m, nullptr);
        Rect box;
        GetMovieBox(m, &box);
        EXPECT_EQ(box.right, 40);
        EXPECT_EQ(box.bottom, 30);
        EXPECT_EQ(QTStandInGetMovieCodec(m), codec);
        EXPECT_EQ(GetMovieTimeScale(m), 600);
        // Each frame lasts 50 units at 600 units a second, so 24 frames make 1200 units, or two
        // seconds.
        EXPECT_EQ(GetMovieDuration(m), 24 * 50);
        ASSERT_EQ(QTStandInGetMovieSampleCount(m), 24);
        for (long k = 0; k < 24; ++k) {
            UInt64 offset = 0;
            UInt32 size = 0;
            TimeValue time = 0, duration = 0;
            ASSERT_TRUE(QTStandInGetMovieSample(m, k, &offset, &size, &time, &duration));
            EXPECT_EQ(time, 50 * k);
            EXPECT_EQ(duration, 50);
            // The sample must be exactly as long as the encoded image, with nothing added around
            // it.
            EXPECT_EQ(size, frames[size_t(k)].size());
            PicHandle pic = QTStandInGetMovieFramePict(m, k);
            ASSERT_NE(pic, nullptr) << k;
            UInt32 w = 0, h = 0;
            const UInt8* px = nullptr;
            ASSERT_TRUE(QTStandInGetPictureRaster(pic, &w, &h, &px));
            const auto c = frameColour(int(k));
            // The raster has four bytes a pixel with the colours at 1 to 3. For 40 x 30 the middle
            // pixel starts at (15 * 40 + 20) * 4 = 2480.
            const UInt8* mid = px + (size_t(h / 2) * w + w / 2) * 4;
            EXPECT_NEAR(mid[1], c.r, 3) << k;
            EXPECT_NEAR(mid[2], c.g, 3) << k;
            EXPECT_NEAR(mid[3], c.b, 3) << k;
            // Comes after the last use of px, which points at the raster obtained from this
            // picture.
            DisposeHandle(Handle(pic));
        }
        DisposeMovie(m);
    }
}

TEST_F(MovieWriter, AnOutsideReaderSeesTwelveFramesASecondAndDecodesEveryOne) {
    // The shell returns 0 only if both tools are found; otherwise the test is skipped, not failed.
    if (std::system("command -v ffprobe >/dev/null 2>&1 && command -v ffmpeg >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "ffmpeg is not installed (scripts/setup.sh installs it)";
    const std::string path = (dir_ / "lapse.mov").string();
    for (const OSType codec : {OSType(kQTCodecTypeJPEG), OSType(kQTCodecTypePNG)}) {
        std::vector<Bytes> frames;
        for (int k = 0; k < 24; ++k)
            frames.push_back(codec == kQTCodecTypePNG ? framePng(k, 64, 48) : frameJpeg(k, 64, 48));
        ASSERT_EQ(testing_movies::writeMovie(path, frames, codec, 64, 48), noErr);
        const std::string probe = run("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                      "stream=codec_name,width,height,time_base,r_frame_rate,nb_read_frames,duration "
                                      "-of default=noprint_wrappers=1 '" + path + "' 2>&1");
        // ffprobe reports Motion JPEG as mjpeg, so the name differs from the one used for still
        // files.
        EXPECT_NE(probe.find(codec == kQTCodecTypePNG ? "codec_name=png" : "codec_name=mjpeg"), std::string::npos)
            << probe;
        // The values follow from the timing: 600 / 50 gives 12 frames a second, and 24 * 50 / 600
        // gives 2 seconds. The frame count comes from actually reading the stream, not from the
        // header.
        for (const char* want : {"width=64", "height=48", "time_base=1/600", "r_frame_rate=12/1", "nb_read_frames=24",
                                 "duration=2.000000"})
            EXPECT_NE(probe.find(want), std::string::npos) << want << " in\n" << probe;
        // Every frame decodes without a complaint.
        EXPECT_EQ(run("ffmpeg -v error -i '" + path + "' -f null - 2>&1"), "");
    }
}

TEST_F(MovieWriter, WithoutSampleToChunkRunsEachChunkHoldsOneFrame) {
    const std::string path = (dir_ / "runs.mov").string();
    std::vector<Bytes> frames;
    for (int k = 0; k < 3; ++k)
        frames.push_back(frameJpeg(k, 16, 16));
    ASSERT_EQ(testing_movies::writeMovie(path, frames, kQTCodecTypeJPEG, 16, 16), noErr);
    // Opens the file afresh on each call and lists the offset and size of every sample, so the
    // lists from before and after the patch can be compared whole.
    auto places = [&] {
        std::vector<std::pair<UInt64, UInt32>> out;
        Movie m = open(path);
        EXPECT_NE(m, nullptr);
        for (long k = 0; m && k < QTStandInGetMovieSampleCount(m); ++k) {
            UInt64 offset = 0;
            UInt32 size = 0;
            EXPECT_TRUE(QTStandInGetMovieSample(m, k, &offset, &size, nullptr, nullptr));
            out.emplace_back(offset, size);
        }
        if (m)
            DisposeMovie(m);
        return out;
    };
    const auto written = places();
    ASSERT_EQ(written.size(), 3u);
    // The writer's one run says one frame a chunk; without it that is what a chunk holds too.
    std::fstream io(path, std::ios::in | std::ios::out | std::ios::binary);
    // Iterators on the stream buffer do not set the stream's end-of-file state, so the same stream
    // can still seek and write below.
    const std::string bytes((std::istreambuf_iterator<char>(io)), std::istreambuf_iterator<char>());
    const size_t stsc = bytes.find("stsc");
    ASSERT_NE(stsc, std::string::npos);
    // find gives the position of the atom's type. Four bytes of type and four of version and flags
    // come before the entry count, hence the 8. Zeroing the count in place leaves a table with no
    // runs and moves nothing else in the file.
    io.seekp(std::streamoff(stsc + 8));
    io.write("\0\0\0\0", 4);
    // Closing flushes the patch to disk before places() reads the file again.
    io.close();
    EXPECT_EQ(places(), written);
}

TEST_F(MovieWriter, AMovieOfAnOutsideWriterInterleavedWithSoundReadsEveryFrameInPlace) {
    if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "ffmpeg is not installed (scripts/setup.sh installs it)";
    // The sound between the pictures puts one or two frames in a chunk: many sample-to-chunk runs.
    const std::string path = (dir_ / "outside.mov").string();
    // 30 frames at 12 a second last the 2.5 seconds given for the whole file. Any message from
    // ffmpeg ends the test here.
    ASSERT_EQ(run("ffmpeg -v error -f lavfi -i testsrc=size=64x48:rate=12 -f lavfi -i sine=sample_rate=8000 "
                  "-frames:v 30 -t 2.5 -c:v mjpeg -q:v 20 -c:a pcm_s16be '" + path + "' 2>&1"),
              "");
    std::ifstream in(path, std::ios::binary);
    const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Movie m = open(path);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(QTStandInGetMovieSampleCount(m), 30);
    // Carries the end of the previous sample. The first must start at 0, each later one exactly
    // where the last ended, and the final end must be the movie's duration, so neither gaps nor
    // overlaps pass.
    TimeValue end = 0;
    for (long k = 0; k < 30; ++k) {
        UInt64 offset = 0;
        UInt32 size = 0;
        TimeValue time = 0, duration = 0;
        ASSERT_TRUE(QTStandInGetMovieSample(m, k, &offset, &size, &time, &duration));
        EXPECT_EQ(time, end) << k;
        end = time + duration;
        // Each sample is one whole JPEG stream.
        ASSERT_LE(offset + size, file.size()) << k;
        // Room for both two-byte markers, which also keeps the subtraction from size below zero
        // out of reach.
        ASSERT_GE(size, 4u) << k;
        // FF D8 opens a JPEG stream and FF D9 closes it. An offset wrong by a sound chunk or a
        // neighbouring frame would miss one or the other.
        EXPECT_TRUE(file[offset] == 0xFF && file[offset + 1] == 0xD8) << k;
        EXPECT_TRUE(file[offset + size - 2] == 0xFF && file[offset + size - 1] == 0xD9) << k;
        PicHandle pic = QTStandInGetMovieFramePict(m, k);
        EXPECT_NE(pic, nullptr) << k;
        if (pic)
            DisposeHandle(reinterpret_cast<Handle>(pic));
    }
    EXPECT_EQ(GetMovieDuration(m), end);
    DisposeMovie(m);
}

TEST_F(MovieWriter, RefusalsLeaveTheFileAsTheWriterHadIt) {
    const std::string path = (dir_ / "refused.mov").string();
    // The temporary stream closes at the end of this statement, so the file is on disk when specOf
    // needs it.
    std::ofstream(path) << "x";
    const FSSpec spec = specOf(path);
    short ref = 0;
    Movie m = nullptr;
    // An existing file is replaced only when asked.
    EXPECT_EQ(CreateMovieFile(&spec, 0, smCurrentScript, 0, &ref, &m), dupFNErr);
    EXPECT_EQ(m, nullptr);
    ASSERT_EQ(CreateMovieFile(&spec, 0, smCurrentScript, createMovieFileDeleteCurFile, &ref, &m), noErr);
    // Track sizes are 16.16 fixed point, so 8 << 16 is 8 pixels.
    Track track = NewMovieTrack(m, 8 << 16, 8 << 16, 0);
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(NewMovieTrack(m, 8 << 16, 8 << 16, 0), nullptr); // one track
    EXPECT_EQ(NewTrackMedia(track, 0x736F756E /* 'soun' */, 600, nullptr, 0), nullptr);
    Media media = NewTrackMedia(track, VideoMediaType, 600, nullptr, 0);
    ASSERT_NE(media, nullptr);
    const Bytes png = framePng(0, 8, 8);
    Handle data = NewHandle(Size(png.size()));
    std::memcpy(*data, png.data(), png.size());
    // The handle starts cleared, so the fields not set below are zero.
    auto desc = reinterpret_cast<ImageDescriptionHandle>(NewHandleClear(sizeof(ImageDescription)));
    (*desc)->cType = kQTCodecTypePNG, (*desc)->width = 8, (*desc)->height = 8, (*desc)->depth = 24;
    auto sd = reinterpret_cast<SampleDescriptionHandle>(desc);
    // Starts at -1 so that the 0 expected after the first accepted sample must have been written
    // by the call.
    TimeValue at = -1;
    EXPECT_EQ(AddMediaSample(media, data, 0, png.size() + 1, 50, sd, 1, 0, &at), paramErr); // past the handle
    EXPECT_EQ(AddMediaSample(media, data, 0, png.size(), 0, sd, 1, 0, &at), paramErr);      // no duration
    // The first accepted sample settles the description for the media. The next call passes the
    // same bytes with a width of 9 and is refused for that alone.
    EXPECT_EQ(AddMediaSample(media, data, 0, png.size(), 50, sd, 1, 0, &at), noErr);
    EXPECT_EQ(at, 0);
    (*desc)->width = 9; // another description
    EXPECT_EQ(AddMediaSample(media, data, 0, png.size(), 50, sd, 1, 0, &at), OSErr(badImageDescription));
    (*desc)->width = 8;
    (*desc)->cType = 0x61766331; // 'avc1': not written here
    EXPECT_EQ(AddMediaSample(media, data, 0, png.size(), 50, sd, 1, 0, &at), OSErr(badImageDescription));
    // Of the five attempts only one was accepted, so the duration is that of a single sample.
    EXPECT_EQ(GetMediaDuration(media), 50);
    // One unit more than the media holds is already too much.
    EXPECT_EQ(InsertMediaIntoTrack(track, 0, 0, 51, 0x10000), OSErr(invalidDuration));
    DisposeHandle(data);
    DisposeHandle(Handle(desc));
    // Given up before the movie is written: the file holds no movie.
    CloseMovieFile(ref);
    DisposeMovie(m);
    // Read only after the file is closed and the movie disposed, to see what an abandoned writer
    // leaves behind.
    Bytes bytes = testing_images::readAll(path);
    Movie back = nullptr;
    EXPECT_EQ(QTStandInNewMovieFromBytes(&back, bytes.data(), bytes.size()), invalidMovie);
    // The reference was closed above, so a second close must be refused.
    EXPECT_EQ(CloseMovieFile(ref), rfNumErr);
}

TEST_F(MovieWriter, TheClockRunsOnTheProcessClockAndStopsAtTheEnd) {
    // From here time moves only by the advances below, which makes the exact values repeatable.
    simbus_time_set_manual(1);
    const std::string path = (dir_ / "clock.mov").string();
    ASSERT_EQ(testing_movies::writeMovie(path, {framePng(0, 8, 8), framePng(1, 8, 8), framePng(2, 8, 8)},
                                         kQTCodecTypePNG, 8, 8),
              noErr);
    Movie m = open(path);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(GetMovieTime(m, nullptr), 0);
    simbus_time_advance_us(1'000'000);
    EXPECT_EQ(GetMovieTime(m, nullptr), 0); // stopped
    StartMovie(m);
    // The rate is 16.16 fixed point, so 0x10000 is normal speed.
    EXPECT_EQ(GetMovieRate(m), 0x10000);
    // 83,333 µs * 600 / 1,000,000 is 49.9998 units, which is cut down to 49. One more microsecond
    // gives 50.0004, and so 50, the first unit of the second frame.
    simbus_time_advance_us(83'333); // just under one frame (50 / 600 s)
    EXPECT_EQ(GetMovieTime(m, nullptr), 49);
    EXPECT_EQ(QTStandInGetMovieSampleAtTime(m, GetMovieTime(m, nullptr)), 0);
    simbus_time_advance_us(1);
    EXPECT_EQ(GetMovieTime(m, nullptr), 50);
    EXPECT_EQ(QTStandInGetMovieSampleAtTime(m, 50), 1);
    StopMovie(m);
    simbus_time_advance_us(500'000);
    // Time that passes while the movie is stopped is not counted, and the position is kept.
    EXPECT_EQ(GetMovieTime(m, nullptr), 50);
    StartMovie(m);
    simbus_time_advance_us(10'000'000);
    // The movie resumes from 50, and ten seconds would add 6000 units, but the time is held at the
    // duration of 3 * 50 = 150.
    EXPECT_EQ(GetMovieTime(m, nullptr), 150);
    EXPECT_TRUE(IsMovieDone(m));
    // Reaching the end also stops the movie without a call to StopMovie.
    EXPECT_EQ(GetMovieRate(m), 0);
    // The last sample covers 100 to 149, so 150 is just past it and still has to give sample 2.
    EXPECT_EQ(QTStandInGetMovieSampleAtTime(m, 150), 2); // the last frame stays
    StartMovie(m); // from the start again
    EXPECT_EQ(GetMovieTime(m, nullptr), 0);
    DisposeMovie(m);
}

TEST_F(MovieWriter, TheProbeTellsImagesMoviesAndOtherFilesApart) {
    const std::string png = (dir_ / "a.png").string(), mov = (dir_ / "b.mov").string(),
                      text = (dir_ / "c.txt").string();
    testing_images::save(png, framePng(0, 4, 4));
    ASSERT_EQ(testing_movies::writeMovie(mov, {framePng(0, 4, 4)}, kQTCodecTypePNG, 4, 4), noErr);
    std::ofstream(text) << "no picture";
    struct Case {
        std::string path;
        bool image, movie;
    } cases[] = {{png, true, false}, {mov, false, true}, {text, false, false}};
    for (const Case& c : cases) {
        FSSpec spec = specOf(c.path);
        // 2 is neither true nor false, so a flag the probe left untouched would fail the
        // comparisons.
        Boolean image = 2, movie = 2, prefer = 2;
        EXPECT_EQ(CanQuickTimeOpenFile(&spec, 0, 0, &image, &movie, &prefer, 0), noErr) << c.path;
        EXPECT_EQ(image, c.image) << c.path;
        EXPECT_EQ(movie, c.movie) << c.path;
        // The still-image importer is preferred exactly when the file is an image.
        EXPECT_EQ(prefer, c.image) << c.path;
    }
    // The spec is taken while the file still exists, then the file is removed from under it.
    FSSpec gone = specOf(text);
    unlink(text.c_str());
    Boolean image = 2;
    EXPECT_EQ(CanQuickTimeOpenFile(&gone, 0, 0, &image, nullptr, nullptr, 0), fnfErr);
    // The flag has to be cleared even when the call fails, since it went in as 2.
    EXPECT_EQ(image, false);
}

} // namespace
