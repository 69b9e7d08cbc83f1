// Our DNG files as independent readers see them: libtiff's tools, exiftool, LibRaw (tools and API) and
// dcraw; and a file written by libtiff through our reader. The tools are installed by scripts/setup.sh;
// a missing one fails its test.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <libraw/libraw.h>
#include <spawn.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "dng_fixtures.h"
#include "quillet/pipeline/CReadDng.h"

// Handed to posix_spawnp so that the tools inherit this process's environment, including the TZ
// set in SetUpTestSuite.
extern char** environ;

using namespace dngtest;
namespace fs = std::filesystem;

namespace {

// The code stays -1 if the tool could not be started or did not exit normally, so a check for 0
// also catches a crash.
struct ToolRun {
    int rc = -1;
    std::string out;
    std::string err;
};

// Binary mode matters because some tools write images to stdout. A file that cannot be opened
// gives an empty string.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Looks for an executable file in each PATH directory. Empty entries are skipped, and an unset
// PATH gives false.
bool onPath(const std::string& tool) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "");
    for (std::string d; std::getline(dirs, d, ':');) {
        if (!d.empty() && access((fs::path(d) / tool).c_str(), X_OK) == 0) {
            return true;
        }
    }
    return false;
}

// A newline at the end of the text adds no empty last line, and empty text gives an empty vector;
// callers check for that before they use the first line.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> v;
    std::stringstream s(text);
    for (std::string l; std::getline(s, l);) {
        v.push_back(l);
    }
    return v;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Writes the five fixture files once for the whole suite and gives the tests a way to run tools on
// them. The folder and the fixtures are static and shared, so a test must not alter a fixture
// file; tool output goes under other names in the same folder.
class DngOutside : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // raw-identify prints the capture time in local time, so the zone is pinned before any
        // tool starts. Without it the expected "17:03:00" could depend on the machine.
        setenv("TZ", "UTC", 1);
        tzset();
        // The process id keeps test processes that run at the same time out of each other's
        // folder.
        dir_ = new fs::path(fs::temp_directory_path() / ("dng_outside_" + std::to_string(getpid())));
        fs::create_directories(*dir_);
        // The letters index fixtures_ through c - 'a', so a new letter needs a larger array and a
        // branch in makeFixture.
        for (char c : {'a', 'b', 'c', 'd', 'e'}) {
            fixtures_[c - 'a'] = makeFixture(c);
            const Bytes& f = fixtures_[c - 'a'].file;
            // The temporary stream is destroyed at the end of this statement, which flushes and
            // closes the file before a tool can open it.
            std::ofstream(file(c), std::ios::binary).write(reinterpret_cast<const char*>(f.data()), f.size());
        }
    }
    static void TearDownTestSuite() {
        // Also removes what the tools left beside the fixtures, such as b.dng.pgm and c.dng.tiff.
        fs::remove_all(*dir_);
        delete dir_;
    }

    static std::string file(char c) { return (*dir_ / (std::string(1, c) + ".dng")).string(); }
    static const Fixture& fixture(char c) { return fixtures_[c - 'a']; }

    // Runs the tool with an argument vector in the fixture folder; stdout and stderr are captured.
    static ToolRun run(const std::vector<std::string>& argv) {
        // Output goes to files rather than pipes, so a tool with much output cannot block on a
        // full pipe while this process waits for it. Both files are reused and truncated on each
        // call, hence their text is read into the result before returning.
        ToolRun r;
        const fs::path out = *dir_ / "stdout";
        const fs::path err = *dir_ / "stderr";
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // The child performs these actions in the order they were added: stdout and stderr are
        // opened first, then the folder changes. Files a tool writes to its working directory thus
        // land in the suite's folder and go away with it.
        posix_spawn_file_actions_addchdir_np(&fa, dir_->c_str());
        std::vector<char*> args;
        for (const std::string& a : argv) {
            // The pointers refer to the strings in argv, which outlive the call. The cast is
            // needed because posix_spawnp takes pointers to non-const char.
            args.push_back(const_cast<char*>(a.c_str()));
        }
        // The argument array must end with a null pointer, which is how the child finds its end.
        args.push_back(nullptr);
        pid_t pid = 0;
        // The program is looked up through PATH, as onPath does. A non-zero return means no child
        // was started, so there is nothing to wait for and rc keeps its -1.
        if (posix_spawnp(&pid, argv[0].c_str(), &fa, nullptr, args.data(), environ) == 0) {
            int status = 0;
            // Waiting reaps the child and makes sure that its output files are complete before
            // they are read.
            waitpid(pid, &status, 0);
            r.rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        posix_spawn_file_actions_destroy(&fa);
        r.out = slurp(out);
        r.err = slurp(err);
        return r;
    }

    // Our reader's samples of fixture c.
    static std::vector<uint16_t> ourSamples(char c) {
        // These are the samples after the file's 8-bit coding, not the ones the fixture was made
        // from: 9000 is stored as code 190 and read back as 9025. Tests compare other readers with
        // this result.
        CReadDng r;
        const Bytes& b = fixture(c).file;
        // EXPECT rather than ASSERT, because a gtest ASSERT returns without a value and so cannot
        // stand in a function that returns one.
        EXPECT_EQ(r.OpenMem(b.data(), b.size()), 0);
        std::vector<uint16_t> s(size_t(fixture(c).meta.mainWidth) * fixture(c).meta.mainHeight);
        // The size is given in bytes, two for each sample.
        unsigned size = unsigned(2 * s.size());
        EXPECT_EQ(r.ReadMainImage(reinterpret_cast<unsigned char*>(s.data()), &size), 0);
        return s;
    }

    static fs::path* dir_;
    static Fixture fixtures_[5];
};

