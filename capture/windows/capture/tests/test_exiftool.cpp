// The five XMP texts through the real exiftool of the application bundle, the argument vectors it is given
// (the argument recorder in its place), and the reading of its output.
#include "capture/framework/tests/PrefsFixture.h"
#include "capture/windows/capture/ExifTool.h"

#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A 1 x 1 PNG.
const unsigned char kTinyPng[] = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00,
    0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1F, 0x15, 0xC4, 0x89, 0x00,
    0x00, 0x00, 0x0A, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0x00, 0x01, 0x00, 0x00, 0x05, 0x00, 0x01,
    0x0D, 0x0A, 0x2D, 0xB4, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

// Holds the five outputs of a Read and releases whatever is in them at the end, so a text put in
// beforehand must be an owned copy. The array points at this object's own members; a copied Texts
// would point at the first one's and must not be made.
struct Texts {
    CFStringRef author = nullptr, rights = nullptr, city = nullptr, country = nullptr, description = nullptr;
    CFStringRef* all[5] = {&author, &rights, &city, &country, &description};
    ~Texts() {
        for (CFStringRef* s : all)
            if (*s)
                CFRelease(*s);
    }
};

}  // namespace

// Gives each test its own PNG and a reference to it. Tests that look at the result use the
// bundle's exiftool and listing(); tests that look at the arguments call useRecorder() first, then
// CExifTool, then runs().
class ExifToolTest : public PrefsTest {
protected:
    void SetUp() override {
        PrefsTest::SetUp();
        image_ = root_ + "/shot.png";
        // The length is passed because the PNG holds zero bytes, at which a plain C string would
        // end. The file is written before the reference is made, as an FSRef stands for an
        // existing item.
        spit(image_, std::string(reinterpret_cast<const char*>(kTinyPng), sizeof kTinyPng));
        file_ = ref(image_);
    }
    // What exiftool itself lists of the file's XMP, by group and tag.
    std::string listing() const {
        std::string out;
        // A separate run that does not go through CExifTool, so what Write stored is checked
        // without relying on Read. The group names it prints, such as XMP-dc, show under which
        // schema a tag was stored.
        if (FILE* p = popen(("exiftool -G1 -a -xmp:all '" + image_ + "'").c_str(), "r")) {
            char buf[512];
            while (fgets(buf, sizeof buf, p))
                out += buf;
            pclose(p);
        }
        return out;
    }
    // A bundle whose exiftool is the argument recorder, writing into record_.
    void useRecorder() {
        const std::string contents = root_ + "/Recorder.app/Contents";
        fs::create_directories(contents + "/Resources/exiftool");
        // The link sits at the same place below Resources as the real program, so CExifTool starts
        // the recorder with no change to its own code.
        fs::create_symlink(CARBON_ARGV_RECORDER, contents + "/Resources/exiftool/exiftool");
        CFStandInSetBundleRoot(kApplicationBundleIdentifier, contents.c_str());
        record_ = root_ + "/argv.txt";
        // The started process inherits this variable. TearDown removes it again so that later
        // tests do not see it.
        setenv("CARBON_ARGV_RECORD", record_.c_str(), 1);
    }
    // The recorded runs, each its arguments.
    std::vector<std::vector<std::string>> runs() const {
        std::vector<std::vector<std::string>> out;
        std::istringstream in(slurp(record_));
        std::string line;
        while (std::getline(in, line)) {
            // Only a line that starts with "argc " opens a new run. The later lines of an argument
            // cannot be mistaken for one, because the loop below has already consumed them.
            if (line.rfind("argc ", 0) == 0) {
                out.emplace_back();
                continue;
            }
            // "<length>:<argument>", the argument possibly over several lines
            const size_t colon = line.find(':');
            // The first colon ends the length, so colons in the argument itself do no harm. For
            // "-xmp:author=a'b; c\nd" the length is 20: the first line brings 18 bytes, and the
            // newline and "d" complete it.
            const size_t length = std::stoul(line.substr(0, colon));
            std::string arg = line.substr(colon + 1);
            while (arg.size() < length && std::getline(in, line))
                arg += "\n" + line;
            out.back().push_back(arg);
        }
        return out;
    }
    void TearDown() override {
        unsetenv("CARBON_ARGV_RECORD");
        PrefsTest::TearDown();
    }
    std::string image_, record_;
    FSRef file_{};
};

