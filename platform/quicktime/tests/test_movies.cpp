// The movie poster of a committed Photo-JPEG fixture (3 frames of 64 x 48, four colour quadrants
// that turn by one place each frame), and damaged copies of it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/quicktime/Movies.h"
#include "platform/carbon/QuickDraw.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The path is built from the source directory given at compile time, so the test finds its fixture
// whatever directory it is started in.
const std::string kFixture = std::string(ORV_SOURCE_DIR) + "/platform/quicktime/tests/data/pattern.mov";

Bytes readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

void writeFile(const std::string& path, const Bytes& b) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// Offset of a box's type field (the payload follows 4 bytes later).
size_t boxAt(const Bytes& b, const char* type) {
    // Looks for the four bytes anywhere in the file instead of walking the box tree, so the first
    // match wins. The scan starts at 4 because a box's size field takes the four bytes before its
    // type.
    for (size_t i = 4; i + 4 <= b.size(); ++i)
        if (std::memcmp(&b[i], type, 4) == 0)
            return i;
    // The failure is not fatal. The caller goes on with 0, which no real match can return because
    // the scan starts at 4.
    ADD_FAILURE() << "no " << type;
    return 0;
}

// Stores v with its high byte first, the order QuickTime files use for integers. The caller must
// leave four bytes of room at the offset.
void put32(Bytes& b, size_t at, uint32_t v) {
    b[at] = uint8_t(v >> 24), b[at + 1] = uint8_t(v >> 16), b[at + 2] = uint8_t(v >> 8), b[at + 3] = uint8_t(v);
}

class MovieTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Counted before EnterMovies, so whatever that call allocates has to be gone again after
        // ExitMovies in TearDown.
        handles_ = CarbonStandInLiveHandleCount();
        objects_ = CFStandInLiveObjectCount();
        ASSERT_EQ(EnterMovies(), noErr);
    }
    void TearDown() override {
        ExitMovies();
        EXPECT_EQ(CarbonStandInLiveHandleCount(), handles_);
        EXPECT_EQ(CFStandInLiveObjectCount(), objects_);
    }
    // Opens a file through an FSRef and a data reference, as the gallery does.
    OSErr open(const std::string& path, Movie* m) {
        FSRef ref;
        if (OSErr e = OSErr(FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, nullptr)))
            return e;
        Handle dataRef = nullptr;
        OSType type = 0;
        if (OSErr e = QTNewDataReferenceFromFSRef(&ref, 0, &dataRef, &type))
            return e;
        // Starts at -1 so that the check for 0 below shows that the call wrote it, also when
        // opening fails.
        SInt16 id = -1;
        const OSErr e = NewMovieFromDataRef(m, newMovieActive | newMovieAsyncOK, &id, dataRef, type);
        EXPECT_EQ(id, 0);
        // The data reference is released here whether or not the movie opened, so the caller has
        // just the movie to dispose of.
        DisposeHandle(dataRef);
        return e;
    }
    long handles_ = 0, objects_ = 0;
};