fs::path* DngOutside::dir_ = nullptr;
Fixture DngOutside::fixtures_[5];

// A macro, not a function, so that a failed ASSERT leaves the test itself; inside a helper
// function it would end just the helper and the test would go on without the tool.
#define REQUIRE_TOOL(t) ASSERT_TRUE(onPath(t)) << t << " is missing: run scripts/setup.sh"

bool digits(const std::string& s) { return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos; }

// A tiffdump tag line: "<name> (<tag>) <TYPE> (<type>) <count><values>".
bool tagLine(const std::string& l) {
    // Works back from the last four words before '<', since the tag's name in front may vary.
    // "Make (271) ASCII (2) 21<..." leaves "(271)", "ASCII", "(2)" and "21". The "Magic:" line has
    // a '<' too, but only two words before it, and is rejected.
    const size_t lt = l.find('<');
    if (lt == std::string::npos) {
        return false;
    }
    std::istringstream in(l.substr(0, lt));
    std::vector<std::string> t;
    for (std::string w; in >> w;) {
        t.push_back(w);
    }
    if (t.size() < 4) {
        return false;
    }
    // The number in these brackets is not checked for digits, because tiffdump prints tags without
    // a known name as "33421 (0x828d)", where it is hexadecimal.
    const std::string& tag = t[t.size() - 4];
    const std::string& name = t[t.size() - 3];
    const std::string& type = t[t.size() - 2];
    return tag.size() > 2 && tag.front() == '(' && tag.back() == ')' && !name.empty() &&
           name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") == std::string::npos && type.size() > 2 &&
           type.front() == '(' && type.back() == ')' && digits(type.substr(1, type.size() - 2)) &&
           digits(t.back());
}

// Tag lines of one tiffdump directory listing.
size_t tagLines(const std::string& out) {
    size_t n = 0;
    for (const std::string& l : lines(out)) {
        n += tagLine(l) ? 1 : 0;
    }
    return n;
}

// "PGM P5" with 16-bit big-endian samples: the samples, or empty.
std::vector<uint16_t> pgm16(const std::string& data, unsigned w, unsigned h) {
    // The header is read as text and the samples are then taken from the raw string by offset, so
    // sample bytes that look like blanks or digits are not parsed.
    std::istringstream in(data);
    std::string magic;
    unsigned pw = 0, ph = 0, maxval = 0;
    in >> magic >> pw >> ph >> maxval;
    // Exactly one whitespace byte separates the maximum from the samples. Skipping more could
    // swallow a first sample byte that happens to be whitespace.
    in.get();
    // A maximum below 256 would mean one byte per sample, which the decoding below does not
    // handle.
    if (magic != "P5" || pw != w || ph != h || maxval < 256) {
        return {};
    }
    const size_t at = size_t(in.tellg());
    // Guards the loop against a truncated dump: w * h samples need twice as many bytes after the
    // header.
    if (data.size() < at + 2 * size_t(w) * h) {
        return {};
    }
    std::vector<uint16_t> s(size_t(w) * h);
    for (size_t i = 0; i < s.size(); ++i) {
        // The casts to uint8_t keep bytes of 0x80 and above from being sign-extended where char is
        // signed. Bytes 0x3F and 0xFF give 16383.
        s[i] = uint16_t((uint8_t(data[at + 2 * i]) << 8) | uint8_t(data[at + 2 * i + 1]));
    }
    return s;
}

using TiffFile = std::unique_ptr<TIFF, void (*)(TIFF*)>;

// The member types must match what libtiff stores through TIFFGetField's untyped arguments: 32
// bits for the two sizes, 16 bits for depth and channels. The zeros make a missing tag fail the
// tests' shape checks.
struct TiffShape {
    uint32_t width = 0, height = 0;
    uint16_t bits = 0, channels = 0;
};

// A TIFF opened for reading by libtiff, and its size and sample layout.
TiffFile openTiff(const std::string& path, TiffShape* shape) {
    // The handler belongs to the whole process, so libtiff stays quiet for later tests as well.
    TIFFSetWarningHandler(nullptr);
    // TIFFOpen returns null on failure. The unique_ptr then skips TIFFClose, the shape keeps its
    // zeros, and the caller has to test the pointer.
    TiffFile tif(TIFFOpen(path.c_str(), "r"), TIFFClose);
    if (tif) {
        TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &shape->width);
        TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &shape->height);
        TIFFGetField(tif.get(), TIFFTAG_BITSPERSAMPLE, &shape->bits);
        TIFFGetField(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &shape->channels);
    }
    return tif;
}

}  // namespace