TEST_F(ExifToolTest, TheFiveTextsGoInAndComeBackWhateverTheyHold) {
    // Quotes, a semicolon, a command substitution, backquotes and a star all mean something to a
    // shell. If one took part, the text could not come back unchanged below.
    CFStringRef author = cfs("O'Brien; \"Smith\"\nJr. $(true) `x` *");
    // Characters of two, three and four UTF-8 bytes; the last one is a surrogate pair inside the
    // string.
    CFStringRef description = cfs("Zelle \xC3\xA4 \xE2\x82\xAC \xF0\x9F\x94\xAC");
    CExifTool tool;
    tool.Write(&file_, author, CFSTR("(c) Lab"), CFSTR("Basel"), CFSTR("Schweiz"), description);
    const std::string shown = listing();
    EXPECT_NE(shown.find("[XMP-pdf]"), std::string::npos) << shown;
    // Only the tag's presence is looked for here; the author's awkward text is compared after the
    // Read below.
    EXPECT_NE(shown.find("Author"), std::string::npos) << shown;
    EXPECT_NE(shown.find("[XMP-dc]        Rights                          : (c) Lab"), std::string::npos) << shown;
    EXPECT_NE(shown.find("[XMP-photoshop] City                            : Basel"), std::string::npos) << shown;
    EXPECT_NE(shown.find("[XMP-xmpRights] Marked                          : True"), std::string::npos) << shown;
    EXPECT_NE(shown.find("[XMP-photoshop] Caption Writer"), std::string::npos) << shown;

    Texts read;
    tool.Read(&file_, &read.author, &read.rights, &read.city, &read.country, &read.description);
    EXPECT_EQ(utf8(read.author), utf8(author));
    EXPECT_EQ(utf8(read.rights), "(c) Lab");
    EXPECT_EQ(utf8(read.city), "Basel");
    EXPECT_EQ(utf8(read.country), "Schweiz");
    EXPECT_EQ(utf8(read.description), utf8(description));

    CFRelease(author);
    CFRelease(description);
}

TEST_F(ExifToolTest, AnAbsentTagLeavesItsOutputAndALongOneIsCutAtAWholeCharacter) {
    // 700 euro signs are 2100 bytes: 682 of them (2046 bytes) fit.
    std::string euros;
    for (int i = 0; i < 700; ++i)
        euros += "\xE2\x82\xAC";
    CFStringRef longText = cfs(euros.c_str());
    CExifTool tool;
    // The empty city counts as absent just as the null texts do, so the description is the only
    // text that reaches the file.
    tool.Write(&file_, nullptr, nullptr, CFSTR(""), nullptr, longText);
    Texts read;
    read.city = CFStringCreateCopy(nullptr, CFSTR("kept"));
    // The pointer is remembered, not the text, to show that Read left this very string in place
    // and did not swap it for an equal one.
    CFStringRef keptCity = read.city;
    tool.Read(&file_, &read.author, &read.rights, &read.city, &read.country, &read.description);
    EXPECT_EQ(read.author, nullptr);
    EXPECT_EQ(read.rights, nullptr);
    EXPECT_EQ(read.city, keptCity);
    ASSERT_NE(read.description, nullptr);
    // A euro sign is one UTF-16 unit, so the length counts characters: 682 take 2046 bytes, and
    // one more would need 2049, past the 2048 allowed.
    EXPECT_EQ(CFStringGetLength(read.description), 682);
    EXPECT_EQ(listing().find("Marked"), std::string::npos);

    // ReadToCopy keeps what nothing was read for.
    tool.city = CFStringCreateCopy(nullptr, CFSTR("Bern"));
    tool.ReadToCopy(&file_);
    EXPECT_EQ(utf8(tool.city), "Bern");
    // Texts read into the object pass through the same cut as those read into the caller's
    // outputs.
    EXPECT_EQ(CFStringGetLength(tool.description), 682);
    CFRelease(longText);
}