TEST_F(MovieTest, ThePosterIsTheFirstFrame) {
    Movie m = nullptr;
    ASSERT_EQ(open(kFixture, &m), noErr);
    ASSERT_NE(m, nullptr);
    Rect box;
    GetMovieBox(m, &box);
    EXPECT_EQ(box.left, 0);
    EXPECT_EQ(box.top, 0);
    EXPECT_EQ(box.right, 64);
    EXPECT_EQ(box.bottom, 48);
    PicHandle pic = GetMoviePosterPict(m);
    ASSERT_NE(pic, nullptr);
    EXPECT_EQ(GetMoviesError(), noErr);
    Rect frame{};
    QDGetPictureBounds(pic, &frame);
    EXPECT_EQ(frame.right, 64);
    EXPECT_EQ(frame.bottom, 48);
    UInt32 w = 0, h = 0;
    const UInt8* px = nullptr;
    ASSERT_TRUE(QTStandInGetPictureRaster(pic, &w, &h, &px));
    ASSERT_EQ(w, 64u);
    ASSERT_EQ(h, 48u);
    // Frame 0: red, green / blue, white. Checked away from the quadrant edges, where 4:2:0 chroma and
    // the 8 x 8 blocks blur; within JPEG's error there.
    static const int want[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    for (int q = 0; q < 4; ++q)
        for (UInt32 y = 4; y < 20; y += 3)
            for (UInt32 x = 4; x < 28; x += 3) {
                // Bit 0 of q picks the column and bit 1 the row. For q = 3 the samples x = 4..25
                // and y = 4..19 move to 36..57 and 28..43, inside the lower right quadrant.
                const UInt32 X = x + (q & 1) * 32, Y = y + (q >> 1) * 24;
                // Four bytes per pixel and rows without padding: byte 0 is checked as 255, and
                // red, green and blue follow it.
                const UInt8* p = px + (Y * w + X) * 4;
                EXPECT_EQ(p[0], 255);
                for (int c = 0; c < 3; ++c)
                    ASSERT_NEAR(p[1 + c], want[q][c], 24) << "quadrant " << q << " at " << X << ", " << Y;
            }
    DisposeHandle(reinterpret_cast<Handle>(pic));
    DisposeMovie(m);
}

TEST_F(MovieTest, DamagedFilesGiveAnErrorAndNoMovie) {
    const Bytes good = readFile(kFixture);
    ASSERT_GT(good.size(), 1000u);
    // boxAt gives the type field. For moov, 4 is taken off to reach the size field; the other
    // offsets stay at the type, so the patches below count from there.
    const size_t moov = boxAt(good, "moov") - 4, stco = boxAt(good, "stco"), stsz = boxAt(good, "stsz");
    const size_t stsd = boxAt(good, "stsd"), trak = boxAt(good, "trak"), stsc = boxAt(good, "stsc");
    struct Case {
        const char* what;
        Bytes bytes;
        OSErr err;
    };
    std::vector<Case> cases;
    // Lengths 0 and 7 are too short for an 8-byte box header, moov + 8 keeps the moov header
    // without its contents, and the last one loses a single byte.
    for (size_t cut : {size_t(0), size_t(7), size_t(100), moov + 8, good.size() / 2, good.size() - 1})
        cases.push_back({"truncated", Bytes(good.begin(), good.begin() + long(cut)), invalidMovie});
    // Patches a fresh copy each time, so a case carries one kind of damage and its error can be
    // traced to it.
    auto patched = [&](size_t at, uint32_t v) {
        Bytes b = good;
        put32(b, at, v);
        return b;
    };
    const uint32_t size = uint32_t(good.size());
    // After the type come version and flags, then the entry count at +8 and the first chunk offset
    // at +12. An offset equal to the file size points at the first byte that is no longer there.
    cases.push_back({"chunk offset at the end", patched(stco + 12, size), invalidMovie});
    // So close to 2^32 that adding a sample size of 16 or more in 32 bits would wrap round to a
    // small, plausible offset.
    cases.push_back({"chunk offset past the end", patched(stco + 12, 0xFFFFFFF0u), invalidMovie});
    // In stsz the sample count is at +12 and the first entry of the size table at +16.
    cases.push_back({"sample running past the end", patched(stsz + 16, size), invalidMovie});
    cases.push_back({"no chunks", patched(stco + 8, 0), invalidMovie});
    // Chunks are numbered from 1, so a run that starts at chunk 0 names none.
    cases.push_back({"a sample-to-chunk run from chunk 0", patched(stsc + 12, 0), invalidMovie});
    cases.push_back({"fewer places in the chunks than samples", patched(stsc + 16, 2), invalidMovie});
    cases.push_back({"no samples", patched(stsz + 12, 0), invalidMovie});
    cases.push_back({"track larger than the movie", patched(trak - 4, 0x7FFFFFF0u), invalidMovie});
    cases.push_back({"moov larger than the file", patched(moov, size), invalidMovie});
    // A box's size includes its own 8-byte header, so 4 is impossible; a parser stepping by it
    // would land inside the header.
    cases.push_back({"box smaller than its header", patched(stsd - 4, 4), invalidMovie});
    cases.push_back({"description entry past its box", patched(stsd + 12, 0x1000), invalidMovie});
    // The boxes stay well formed and just the codec changes, hence a different error from the
    // structural damage.
    cases.push_back({"another codec", patched(stsd + 16, 0x61766331 /* 'avc1' */), cantFindHandler});
    cases.push_back({"garbage", Bytes(512, 0xA5), invalidMovie});
    const std::string path = ::testing::TempDir() + "movie_damaged.mov";
    for (const Case& c : cases) {
        // Starts as a non-null pointer, so the null check below proves that the failing call
        // cleared it.
        Movie m = reinterpret_cast<Movie>(&cases);
        EXPECT_EQ(QTStandInNewMovieFromBytes(&m, c.bytes.data(), c.bytes.size()), c.err) << c.what;
        EXPECT_EQ(m, nullptr) << c.what;
        EXPECT_EQ(GetMoviesError(), c.err) << c.what;
        // Through a file as well: its size is the bound.
        writeFile(path, c.bytes);
        m = reinterpret_cast<Movie>(&cases);
        EXPECT_EQ(open(path, &m), c.err) << c.what << " (file)";
        EXPECT_EQ(m, nullptr) << c.what << " (file)";
    }
    unlink(path.c_str());
}

// The boxes are intact here and the damage is in the JPEG data, so opening succeeds and the error
// appears when the poster is decoded.
TEST_F(MovieTest, AFirstSampleThatIsNoJpegGivesNoPoster) {
    Bytes b = readFile(kFixture);
    // The first stco entry, read high byte first, is the file offset of the first chunk and so of
    // the first sample.
    const size_t stco = boxAt(b, "stco"), sample = (size_t(b[stco + 12]) << 24) | (size_t(b[stco + 13]) << 16) |
                                                   (size_t(b[stco + 14]) << 8) | b[stco + 15];
    Bytes noStart = b, damaged = b;
    noStart[sample + 1] = 0x00;  // no start of image
    // Leaves the two start-of-image bytes alone and overwrites the 198 after them, so a check of
    // the start marker would not be enough to refuse the data.
    std::fill(damaged.begin() + long(sample) + 2, damaged.begin() + long(sample) + 200, 0x11);
    for (const Bytes& bad : {noStart, damaged}) {
        Movie m = nullptr;
        ASSERT_EQ(QTStandInNewMovieFromBytes(&m, bad.data(), bad.size()), noErr);
        EXPECT_EQ(GetMoviePosterPict(m), nullptr);
        EXPECT_EQ(GetMoviesError(), invalidMovie);
        DisposeMovie(m);
    }
}

TEST_F(MovieTest, DataReferenceErrors) {
    Movie m = nullptr;
    const std::string missing = ::testing::TempDir() + "no_such_movie.mov";
    EXPECT_NE(open(missing, &m), noErr);
    FSRef ref;
    ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(kFixture.c_str()), &ref, nullptr), noErr);
    Handle dataRef = nullptr;
    OSType type = 0;
    ASSERT_EQ(QTNewDataReferenceFromFSRef(&ref, 0, &dataRef, &type), noErr);
    EXPECT_EQ(type, OSType(rAliasType));
    EXPECT_EQ(NewMovieFromDataRef(&m, 0, nullptr, dataRef, 0x75726C20 /* 'url ' */), invalidDataRef);
    // Cuts the alias record short while its type still matches, so the contents must be what gets
    // refused.
    SetHandleSize(dataRef, 12);
    EXPECT_EQ(NewMovieFromDataRef(&m, 0, nullptr, dataRef, type), invalidDataRef);
    EXPECT_EQ(NewMovieFromDataRef(&m, 0, nullptr, nullptr, type), paramErr);
    EXPECT_EQ(m, nullptr);
    DisposeHandle(dataRef);
    EXPECT_EQ(GetMoviePosterPict(nullptr), nullptr);
    // A picture that is not one of ours.
    Handle other = NewHandleClear(sizeof(Picture) + 12);
    EXPECT_FALSE(QTStandInGetPictureRaster(reinterpret_cast<PicHandle>(other), nullptr, nullptr, nullptr));
    DisposeHandle(other);
}

} // namespace
