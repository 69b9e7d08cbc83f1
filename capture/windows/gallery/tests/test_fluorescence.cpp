// The fluorescence set: its information file read by an outside reader (python's plistlib) and read
// back, records that lack a value, file names that would leave the folder, the channel images, and the
// merge against values worked out from the screen rule.

#include "GalleryFixture.h"

#include "capture/ImgLib/PlaneMemory.h"
#include "capture/windows/gallery/FluorescenceImage.h"

#include <cstdio>
#include <unistd.h>

namespace {

using namespace gallery_test;

// Collects the command's standard output until the pipe ends; when the pipe cannot be opened the
// result is an empty string.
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

// What plistlib reads: each record's values with their Python types.
std::string plistlibView(const std::string& file) {
    // Missing keys fall back to empty containers, so a file without FilterInfo prints just its key
    // list, "[]". The type names are printed to tell an integer from a real, and the closing
    // len(r) shows a record with values beyond the expected six.
    const std::string script =
        "import plistlib,sys\n"
        "d=plistlib.load(open(sys.argv[1],'rb'))\n"
        "print(sorted(d.keys()))\n"
        "for o in d.get('FilterInfo',{}).get('Objects',[]):\n"
        " r=o['FluorescenceInfo']\n"
        " print(sorted(o.keys()), repr(r['Name']), repr(r['FileName']), type(r['Wavelength']).__name__, "
        "r['Wavelength'], r['UseWithMerge'], type(r['Intensity']).__name__, round(r['Intensity'],4), "
        "sorted(r['Offset'].items()), len(r))\n";
    // The script is written beside the file under test and removed after the run. Python's error
    // output is merged into the result, so a file it cannot parse shows up as a traceback in the
    // failed comparison.
    const std::string scriptPath = file + ".py";
    std::ofstream(scriptPath) << script;
    const std::string out = run("python3 '" + scriptPath + "' '" + file + "' 2>&1");
    unlink(scriptPath.c_str());
    return out;
}

// Helpers shared by the tests of the information file and, through the derived fixture, by the
// merge tests.
class Fluorescence : public GalleryTest {
protected:
    std::string infoPath() { return path(take(CFluorescenceDict::CopyFileName())); }
    // Takes over the caller's reference: the string is released here, so only pass one obtained
    // from a Copy or Create call. The buffer has room for 255 bytes of UTF-8 and the terminator.
    static std::string take(CFStringRef s) {
        char b[256] = {};
        CFStringGetCString(s, b, sizeof b, kCFStringEncodingUTF8);
        CFRelease(s);
        return b;
    }
};

// Writes two channels, checks the file with plistlib and xmllint, then loads it into a second set.
// The outside readers matter because a fault shared by Write and Read would cancel out in a round
// trip alone.
TEST_F(Fluorescence, TheFileHasItsShapeForAnOutsideReaderAndReadsBack) {
    EXPECT_EQ(take(CFluorescenceDict::CopyFileName()), "Fluorescence.plist");
    CFluorescenceDict set;
    // 461.7 is expected back as the integer 461: the wavelength is cut, not rounded, on its way
    // into the file.
    set.AddInfo(new CFluorescenceInfo(CFSTR("DAPI"), CFSTR("dapi.tif"), 461.7f, true, 0.5f, CGPointMake(2, -1)));
    // The pointer is kept so that the same object can be offered twice. The refused second add
    // must leave one entry, which the count of 2 after reading confirms.
    CFluorescenceInfo* second =
        new CFluorescenceInfo(CFSTR("Texas Red"), CFSTR("texas.tif"), 615, false, 1.25f, CGPointMake(0, 0.5f));
    EXPECT_TRUE(set.AddInfo(second));
    EXPECT_FALSE(set.AddInfo(second)); // once
    EXPECT_FALSE(set.AddInfo(nullptr));
    // A value other than the 1 expected after reading, so that a stored kind would be noticed,
    // both as an extra key in the file and as a 3 in the set that reads it.
    set.FluorescenceKind.value = 3;
    ASSERT_EQ(set.Write(&folder_), noErr);
    EXPECT_EQ(plistlibView(infoPath()),
              "['FilterInfo']\n"
              "['FluorescenceInfo'] 'DAPI' 'dapi.tif' int 461 True float 0.5 [('X', 2.0), ('Y', -1.0)] 6\n"
              "['FluorescenceInfo'] 'Texas Red' 'texas.tif' int 615 False float 1.25 [('X', 0.0), ('Y', 0.5)] 6\n");
    EXPECT_EQ(run("xmllint --noout '" + infoPath() + "' 2>&1"), "");

    CFluorescenceDict back;
    // Starts at 2 so that the 1 found after Read can only come from Read resetting it.
    back.FluorescenceKind.value = 2;
    ASSERT_EQ(back.Read(&folder_), noErr);
    EXPECT_EQ(back.FluorescenceKind.value, 1); // the kind is not stored
    ASSERT_EQ(back.GetNumObjects(), 2u);
    const CFluorescenceInfo* r = back.GetInfoByIndex(1);
    EXPECT_TRUE(CFEqual(r->Name.GetValue(), CFSTR("Texas Red")));
    EXPECT_EQ(r->Wavelength.value, 615);
    EXPECT_EQ(r->UseWithMerge.value, 0);
    EXPECT_FLOAT_EQ(r->Intensity.value, 1.25f);
    EXPECT_FLOAT_EQ(float(r->Offset.GetValue().y), 0.5f);
    EXPECT_EQ(back.GetInfoByIndex(2), nullptr);
    // ReWrite goes to the folder the set was read from.
    back.Clear();
    // Clear drops the channels but not the remembered folder, which ReWrite needs. The emptied set
    // replaces the earlier file, hence the bare "[]" from the outside reader.
    ASSERT_EQ(back.ReWrite(), noErr);
    EXPECT_EQ(plistlibView(infoPath()), "[]\n");
}

// Follows one set through its states: with no folder known ReWrite reports fnfErr, as does Read
// when the folder holds no information file. Once an empty set has been written, Read succeeds
// with no channels and puts the kind back to 1.
TEST_F(Fluorescence, ASetWithoutChannelsWritesNoFilterInfoAndAMissingFileIsReported) {
    CFluorescenceDict set;
    EXPECT_EQ(set.ReWrite(), fnfErr); // no folder yet
    EXPECT_EQ(set.Read(&folder_), fnfErr);
    ASSERT_EQ(set.Write(&folder_), noErr);
    EXPECT_EQ(plistlibView(infoPath()), "[]\n");
    set.FluorescenceKind.value = 3;
    ASSERT_EQ(set.Read(&folder_), noErr);
    EXPECT_EQ(set.GetNumObjects(), 0u);
    EXPECT_EQ(set.FluorescenceKind.value, 1);
}

TEST_F(Fluorescence, ARecordLackingAValueIsSkippedAndTheRestLoad) {
    // Builds one entry of the Objects array as text, since Write offers no way to leave a value
    // out. Without the flag the Intensity key is absent and everything else is complete.
    auto record = [](const char* name, bool withIntensity) {
        return std::string("<dict><key>FluorescenceInfo</key><dict><key>Name</key><string>") + name +
               "</string><key>FileName</key><string>" + name +
               ".png</string><key>Wavelength</key><integer>500</integer><key>UseWithMerge</key><true/>" +
               (withIntensity ? "<key>Intensity</key><real>0.5</real>" : "") +
               "<key>Offset</key><dict><key>X</key><real>0</real><key>Y</key><real>0</real></dict></dict></dict>";
    };
    // Four array elements: a complete, b without its intensity, c complete and a bare string that
    // is no dictionary. Two survive, and c moves up to index 1.
    std::ofstream(infoPath()) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                                 "<key>FilterInfo</key><dict><key>Objects</key><array>"
                              << record("a", true) << record("b", false) << record("c", true)
                              << "<string>not a record</string></array></dict></dict></plist>\n";
    CFluorescenceDict set;
    ASSERT_EQ(set.Read(&folder_), noErr);
    ASSERT_EQ(set.GetNumObjects(), 2u);
    EXPECT_TRUE(CFEqual(set.GetInfoByIndex(0)->Name.GetValue(), CFSTR("a")));
    EXPECT_TRUE(CFEqual(set.GetInfoByIndex(1)->Name.GetValue(), CFSTR("c")));
    // A file with an entity is not read at all: as if missing.
    std::ofstream(infoPath()) << "<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY e \"x\">]><plist version=\"1.0\">"
                                 "<dict><key>FilterInfo</key><dict><key>Objects</key><array>"
                              << record("a", true) << "</array></dict></dict></plist>\n";
    // The set still holds two channels from the read before, so a count of 0 shows that a refused
    // file also clears what was loaded.
    set.Read(&folder_);
    EXPECT_EQ(set.GetNumObjects(), 0u);
}

// The rule under test is that a channel's file name must name a plain file directly inside the
// set's folder. Files are placed outside the folder as well, so that "../x" would lead to a real
// image if the name were simply joined to the path.
TEST_F(Fluorescence, AFileNameThatIsNoSingleComponentNeverLeavesTheFolder) {
    fs::create_directories(path("set"));
    fs::create_directories(path("a"));
    testing_images::save(path("x"), plainPng(2, 2, {1, 2, 3}));     // beside the set's folder
    testing_images::save(path("a/b"), plainPng(2, 2, {1, 2, 3}));   // in another folder
    testing_images::save(path("set/ok.png"), plainPng(2, 2, {1, 2, 3}));
    fs::create_directories(path("set/sub"));
    const FSRef setFolder = refOf(path("set"));
    // Besides the two names with a slash, the list has the empty name, the two dot names, a folder
    // that exists and a name with no file behind it.
    for (const char* name : {"../x", "a/b", "", ".", "..", "sub", "missing.png"}) {
        CFStringRef n = CFStringCreateWithCString(nullptr, name, kCFStringEncodingUTF8);
        CFluorescenceDict set;
        set.AddInfo(new CFluorescenceInfo(CFSTR("F"), n, 500, true, 1, CGPointMake(0, 0)));
        CFRelease(n);
        // Preset to a known reference so that a refused name can be shown to leave the output
        // alone.
        FSRef got = folder_;
        EXPECT_FALSE(set.GetInfoByIndex(0)->GetFileRef(&setFolder, &got)) << name;
        EXPECT_EQ(FSCompareFSRefs(&got, &folder_), noErr) << name; // untouched
        CFluorescenceImage images;
        // The refusal has to reach the loader too: Allocate reports fnfErr and no image is kept.
        EXPECT_EQ(images.Allocate(&setFolder, set), fnfErr) << name;
        EXPECT_EQ(images.GetNumObjects(), 0u);
    }
    // The counterpart: a plain name inside the folder resolves, so the refusals above are not just
    // a lookup that always fails.
    CFluorescenceInfo ok(CFSTR("F"), CFSTR("ok.png"), 500, true, 1, CGPointMake(0, 0));
    FSRef got;
    EXPECT_TRUE(ok.GetFileRef(&setFolder, &got));
    const FSRef want = refOf(path("set/ok.png"));
    EXPECT_EQ(FSCompareFSRefs(&got, &want), noErr);
}

// A set of channels over files of the test's making, loaded for merging.
class Merge : public Fluorescence {
protected:
    // The allocator is put back first, so a test that stopped early cannot pass its failing one on
    // to the next test. The images go before the set because they refer to its records:
    // GetInfoByFileRef hands out the set's own pointer.
    void TearDown() override {
        ImgLibSetAllocator(nullptr);
        images_.Free();
        set_.Clear();
        Fluorescence::TearDown();
    }
    // Writes the picture and adds a record for it, with one string serving as both channel name
    // and file name. The local reference is released once the record has been made.
    void channel(const std::string& name, const Bytes& png, long nm, bool merged = true, CGPoint offset = {0, 0}) {
        file(name, png);
        CFStringRef n = CFStringCreateWithCString(nullptr, name.c_str(), kCFStringEncodingUTF8);
        set_.AddInfo(new CFluorescenceInfo(n, n, float(nm), merged, 1.0f, offset));
        CFRelease(n);
    }
    // Loads the set's files anew and merges them into a 12 × 8 picture prefilled with 0x5A, so
    // pixels the merge never wrote stand out as grey. The expected status applies to Merge alone;
    // loading has to succeed.
    Pixels merge(OSStatus want = noErr) {
        EXPECT_EQ(images_.Allocate(&folder_, set_), noErr);
        Pixels out(12, 8);
        EXPECT_EQ(images_.Merge(out.buffer), want);
        return out;
    }
    CFluorescenceDict set_;
    CFluorescenceImage images_;
};

TEST_F(Merge, ChannelsAreScreenedTogether) {
    // The last two exceed the 12 × 8 of the others by one column and by one row, the smallest
    // mismatch that must keep a channel out.
    const Bytes red = plainPng(12, 8, {255, 0, 0}), green = plainPng(12, 8, {0, 255, 0}),
                blue = plainPng(12, 8, {0, 0, 255}), half = plainPng(12, 8, {128, 128, 128}),
                wider = plainPng(13, 8, {0, 255, 0}), taller = plainPng(12, 9, {0, 255, 0});
    // Each channel is tinted by its wavelength before the screen, so grey 128 at 680 or 690 nm
    // contributes red alone. 700 nm lies past the end of the colour table, which is why that grey
    // stays grey.
    struct Case {
        const char* what;
        std::vector<std::tuple<const Bytes*, long, bool>> channels;
        Rgb8 want;
    } cases[] = {
        {"red and green give yellow", {{&red, 680, true}, {&green, 550, true}}, {255, 255, 0}},
        // 1 - (1 - 128/255)^2 of 255: 0.752
        {"two halves of one colour give three quarters", {{&half, 680, true}, {&half, 690, true}}, {192, 0, 0}},
        {"a channel out of the merge adds nothing",
         {{&red, 680, true}, {&green, 550, true}, {&blue, 450, false}},
         {255, 255, 0}},
        {"all three in", {{&red, 680, true}, {&green, 550, true}, {&blue, 450, true}}, {255, 255, 255}},
        {"a wavelength without a colour merges untinted", {{&half, 700, true}}, {128, 128, 128}},
        {"a wider channel adds nothing", {{&red, 680, true}, {&wider, 550, true}}, {255, 0, 0}},
        {"a taller channel adds nothing", {{&red, 680, true}, {&taller, 550, true}}, {255, 0, 0}},
    };
    for (const Case& c : cases) {
        // Images before records, as in TearDown. The file names start at c0.png again in each case
        // and overwrite those of the case before.
        images_.Free();
        set_.Clear();
        int k = 0;
        for (const auto& [png, nm, merged] : c.channels)
            channel("c" + std::to_string(k++) + ".png", *png, nm, merged);
        const Pixels out = merge();
        for (auto [x, y] : {std::pair{0, 0}, {5, 3}, {11, 7}})
            EXPECT_TRUE(near(out.at(size_t(x), size_t(y)), c.want, 2))
                << c.what << " at " << x << ", " << y << ": " << show(out.at(size_t(x), size_t(y)));
    }
}

TEST_F(Merge, AnOffsetOfThreeAndMinusTwoMovesRightAndDown) {
    // One white pixel at (2, 4) of a black picture; shifted by (3, -2): three right, two down.
    channel("dot.png", pngOf(12, 8, [](int x, int y) { return x == 2 && y == 4 ? Rgb8{255, 255, 255} : Rgb8{0, 0, 0}; }),
            680, true, CGPointMake(3, -2));
    // At 680 nm the white dot comes out red, at x = 2 + 3 = 5 and y = 4 - (-2) = 6, since a
    // positive y offset moves up. Every pixel is checked, so the strips uncovered by the shift
    // must be black and the dot must not appear twice.
    const Pixels out = merge();
    for (size_t y = 0; y < 8; ++y)
        for (size_t x = 0; x < 12; ++x) {
            const Rgb8 want = x == 5 && y == 6 ? Rgb8{255, 0, 0} : Rgb8{0, 0, 0};
            EXPECT_TRUE(near(out.at(x, y), want, 2)) << x << ", " << y << ": " << show(out.at(x, y));
        }
}

// Three failures in turn: a file gone at load time, no memory for the scratch picture, and a set
// with no channels at all.
TEST_F(Merge, AMissingFileStopsTheLoadAndMemoryRunningOutLeavesBlack) {
    channel("a.png", plainPng(12, 8, {255, 0, 0}), 680);
    channel("b.png", plainPng(12, 8, {0, 255, 0}), 550);
    channel("c.png", plainPng(12, 8, {0, 0, 255}), 450);
    unlink(path("b.png").c_str());
    // Loading goes in record order and stops at the missing second file, so c.png is not loaded
    // although it exists.
    EXPECT_EQ(images_.Allocate(&folder_, set_), fnfErr);
    EXPECT_EQ(images_.GetNumObjects(), 1u); // the first stays
    const FSRef a = refOf(path("a.png"));
    // Preset to 9 so that the 0 expected below must have been written by the lookup.
    unsigned long index = 9;
    EXPECT_EQ(images_.GetInfoByFileRef(&a, &index), set_.GetInfoByIndex(0));
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(images_.GetImageByFileRef(&a), images_.GetImage(0));
    EXPECT_TRUE(images_.IsInList(images_.GetImage(0)));
    CGalleryImage stranger;
    EXPECT_FALSE(images_.IsInList(&stranger));
    // The images are freed before a record is deleted because they refer to the records. With
    // b.png's record gone, the next load finds both remaining files.
    images_.Free();
    set_.DeleteObject(set_.GetInfoByIndex(1));
    // The scratch picture (8 rows of 48 bytes) cannot be had: -108 and black.
    ImgLibSetAllocator([](size_t bytes) -> void* { return bytes == 8 * 48 ? nullptr : std::malloc(bytes); });
    // Red and blue would have merged to (255, 0, 255). Black, checked with no tolerance, shows
    // that the failed merge cleared the 0x5A fill and left no partial result.
    const Pixels out = merge(memFullErr);
    EXPECT_TRUE(near(out.at(3, 3), {0, 0, 0}, 0)) << show(out.at(3, 3));
    ImgLibSetAllocator(nullptr);
    // The intensity goes to the images' brightness.
    set_.GetInfoByIndex(0)->Intensity.value = 0.4f;
    // The record was changed after loading; this call carries its new intensity to the image
    // already in memory, without a reload.
    images_.UpdateIntensity();
    EXPECT_FLOAT_EQ(images_.GetImage(0)->GetBrightness(), 0.4f);
    // Without channels nothing is drawn.
    CFluorescenceDict empty;
    CFluorescenceImage none;
    // An empty set loads without error, and its merge reports success while leaving the caller's
    // fill in place. That differs from running out of memory, which blackens the picture.
    ASSERT_EQ(none.Allocate(&folder_, empty), noErr);
    Pixels untouched(12, 8);
    EXPECT_EQ(none.Merge(untouched.buffer), noErr);
    EXPECT_TRUE(near(untouched.at(0, 0), {0x5A, 0x5A, 0x5A}, 0));
}

} // namespace