// The directories follow each other without gaps. A directory takes 2 bytes for its count, 12 per
// entry and 4 for the next offset: from 8, 40 entries lead to 8 + 2 + 480 + 4 = 494, and 20
// entries more lead to 494 + 2 + 240 + 4 = 740. The offsets and tag counts checked here therefore
// depend on each other, and adding a tag moves what follows.
TEST_F(DngOutside, TiffdumpSeesTheFixedLayout) {
    REQUIRE_TOOL("tiffdump");
    const ToolRun ifd0 = run({"tiffdump", file('a')});
    ASSERT_EQ(ifd0.rc, 0) << ifd0.err;
    EXPECT_TRUE(contains(ifd0.out, "Magic: 0x4949 <little-endian> Version: 0x2a")) << ifd0.out;
    EXPECT_TRUE(contains(ifd0.out, "Directory 0: offset 8 (0x8) next 0 (0)")) << ifd0.out;
    EXPECT_EQ(tagLines(ifd0.out), 40u) << ifd0.out;
    EXPECT_TRUE(contains(ifd0.out, "Make (271) ASCII (2) 21<Kelvaron V.Q.T. GmbH\\0>")) << ifd0.out;
    EXPECT_TRUE(contains(ifd0.out, "StripOffsets (273) LONG (4) 1<2372>")) << ifd0.out;

    // The -o option makes tiffdump start at the given offset, which reaches the raw image's
    // directory directly instead of through the first one.
    const ToolRun main = run({"tiffdump", "-o", "494", file('a')});
    ASSERT_EQ(main.rc, 0) << main.err;
    EXPECT_TRUE(contains(main.out, "Directory 0: offset 494 (0x1ee) next 0 (0)")) << main.out;
    EXPECT_EQ(tagLines(main.out), 20u) << main.out;
    // The pattern 0 1 1 2 is red, green, green, blue. The 256-entry table starts 0 0 1 2 4 6 9,
    // which is c * c / 4 rounded down for codes 0 to 6.
    for (const char* want : {"Photometric (262) SHORT (3) 1<32803>", "33421 (0x828d) SHORT (3) 2<2 2>",
                             "33422 (0x828e) BYTE (1) 4<00 0x1 0x1 0x2>", "50712 (0xc618) SHORT (3) 256<0 0 1 2 4 6 9 ",
                             "50717 (0xc61d) LONG (4) 1<16383>"}) {
        EXPECT_TRUE(contains(main.out, want)) << want << "\n" << main.out;
    }

    const ToolRun exif = run({"tiffdump", "-o", "740", file('a')});
    ASSERT_EQ(exif.rc, 0) << exif.err;
    EXPECT_EQ(tagLines(exif.out), 16u) << exif.out;
    // The image number 0x1A2B is written as eight hexadecimal digits in a field of 33 characters.
    EXPECT_TRUE(contains(exif.out, "42016 (0xa420) ASCII (2) 33<00001a2b\\0")) << exif.out;
}

TEST_F(DngOutside, TiffinfoReadsBothPreviewStrips) {
    REQUIRE_TOOL("tiffinfo");
    // Fixture b is used because its preview needs two strips. With 68 rows per strip and 160 * 3
    // bytes per row, the first holds 32640 bytes and the second the other 52 rows, 24960 bytes. It
    // starts at 2404 + 32640 = 35044, right behind the first.
    const ToolRun r = run({"tiffinfo", "-s", "-D", file('b')});
    ASSERT_EQ(r.rc, 0) << r.err;
    // Only warnings: the tags libtiff does not know in IFD0 and the zero-padded id text.
    std::set<std::string> unknown;
    const std::string unknownTag = "Unknown field with tag ";
    for (const std::string& l : lines(r.err)) {
        EXPECT_TRUE(contains(l, "Warning")) << l;
        // A line is either about an unknown tag, whose number up to the next blank is collected,
        // or about the id text. Any other warning fails.
        if (const size_t at = l.find(unknownTag); at != std::string::npos) {
            const size_t from = at + unknownTag.size();
            unknown.insert(l.substr(from, l.find(' ', from) - from));
        } else {
            EXPECT_TRUE(contains(l, "ImageUniqueID")) << l;
        }
    }
    // The set ignores repeated warnings and their order. 34859, 36867 and 37390 to 37392 are
    // 0x882b, 0x9003 and 0x920e to 0x9210, the tags exiftool remarks on as well.
    EXPECT_EQ(unknown, (std::set<std::string>{"34859", "36867", "37390", "37391", "37392", "37398"}));
    for (const char* want : {"Image Width: 160 Image Length: 120", "Bits/Sample: 8", "Photometric Interpretation: RGB color",
                             "Rows/Strip: 68", "2 Strips:", "0: [    2404,    32640]", "1: [   35044,    24960]",
                             "TIFF Directory at offset 0x2e4 (740)", "ISOSpeedRatings: 200", "ImageUniqueID: 00001a2b"}) {
        EXPECT_TRUE(contains(r.out, want)) << want << "\n" << r.out;
    }
}