TEST_F(ExifToolTest, TheArgumentVectorsAreExactlyTheTextsGiven) {
    useRecorder();
    CFStringRef quoted = cfs("a'b; c\nd");
    // Each tail lists the arguments expected after the image path and the two fixed options. The
    // first two cases have none, yet the program is still run once for each. Author and
    // description together add a caption writer, while either alone does not.
    const struct {
        CFStringRef author, rights, city, country, description;
        std::vector<std::string> tail;
    } cases[] = {
        {nullptr, nullptr, nullptr, nullptr, nullptr, {}},
        {CFSTR(""), CFSTR(""), CFSTR(""), CFSTR(""), CFSTR(""), {}},
        {quoted, CFSTR("R"), CFSTR("C"), CFSTR("L"), CFSTR("D"),
         {"-xmp:author=a'b; c\nd", "-xmp:rights=R", "-xmp:marked=True", "-xmp:city=C", "-xmp:country=L",
          "-xmp:description=D", "-xmp:captionwriter=a'b; c\nd"}},
        {nullptr, nullptr, nullptr, nullptr, CFSTR("D"), {"-xmp:description=D"}},
        {CFSTR("A"), nullptr, nullptr, nullptr, nullptr, {"-xmp:author=A"}},
        {nullptr, CFSTR("R"), nullptr, CFSTR("L"), nullptr, {"-xmp:rights=R", "-xmp:marked=True", "-xmp:country=L"}},
    };
    CExifTool tool;
    for (const auto& c : cases)
        tool.Write(&file_, c.author, c.rights, c.city, c.country, c.description);
    // The object's own texts the same way.
    tool.rights = CFStringCreateCopy(nullptr, CFSTR("own"));
    tool.WriteFromCopy(&file_);
    auto recorded = runs();
    // One run for each Write and one more for WriteFromCopy. This is an assertion that stops the
    // test, because the loop below uses the position of a run as the index of its case.
    ASSERT_EQ(recorded.size(), std::size(cases) + 1);
    // Without the overwrite option exiftool would leave a backup copy beside the image.
    EXPECT_EQ(recorded.back(), (std::vector<std::string>{image_, "-overwrite_original_in_place", "-P", "-xmp:rights=own",
                                                         "-xmp:marked=True"}));
    recorded.pop_back();
    for (size_t i = 0; i < recorded.size(); ++i) {
        std::vector<std::string> expected{image_, "-overwrite_original_in_place", "-P"};
        expected.insert(expected.end(), cases[i].tail.begin(), cases[i].tail.end());
        EXPECT_EQ(recorded[i], expected) << "case " << i;
    }

    // Reading: five runs, one tag each; the recorder prints nothing, so nothing changes.
    fs::remove(record_);
    // The record was deleted just before because the recorder adds each run to the same file, and
    // the comparison below must see only the reads.
    Texts read;
    tool.Read(&file_, &read.author, &read.rights, &read.city, &read.country, &read.description);
    for (CFStringRef* s : read.all)
        EXPECT_EQ(*s, nullptr);
    // The order of the runs is compared as well. With one tag in each run, all that a run prints
    // belongs to that tag and needs no splitting.
    const std::vector<std::vector<std::string>> expected{{image_, "-b", "-xmp:author"},
                                                         {image_, "-b", "-xmp:rights"},
                                                         {image_, "-b", "-xmp:city"},
                                                         {image_, "-b", "-xmp:country"},
                                                         {image_, "-b", "-xmp:description"}};
    EXPECT_EQ(runs(), expected);
    CFRelease(quoted);
}

TEST_F(ExifToolTest, WithoutTheProgramNothingHappens) {
    CFStandInSetBundleRoot(kApplicationBundleIdentifier, fixtureBundle("TestApp.app").c_str());  // no exiftool
    // Taken once and compared after both bundles, so a byte changed by either attempt would show.
    const std::string before = slurp(image_);
    CExifTool tool;
    tool.Write(&file_, CFSTR("A"), CFSTR("R"), CFSTR("C"), CFSTR("L"), CFSTR("D"));
    EXPECT_EQ(slurp(image_), before);
    Texts read;
    // An output that already holds a text has to survive a read that could not run; the null ones
    // have to stay null.
    read.author = CFStringCreateCopy(nullptr, CFSTR("kept"));
    CFStringRef kept = read.author;
    tool.Read(&file_, &read.author, &read.rights, &read.city, &read.country, &read.description);
    EXPECT_EQ(read.author, kept);
    EXPECT_EQ(read.rights, nullptr);
    // A resource that is no program (not executable) is the same.
    const std::string contents = root_ + "/Broken.app/Contents";
    fs::create_directories(contents + "/Resources/exiftool");
    spit(contents + "/Resources/exiftool/exiftool", "not a program");
    CFStandInSetBundleRoot(kApplicationBundleIdentifier, contents.c_str());
    // The program now exists at the expected place but cannot be started, so this gets past the
    // lookup and tests the failing start itself.
    tool.Write(&file_, CFSTR("A"), nullptr, nullptr, nullptr, nullptr);
    tool.Read(&file_, &read.author, &read.rights, &read.city, &read.country, &read.description);
    EXPECT_EQ(slurp(image_), before);
    EXPECT_EQ(read.author, kept);
}