TEST_F(DngOutside, ExiftoolReadsTheTags) {
    REQUIRE_TOOL("exiftool");
    // -G1 prefixes each tag with its directory, so a value in the wrong directory is noticed, and
    // -n prints plain numbers instead of formatted text. -a and -u keep duplicate and unknown tags
    // in the listing.
    const ToolRun r = run({"exiftool", "-a", "-G1", "-s", "-n", "-u", file('a')});
    ASSERT_EQ(r.rc, 0) << r.err;
    std::map<std::string, std::string> tags;
    // "[Group]  Name  : value"
    for (const std::string& l : lines(r.out)) {
        const size_t close = l.find(']');
        const size_t colon = l.find(" : ");
        if (l.empty() || l[0] != '[' || close == std::string::npos || colon == std::string::npos) {
            continue;
        }
        // Reading the name through a stream drops the blanks that pad it to a column. The value is
        // everything behind " : ", so colons in a date do no harm.
        std::istringstream name(l.substr(close + 1, colon - close - 1));
        std::string n;
        name >> n;
        tags[l.substr(1, close - 1) + ":" + n] = l.substr(colon + 3);
    }
    const std::string matrix = "1.1331 -0.1725 0.0966 -0.3335 1.1294 0.2312 -0.194 0.49 0.845";
    // The exposure values are stored as powers of two: shutter 7 reads as 2^-7 = 0.0078125 and
    // aperture 4 as 2^(4/2) = 4. The matrix and neutral are ten-thousandths, so 11331 reads as
    // 1.1331 and 7000 as 0.7.
    const std::map<std::string, std::string> want = {
        {"IFD0:Make", "Kelvaron V.Q.T. GmbH"},
        {"IFD0:Model", "DNG Writer"},
        {"IFD0:UniqueCameraModel", "DNG Writer"},
        {"IFD0:DNGVersion", "1 0 0 0"},
        {"IFD0:ColorMatrix1", matrix},
        {"IFD0:ColorMatrix2", matrix},
        {"IFD0:AsShotNeutral", "0.7 1 0.7"},
        {"IFD0:CalibrationIlluminant1", "23"},
        {"IFD0:CalibrationIlluminant2", "23"},
        {"IFD0:DateTimeOriginal", "2026:12:16 17:03:00"},
        {"SubIFD:CFAPattern2", "0 1 1 2"},
        {"SubIFD:WhiteLevel", "16383"},
        {"ExifIFD:ISO", "200"},
        {"ExifIFD:ShutterSpeedValue", "0.0078125"},
        {"ExifIFD:ApertureValue", "4"},
        {"ExifIFD:ExposureCompensation", "-0.6666666667"},
        {"ExifIFD:FocalLength", "50"},
        {"ExifIFD:CreateDate", "2026:12:16 17:03:00"},
        {"ExifIFD:ImageUniqueID", "00001a2b"},
        {"MakerUnknown:Unknown_0x0301", "34"},
        {"MakerUnknown:Unknown_0x0302", "17"},
        {"MakerUnknown:Unknown_0x0310", "255"},
        {"MakerUnknown:Unknown_0x0311", "0.5"},
    };
    for (const auto& [key, value] : want) {
        // The [] lookup turns a tag exiftool did not list into an empty string, so it fails with
        // the tag's name rather than throwing.
        EXPECT_EQ(tags[key], value) << key << "\n" << r.out;
    }

    const ToolRun v = run({"exiftool", "-validate", "-warning", "-a", file('a')});
    ASSERT_EQ(v.rc, 0) << v.err;
    const std::vector<std::string> got = lines(v.out);
    // The first line is the count and the rest are the warnings. The iterator is guarded because
    // this set is built before the check for empty output.
    const std::set<std::string> warnings(got.begin() + (got.empty() ? 0 : 1), got.end());
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0], "Validate                        : 5 Warnings (4 minor)");
    EXPECT_EQ(warnings, (std::set<std::string>{
                            "Warning                         : [minor] Non-standard IFD0 tag 0x882b SelfTimerMode",
                            "Warning                         : Wrong IFD for 0x9003 DateTimeOriginal (should be ExifIFD not IFD0)",
                            "Warning                         : [minor] Non-standard IFD0 tag 0x920e FocalPlaneXResolution",
                            "Warning                         : [minor] Non-standard IFD0 tag 0x920f FocalPlaneYResolution",
                            "Warning                         : [minor] Non-standard IFD0 tag 0x9210 FocalPlaneResolutionUnit"}))
        << v.out;
}

// raw-identify shows derived values. The white balance is the reciprocal of the stored neutral, 1
// / 0.7 = 1.42857, and the shutter value 7 becomes 1/128.
TEST_F(DngOutside, RawIdentifyReadsCameraAndExposure) {
    REQUIRE_TOOL("raw-identify");
    const ToolRun r = run({"raw-identify", "-v", file('a')});
    ASSERT_EQ(r.rc, 0) << r.err;
    const std::string all = r.out + r.err;
    for (const char* want :
         {"Camera: Kelvaron V.Q.T. GmbH DNG Writer", "Timestamp: Wed Dec 16 17:03:00 2026", "DNG Version: 1.0.0.0",
          "ISO speed: 200", "Shutter: 1/128.0", "Aperture: f/4.0", "Focal length: 50.0 mm", "Thumb size:   128 x 80",
          "Full size:     64 x 48", "Raw colors: 3", "Filter pattern: RGGBRGGBRGGBRGGB",
          "As shot                   1.42857 1 1.42857", "DNG Illuminant 1: D50", "DNG Illuminant 2: D50"}) {
        EXPECT_TRUE(contains(all, want)) << want << "\n" << all;
    }
    EXPECT_FALSE(contains(all, "out of")) << all;
}

// The pattern of the first cell as dcraw and LibRaw name it, a monochrome file as one colour, without a warning
// from either; exiftool finds nothing to say about the colour tags (only the five tags of the first directory
// that the layout puts there).
TEST_F(DngOutside, ReadersNameThePatternOfTheFirstCell) {
    REQUIRE_TOOL("dcraw");
    REQUIRE_TOOL("raw-identify");
    REQUIRE_TOOL("exiftool");
    const struct {
        char fixture;
        const char* dcraw;     // dcraw's pattern line, or empty for none
        const char* libraw;    // raw-identify's
        const char* colours;   // "Raw colors: n"
    } cases[] = {{'b', "Filter pattern: RG/GB", "Filter pattern: RGGBRGGBRGGBRGGB", "Raw colors: 3"},
                 {'d', "Filter pattern: GR/BG", "Filter pattern: GRBGGRBGGRBGGRBG", "Raw colors: 3"},
                 {'e', "", "", "Raw colors: 1"}};
    // Fixtures b, d and e stand for red first, green first and no pattern at all. For d, code 1
    // gives the sites green, red, blue, green, which dcraw writes as GR/BG.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("fixture ") + c.fixture);
        const ToolRun d = run({"dcraw", "-i", "-v", file(c.fixture)});
        const ToolRun l = run({"raw-identify", "-v", file(c.fixture)});
        ASSERT_EQ(d.rc, 0) << d.err;
        ASSERT_EQ(l.rc, 0) << l.err;
        for (const ToolRun* r : {&d, &l}) {
            const std::string all = r->out + r->err;
            EXPECT_TRUE(contains(all, c.colours)) << all;
            // The first letters are left off so that "Warning" and "warning", or "Error" and
            // "error", both match without a case-insensitive search.
            for (const char* bad : {"arning", "rror", "out of", "nsupported"}) {
                EXPECT_FALSE(contains(all, bad)) << bad << "\n" << all;
            }
        }
        // An empty pattern in the table means that neither tool may print a pattern line for this
        // fixture.
        if (*c.dcraw) {
            EXPECT_TRUE(contains(d.out, c.dcraw)) << d.out;
            EXPECT_TRUE(contains(l.out, c.libraw)) << l.out;
        } else {
            EXPECT_FALSE(contains(d.out, "Filter pattern")) << d.out;
            EXPECT_FALSE(contains(l.out, "Filter pattern")) << l.out;
        }
        const ToolRun v = run({"exiftool", "-validate", "-warning", "-a", file(c.fixture)});
        ASSERT_EQ(v.rc, 0) << v.err;
        const std::vector<std::string> got = lines(v.out);
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(got[0], "Validate                        : 5 Warnings (4 minor)") << v.out;
        EXPECT_EQ(std::set<std::string>(got.begin() + 1, got.end()), exiftoolLayoutWarnings()) << v.out;
    }
}