TEST_F(ExifToolTest, OutputIsCutAfterTheLastWholeCharacterAndMalformedBytesBecomeReplacements) {
    // The string's UTF-8 ("<null>" for none).
    auto text = [](const std::string& bytes) -> std::string {
        // For an empty std::string this passes a valid pointer with length 0; the null pointer has
        // its own check at the end of the test.
        CFStringRef s = CExifTool::CopyOutputText(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
        if (!s)
            return "<null>";
        CFIndex used = 0;
        const CFRange all = CFRangeMake(0, CFStringGetLength(s));
        // The first call has no buffer and only measures the UTF-8 length; the second fills a
        // string of exactly that size.
        CFStringGetBytes(s, all, kCFStringEncodingUTF8, 0, false, nullptr, 0, &used);
        std::string out(size_t(used), '\0');
        CFStringGetBytes(s, all, kCFStringEncodingUTF8, 0, false, reinterpret_cast<UInt8*>(out.data()), used, &used);
        CFRelease(s);
        return out;
    };
    const std::string euro = "\xE2\x82\xAC", microscope = "\xF0\x9F\x94\xAC", replacement = "\xEF\xBF\xBD";
    EXPECT_EQ(text(""), "<null>");
    EXPECT_EQ(text("plain\n"), "plain\n");
    EXPECT_EQ(text("a" + microscope + "b"), "a" + microscope + "b");
    // The cut: 2047 bytes of "x", then a character of three bytes keeps only the "x"s.
    std::string cut(2047, 'x');
    EXPECT_EQ(text(cut + euro + "tail"), cut);
    EXPECT_EQ(text(std::string(2046, 'x') + euro), std::string(2046, 'x'));  // not cut: it ends at 2049
    // 2045 and 3 bytes make exactly 2048, so the euro sign is kept whole and the "y" after it is
    // the first byte dropped.
    EXPECT_EQ(text(std::string(2045, 'x') + euro + "y"), std::string(2045, 'x') + euro);
    EXPECT_EQ(text(std::string(3000, 'x')).size(), 2048u);
    // A sequence cut off at the end of what was printed goes too; broken ones in the middle are replaced.
    EXPECT_EQ(text("ab\xE2\x82"), "ab");
    // The literals are split because a hex escape takes in every hex digit that follows: "\xFFb"
    // would be read as one escape. Each bad byte gives one replacement, so the encoded surrogate
    // ED A0 80 gives three.
    EXPECT_EQ(text("a\xFF" "b\xC0\xAF" "c\xED\xA0\x80" "d"),
              "a" + replacement + "b" + replacement + replacement + "c" + replacement + replacement + replacement +
                  "d");
    // Continuation bytes with no lead byte are not a character cut short, so even at the very end
    // they are replaced and not dropped.
    EXPECT_EQ(text("\x80\x80\x80\x80"), replacement + replacement + replacement + replacement);
    // The edges of each sequence length: the lowest and highest code points are kept, overlong forms and
    // code points past U+10FFFF replaced, a four-byte character cut after its third byte goes.
    const struct {
        // The trailing "z" keeps a bad sequence away from the end, where it might pass for one cut
        // short, and shows that reading goes on right after it. E0 9F BF would be U+07FF in three
        // bytes, F0 8F BF BF would be U+FFFF in four, and F4 90 80 80 would be U+110000.
        std::string in, out;
    } kEdges[] = {
        {"\xC2\x80", "\xC2\x80"},                      // U+0080
        {"\xDF\xBF", "\xDF\xBF"},                      // U+07FF
        {"\xE0\xA0\x80", "\xE0\xA0\x80"},              // U+0800
        {"\xF0\x90\x80\x80", "\xF0\x90\x80\x80"},      // U+10000
        {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},      // U+10FFFF
        {"\xE0\x9F\xBFz", replacement + replacement + replacement + "z"},
        {"\xF0\x8F\xBF\xBFz", replacement + replacement + replacement + replacement + "z"},
        {"\xF4\x90\x80\x80z", replacement + replacement + replacement + replacement + "z"},
        {"ab\xF0\x9F\x94", "ab"},
    };
    // The message gives the length only, since the input itself may not be printable text.
    for (const auto& e : kEdges)
        EXPECT_EQ(text(e.in), e.out) << e.in.size() << " bytes";
    EXPECT_EQ(CExifTool::CopyOutputText(nullptr, 5), nullptr);
}