// A monochrome file renders as the grey of its samples: a neutral of 1, no colour mixed in.
TEST_F(DngOutside, DcrawRendersAMonochromeFileAsItsSamples) {
    REQUIRE_TOOL("dcraw");
    // -w takes the white balance from the file, -4 gives linear 16-bit output without a tone
    // curve, and -T with -c sends a TIFF to stdout. The captured text is therefore binary and is
    // written back to a file for libtiff to open.
    const ToolRun r = run({"dcraw", "-w", "-T", "-4", "-c", file('e')});
    ASSERT_EQ(r.rc, 0) << r.err;
    const fs::path tiff = *dir_ / "e_render.tiff";
    std::ofstream(tiff, std::ios::binary).write(r.out.data(), std::streamsize(r.out.size()));
    TiffShape shape;
    const TiffFile tif = openTiff(tiff.string(), &shape);
    ASSERT_TRUE(tif);
    const uint32_t w = shape.width, h = shape.height;
    ASSERT_EQ(w, 300u);
    ASSERT_EQ(h, 200u);
    ASSERT_EQ(shape.bits, 16);
    // One channel shows that dcraw treated the file as monochrome and did not interpolate colours.
    ASSERT_EQ(shape.channels, 1);
    const std::vector<uint16_t> ours = ourSamples('e');
    std::vector<uint16_t> row(w);
    for (uint32_t y = 0; y < h; ++y) {
        ASSERT_EQ(TIFFReadScanline(tif.get(), row.data(), y), 1);
        for (uint32_t x = 0; x < w; ++x) {
            // dcraw stretches the white level 16383 to 65535, a factor of about 4.0002. The
            // tolerance of 1 covers its rounding.
            const double want = std::min(65535.0, ours[size_t(y) * w + x] * 65535.0 / 16383.0);
            ASSERT_NEAR(row[x], want, 1.0) << "at " << x << "," << y;
        }
    }
}

TEST_F(DngOutside, LibRawApiGivesOurSamplesAndThePreview) {
    for (char c : {'a', 'b'}) {
        SCOPED_TRACE(std::string("fixture ") + c);
        const Fixture& fx = fixture(c);
        // LibRaw gets its own copy of the bytes and reads from it until it is destroyed. The copy
        // is declared first, so it outlives the LibRaw object.
        Bytes copy = fx.file;
        // Allocated on the heap because a LibRaw object is large for a stack frame.
        auto raw = std::make_unique<LibRaw>();
        ASSERT_EQ(raw->open_buffer(copy.data(), copy.size()), LIBRAW_SUCCESS);
        ASSERT_EQ(raw->unpack(), LIBRAW_SUCCESS);
        const auto& sizes = raw->imgdata.sizes;
        ASSERT_EQ(sizes.raw_width, fx.meta.mainWidth);
        ASSERT_EQ(sizes.raw_height, fx.meta.mainHeight);
        EXPECT_EQ(raw->imgdata.color.maximum, 16383u);
        EXPECT_EQ(raw->imgdata.color.black, 0u);
        ASSERT_NE(raw->imgdata.rawdata.raw_image, nullptr);
        const std::vector<uint16_t> ours = ourSamples(c);
        for (size_t y = 0; y < sizes.raw_height; ++y) {
            for (size_t x = 0; x < sizes.raw_width; ++x) {
                // raw_pitch counts bytes while raw_image points at 16-bit values, hence the
                // division by 2. A row may be longer than raw_width, so the pitch and not the
                // width steps to the next one.
                const uint16_t v = raw->imgdata.rawdata.raw_image[y * (sizes.raw_pitch / 2) + x];
                ASSERT_EQ(v, ours[y * sizes.raw_width + x]) << "at " << x << "," << y;
                // Ties both readers to the definition of the coding, so an error shared by our
                // reader and our writer would still show.
                ASSERT_EQ(v, dngtest::decode(dngtest::encode(fx.samples[y * sizes.raw_width + x])));
            }
        }
        ASSERT_EQ(raw->unpack_thumb(), LIBRAW_SUCCESS);
        const auto& thumb = raw->imgdata.thumbnail;
        EXPECT_EQ(thumb.tformat, LIBRAW_THUMBNAIL_BITMAP);
        EXPECT_EQ(thumb.twidth, fx.meta.previewWidth);
        EXPECT_EQ(thumb.theight, fx.meta.previewHeight);
        ASSERT_EQ(thumb.tlength, fx.preview.size());
        EXPECT_EQ(Bytes(thumb.thumb, thumb.thumb + thumb.tlength), fx.preview);
    }
}

TEST_F(DngOutside, UnprocessedRawGivesOurSamples) {
    REQUIRE_TOOL("unprocessed_raw");
    const ToolRun r = run({"unprocessed_raw", "-q", file('b')});
    ASSERT_EQ(r.rc, 0) << r.out << r.err;
    // The tool writes its result beside the input, under the input's name with ".pgm" added.
    const std::vector<uint16_t> got = pgm16(slurp(file('b') + ".pgm"), 300, 200);
    EXPECT_EQ(got, ourSamples('b'));
}

TEST_F(DngOutside, DcrawIdentifiesAndDumpsOurSamples) {
    REQUIRE_TOOL("dcraw");
    // dcraw takes the largest image of the file as the raw one, so the check uses the fixture whose raw
    // image is larger than its preview.
    const ToolRun id = run({"dcraw", "-i", "-v", file('b')});
    ASSERT_EQ(id.rc, 0) << id.err;
    for (const char* want : {"Camera: Kelvaron V.Q.T. GmbH DNG Writer", "Thumb size:   160 x 120",
                             "Full size:    300 x 200", "Filter pattern: RG/GB", "ISO speed: 200"}) {
        EXPECT_TRUE(contains(id.out, want)) << want << "\n" << id.out;
    }
    // -D dumps the raw values without scaling or interpolation, so they can be compared for
    // equality. -4 selects 16-bit output, which pgm16 requires.
    const ToolRun dump = run({"dcraw", "-D", "-4", "-c", file('b')});
    ASSERT_EQ(dump.rc, 0) << dump.err;
    EXPECT_EQ(pgm16(dump.out, 300, 200), ourSamples('b'));
}

TEST_F(DngOutside, DcrawEmuRendersTheFlatSites) {
    REQUIRE_TOOL("dcraw_emu");
    // The options switch off what would mix or scale the colours: raw colour space, all white
    // balance factors 1 and no embedded matrix. With bilinear interpolation over flat sites, each
    // channel then stays at one value.
    const ToolRun r = run({"dcraw_emu", "-T", "-4", "-o", "0", "-q", "0", "-r", "1", "1", "1", "1", "-M", file('c')});
    ASSERT_EQ(r.rc, 0) << r.out << r.err;
    TiffShape shape;
    const TiffFile tif = openTiff(file('c') + ".tiff", &shape);
    ASSERT_TRUE(tif);
    const uint32_t w = shape.width, h = shape.height;
    ASSERT_EQ(w, 64u);
    ASSERT_EQ(h, 48u);
    ASSERT_EQ(shape.bits, 16);
    ASSERT_EQ(shape.channels, 3);
    // floor(c^2 / 4) x 65535 / 16383 for the codes of 4000, 9000 and 1000.
    const int want[3] = {15876, 36101, 3968};
    // TIFFScanlineSize counts bytes. Half of it is the number of 16-bit values, three for each
    // pixel.
    std::vector<uint16_t> row(TIFFScanlineSize(tif.get()) / 2);
    for (uint32_t y = 0; y < h; ++y) {
        ASSERT_EQ(TIFFReadScanline(tif.get(), row.data(), y), 1);
        // Two pixels on every side are left out, because interpolation has fewer neighbours at the
        // border.
        if (y < 2 || y + 2 >= h) {
            continue;
        }
        for (uint32_t x = 2; x + 2 < w; ++x) {
            for (int k = 0; k < 3; ++k) {
                ASSERT_NEAR(row[3 * x + k], want[k], 1) << "channel " << k << " at " << x << "," << y;
            }
        }
    }
}

// ---- A file written by libtiff ---------------------------------------------------------------------

TEST_F(DngOutside, FileWrittenByLibtiffOpens) {
    // Has libtiff write the content of fixture b with its own offsets, strip sizes and tag set,
    // then reads it through CReadDng. This shows that the reader follows the offsets in the file
    // rather than relying on the layout of our writer.
    const Fixture& fx = fixture('b');
    const std::string path = (*dir_ / "libtiff.dng").string();
    const unsigned pw = fx.meta.previewWidth, ph = fx.meta.previewHeight;
    const unsigned mw = fx.meta.mainWidth, mh = fx.meta.mainHeight;
    std::vector<uint8_t> codes(fx.samples.size());
    for (size_t i = 0; i < codes.size(); ++i) {
        codes[i] = uint8_t(dngtest::encode(fx.samples[i]));
    }
    {
        TIFFSetWarningHandler(nullptr);
        std::unique_ptr<TIFF, void (*)(TIFF*)> t(TIFFOpen(path.c_str(), "w"), TIFFClose);
        ASSERT_TRUE(t);
        TIFF* tif = t.get();
        // The Exif directory first, so the first directory can point at it.
        ASSERT_EQ(TIFFCreateEXIFDirectory(tif), 0);
        TIFFSetField(tif, EXIFTAG_EXPOSUREPROGRAM, uint16_t(1));
        const uint16_t iso = 200;
        TIFFSetField(tif, EXIFTAG_ISOSPEEDRATINGS, 1, &iso);
        TIFFSetField(tif, EXIFTAG_SHUTTERSPEEDVALUE, 7.0);
        TIFFSetField(tif, EXIFTAG_EXPOSUREBIASVALUE, -0.5);
        TIFFSetField(tif, EXIFTAG_FOCALLENGTH, 50.0);
        uint64_t exifOffset = 0;
        // Writes the Exif directory and hands back its position, which the first directory stores
        // below. The directory state is then freed and created anew so that the Exif fields do not
        // carry over into the preview's directory.
        ASSERT_TRUE(TIFFWriteCustomDirectory(tif, &exifOffset));
        TIFFFreeDirectory(tif);
        TIFFCreateDirectory(tif);

        TIFFSetField(tif, TIFFTAG_SUBFILETYPE, uint32_t(FILETYPE_REDUCEDIMAGE));
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, pw);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, ph);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
        // 25 rows per strip split the 120 preview rows into 5 strips. The raw image below uses 7
        // rows, which makes 29 strips with a short last one.
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 25);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_MAKE, "Kelvaron V.Q.T. GmbH");
        TIFFSetField(tif, TIFFTAG_MODEL, "DNG Writer");
        const uint8_t version[4] = {1, 0, 0, 0};
        TIFFSetField(tif, TIFFTAG_DNGVERSION, version);
        // With one SubIFD announced, libtiff makes the next directory written a child of this one
        // and fills in its offset. The zero is a placeholder, and the raw image must be written
        // directly after the preview's directory.
        uint64_t sub[1] = {0};
        TIFFSetField(tif, TIFFTAG_SUBIFD, 1, sub);
        TIFFSetField(tif, TIFFTAG_EXIFIFD, exifOffset);
        for (unsigned y = 0; y < ph; ++y) {
            // The cast is needed because TIFFWriteScanline takes a non-const buffer.
            ASSERT_EQ(TIFFWriteScanline(tif, const_cast<uint8_t*>(fx.preview.data()) + size_t(y) * pw * 3, y), 1);
        }
        ASSERT_TRUE(TIFFWriteDirectory(tif));

        TIFFSetField(tif, TIFFTAG_SUBFILETYPE, uint32_t(0));
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, mw);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, mh);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_CFA);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 7);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        const uint16_t dim[2] = {2, 2};
        TIFFSetField(tif, TIFFTAG_CFAREPEATPATTERNDIM, dim);
        const uint8_t pattern[4] = {0, 1, 1, 2};
        TIFFSetField(tif, TIFFTAG_CFAPATTERN, 4, pattern);
        // The same decoding table as our writer's, so the codes read back to the same samples as
        // fixture b.
        uint16_t table[256];
        for (unsigned c = 0; c < 256; ++c) {
            table[c] = uint16_t(dngtest::decode(c));
        }
        TIFFSetField(tif, TIFFTAG_LINEARIZATIONTABLE, 256, table);
        const uint32_t white = 16383;
        TIFFSetField(tif, TIFFTAG_WHITELEVEL, 1, &white);
        for (unsigned y = 0; y < mh; ++y) {
            ASSERT_EQ(TIFFWriteScanline(tif, codes.data() + size_t(y) * mw, y), 1);
        }
        ASSERT_TRUE(TIFFWriteDirectory(tif));
    }
    // The inner block has ended by now, so TIFFClose has flushed and closed the file before it is
    // read back.
    const Bytes bytes = [&] {
        const std::string s = slurp(path);
        return Bytes(s.begin(), s.end());
    }();
    ASSERT_GT(bytes.size(), 8u);
    // Bytes 4 to 7 hold the position of the first directory. Our writer puts it at 8, so another
    // value shows that this file really differs in layout.
    EXPECT_NE(rd32(bytes, 4), 8u) << "libtiff's own offsets";

    // Both ways of opening must give the same results, so the checks run once from memory and once
    // from the path.
    for (int fromFile = 0; fromFile < 2; ++fromFile) {
        SCOPED_TRACE(fromFile ? "file" : "memory");
        CReadDng r;
        ASSERT_EQ(fromFile ? r.OpenFile(path.c_str()) : r.OpenMem(bytes.data(), bytes.size()), 0);
        EXPECT_GT(r.Preview().strips, 1u);
        EXPECT_GT(r.Main().strips, 1u);
        SDngReadMetaData md;
        ASSERT_EQ(r.GetMetaData(&md), 0);
        EXPECT_EQ(md.previewWidth, pw);
        EXPECT_EQ(md.mainWidth, mw);
        EXPECT_EQ(md.mainHeight, mh);
        EXPECT_EQ(md.isoSpeed, 200u);
        // Compares the quotient, because libtiff chooses the numerator and denominator itself when
        // it stores a double as a fraction.
        EXPECT_EQ(double(md.shutterSpeed.numerator) / md.shutterSpeed.denominator, 7.0);
        EXPECT_EQ(double(md.focalLength.numerator) / md.focalLength.denominator, 50.0);
        Bytes preview(fx.preview.size());
        unsigned size = unsigned(preview.size());
        ASSERT_EQ(r.ReadThumbnail(preview.data(), &size), 0);
        EXPECT_EQ(preview, fx.preview);
        std::vector<uint16_t> main(fx.samples.size());
        size = unsigned(2 * main.size());
        ASSERT_EQ(r.ReadMainImage(reinterpret_cast<unsigned char*>(main.data()), &size), 0);
        EXPECT_EQ(main, ourSamples('b'));
        std::vector<uint16_t> rows(20 * mw);
        // The size is set again before each read, since it is passed by pointer and must state the
        // capacity of the new buffer.
        size = unsigned(2 * rows.size());
        // The range includes row 5 and excludes row 25, which makes 20 rows. With 7 rows per strip
        // it starts inside the first strip and ends inside the fourth, so partial strips at both
        // ends are covered.
        ASSERT_EQ(r.ReadMainImageLines(reinterpret_cast<unsigned char*>(rows.data()), &size, 5, 25), 0);
        EXPECT_TRUE(std::equal(rows.begin(), rows.end(), main.begin() + 5 * mw));
    }
}
