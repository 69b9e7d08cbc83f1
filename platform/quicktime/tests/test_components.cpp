// The exporter registry as the capture application walks it, and the settings of exporters and of
// the standard compression dialog.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/carbon/Appearance.h"
#include "platform/carbon/testing/Driver.h"
#include "platform/quicktime/QuickTime.h"
#include "platform/quicktime/QuickTimeStandIn.h"

namespace {

// The four characters without trailing blanks.
std::string code(OSType t) {
    std::string s = carbon::testing::fourCC(t);
    // "png " becomes "png". For four blanks the search gives npos, and npos + 1 wraps to 0, so the
    // result is empty.
    return s.substr(0, s.find_last_not_of(' ') + 1);
}

// The array parameter takes a literal of exactly four characters, so a shorter or longer one does
// not compile. The uint8_t casts keep characters above 0x7F from spreading their sign into the
// higher bytes. "tprl" gives 0x7470726C.
OSType fcc(const char (&s)[5]) {
    return (OSType(uint8_t(s[0])) << 24) | (OSType(uint8_t(s[1])) << 16) | (OSType(uint8_t(s[2])) << 8) |
           OSType(uint8_t(s[3]));
}

// Notes the live handles and component instances before a test and expects the same numbers after
// it, so a test must dispose of the containers it gets and close what it opens. The counts are
// compared with the start and not with zero, since something may be alive already.
class QuickTimeTest : public ::testing::Test {
protected:
    void SetUp() override {
        handles_ = CarbonStandInLiveHandleCount();
        instances_ = QTStandInLiveComponentInstances();
    }
    void TearDown() override {
        // The exporter switch and the modal responder outlive a test, so both are put back here. A
        // responder left in place could point at an Editor that is gone from the test's stack.
        QTStandInInstallSkippedExporters(false);
        CarbonStandInSetModalResponder(nullptr, nullptr);
        EXPECT_EQ(QTStandInLiveComponentInstances(), instances_) << "instances left open";
        EXPECT_EQ(CarbonStandInLiveHandleCount(), handles_) << "handles left alive";
    }
    long handles_ = 0, instances_ = 0;
};

// The walk of the application's exporter list: non-base 'grex' components in registry order, each
// opened for its file type; the skipped types left out; PNG and TIFF with a 16-bit entry.
std::vector<std::string> exporterEntries() {
    std::vector<std::string> out;
    // The flag is in the mask but not in the flags, so a component matches when its base-exporter
    // bit is clear.
    ComponentDescription d{GraphicsExporterComponentType, 0, 0, 0, graphicsExporterIsBaseExporter};
    // One handle serves the whole walk; GetComponentInfo puts the name of the current component
    // into it.
    Handle name = NewHandle(0);
    for (Component c = FindNextComponent(nullptr, &d); c; c = FindNextComponent(c, &d)) {
        EXPECT_EQ(GetComponentInfo(c, nullptr, name, nullptr, nullptr), noErr);
        // The name is a Pascal string: the first byte is the length and the characters follow. The
        // cast to uint8_t keeps a length above 127 from turning negative.
        const std::string n(*name + 1, size_t(uint8_t((*name)[0])));
        ComponentInstance ci = OpenComponent(c);
        OSType type = 0, creator = 0;
        EXPECT_EQ(GraphicsExportGetDefaultFileTypeAndCreator(ci, &type, &creator), noErr);
        // The instance was needed just to ask for the file type. Closing it before the skip test
        // means the continue below leaves no instance open.
        CloseComponent(ci);
        static const OSType skipped[] = {kQTFileTypeMacPaint, kQTFileTypeTargaImage, kQTFileTypeSGIImage,
                                         kQTFileTypePicture, kQTFileTypeQuickTimeImage};
        // Goes by the file type the open exporter reports, not by the subtype in the registry.
        if (std::find(std::begin(skipped), std::end(skipped), type) != std::end(skipped))
            continue;
        out.push_back(n + " " + code(type));
        // The 16-bit entry comes right after the plain one, so TIFF yields "TIFF TIFF" and then
        // "TIFF-16 Bit TIFF".
        if (type == kQTFileTypePNG || type == kQTFileTypeTIFF)
            out.push_back(n + "-16 Bit " + code(type));
    }
    DisposeHandle(name);
    return out;
}

// Lists the subtypes that match d in registry order. A null start finds the first match, and
// passing the last one found goes on from there.
std::vector<std::string> registryTypes(ComponentDescription* d) {
    std::vector<std::string> out;
    ComponentDescription cd;
    for (Component c = FindNextComponent(nullptr, d); c; c = FindNextComponent(c, d)) {
        GetComponentInfo(c, &cd, nullptr, nullptr, nullptr);
        out.push_back(code(cd.componentSubType));
    }
    return out;
}

TEST_F(QuickTimeTest, RegistryOrderAndTheApplicationsWalk) {
    // A zero mask ignores the flags, so the base exporter is found with the others. The next
    // description requires the bit clear, and the third requires it set.
    ComponentDescription all{GraphicsExporterComponentType, 0, 0, 0, 0};
    ComponentDescription nonBase{GraphicsExporterComponentType, 0, 0, 0, graphicsExporterIsBaseExporter};
    ComponentDescription base{GraphicsExporterComponentType, 0, 0, graphicsExporterIsBaseExporter,
                              graphicsExporterIsBaseExporter};
    EXPECT_EQ(registryTypes(&all), (std::vector<std::string>{"base", "BMPf", "JPEG", "PNGf", "TIFF"}));
    EXPECT_EQ(registryTypes(&base), (std::vector<std::string>{"base"}));
    // The five of the full list less the base exporter.
    EXPECT_EQ(CountComponents(&nonBase), 4);
    QTStandInInstallSkippedExporters(true);
    // The five added exporters stand between the four usual ones and not at the end, which makes 9
    // in all.
    EXPECT_EQ(registryTypes(&nonBase), (std::vector<std::string>{"BMPf", "JPEG", "PNTG", "PICT", "PNGf", "qtif",
                                                                 ".SGI", "TPIC", "TIFF"}));
    // BMP and JPEG give one entry, PNG and TIFF two, so six in all. The list must be the same with
    // the extra exporters in or out, because the walk skips those by file type.
    const std::vector<std::string> want{"BMP BMPf",       "JPEG JPEG", "PNG PNGf", "PNG-16 Bit PNGf",
                                        "TIFF TIFF",      "TIFF-16 Bit TIFF"};
    EXPECT_EQ(exporterEntries(), want);
    QTStandInInstallSkippedExporters(false);
    EXPECT_EQ(exporterEntries(), want);
    ComponentDescription sc{StandardCompressionType, StandardCompressionSubTypeImage, 0, 0, 0};
    EXPECT_EQ(CountComponents(&sc), 1);
}

// Finds an exporter through the registry and opens it by its subtype, then checks that both ways
// agree and that it reports the expected name, types and extension.
TEST_F(QuickTimeTest, InfoTypesAndExtensions) {
    struct Case {
        OSType subtype;
        const char* name;
        const char* ext;
        // Whether the exporter has a settings dialog; BMP is the one here without.
        bool settings;
    } const cases[] = {{kQTFileTypeTIFF, "TIFF", "tif ", true},
                       {kQTFileTypePNG, "PNG", "png ", true},
                       {kQTFileTypeJPEG, "JPEG", "jpg ", true},
                       {kQTFileTypeBMP, "BMP", "bmp ", false}};
    for (const Case& c : cases) {
        ComponentDescription d{GraphicsExporterComponentType, c.subtype, 0, 0, 0};
        Component comp = FindNextComponent(nullptr, &d);
        ASSERT_NE(comp, nullptr) << c.name;
        Handle name = NewHandle(0);
        ComponentDescription cd;
        ASSERT_EQ(GetComponentInfo(comp, &cd, name, nullptr, nullptr), noErr);
        EXPECT_EQ(std::string(*name + 1, size_t(uint8_t((*name)[0]))), c.name);
        EXPECT_EQ(cd.componentType, OSType(GraphicsExporterComponentType));
        DisposeHandle(name);
        GraphicsExportComponent ci = nullptr;
        ASSERT_EQ(OpenADefaultComponent(GraphicsExporterComponentType, c.subtype, &ci), noErr) << c.name;
        // Opening by type and subtype must reach the component that the search found.
        EXPECT_EQ(QTStandInComponentOfInstance(ci), comp);
        OSType type = 0, creator = 0, ext = 0;
        EXPECT_EQ(GraphicsExportGetDefaultFileTypeAndCreator(ci, &type, &creator), noErr);
        EXPECT_EQ(type, c.subtype);
        EXPECT_EQ(code(creator), "ogle");
        EXPECT_EQ(GraphicsExportGetDefaultFileNameExtension(ci, &ext), noErr);
        // Compared with the trailing blank, as in "tif ", which code() would strip.
        EXPECT_EQ(carbon::testing::fourCC(ext), c.ext);
        // Support is asked for by selector: BMP answers 0 for the settings dialog but 1 for the
        // file type call below.
        EXPECT_EQ(CallComponentCanDo(ci, kGraphicsExportRequestSettingsSelect), c.settings ? 1 : 0) << c.name;
        EXPECT_EQ(CallComponentCanDo(ci, kGraphicsExportGetDefaultFileTypeAndCreatorSelect), 1);
        EXPECT_EQ(CloseComponent(ci), noErr);
    }
}

TEST_F(QuickTimeTest, TheExporterWithoutSettingsAnswersBadComponentSelector) {
    GraphicsExportComponent bmp = OpenDefaultComponent(GraphicsExporterComponentType, kQTFileTypeBMP);
    GraphicsExportComponent tiff = OpenDefaultComponent(GraphicsExporterComponentType, kQTFileTypeTIFF);
    ASSERT_NE(bmp, nullptr);
    QTAtomContainer atoms = nullptr;
    // Takes a well-formed container from TIFF, so that the refusal below is due to the exporter
    // and not to bad data.
    ASSERT_EQ(GraphicsExportGetSettingsAsAtomContainer(tiff, &atoms), noErr);
    long depth = 0;
    EXPECT_EQ(GraphicsExportSetSettingsFromAtomContainer(bmp, atoms), badComponentSelector);
    // The refused call must leave atoms as it was: it still holds the TIFF container, which is
    // disposed of below and counted at teardown.
    EXPECT_EQ(GraphicsExportGetSettingsAsAtomContainer(bmp, &atoms), badComponentSelector);
    EXPECT_EQ(GraphicsExportRequestSettings(bmp, nullptr, nullptr), badComponentSelector);
    EXPECT_EQ(GraphicsExportGetDepth(bmp, &depth), badComponentSelector);
    EXPECT_EQ(GraphicsExportSetDepth(bmp, 24), badComponentSelector);
    DisposeHandle(atoms);
    CloseComponent(bmp);
    CloseComponent(tiff);
}

TEST_F(QuickTimeTest, OpeningAndClosingErrors) {
    ComponentInstance ci = nullptr;
    // The picture exporter is not in the registry until the skipped ones are installed, so this
    // fails and ci stays null. After the switch the same call succeeds.
    EXPECT_EQ(OpenADefaultComponent(GraphicsExporterComponentType, kQTFileTypePicture, &ci), invalidComponentID);
    EXPECT_EQ(ci, nullptr);
    QTStandInInstallSkippedExporters(true);
    ASSERT_EQ(OpenADefaultComponent(GraphicsExporterComponentType, kQTFileTypePicture, &ci), noErr);
    EXPECT_EQ(CloseComponent(ci), noErr);
    // ci still holds the closed instance, and a second close must be noticed. The cast narrows the
    // constant to the 16-bit OSErr for the comparison; the call below is compared with the full
    // value.
    EXPECT_EQ(CloseComponent(ci), OSErr(badComponentInstance));
    EXPECT_EQ(CloseComponent(nullptr), OSErr(badComponentInstance));
    // A closed instance gives a plain 0 here, not an error code.
    EXPECT_EQ(CallComponentCanDo(ci, kGraphicsExportRequestSettingsSelect), 0);
    OSType t, c;
    EXPECT_EQ(GraphicsExportGetDefaultFileTypeAndCreator(ci, &t, &c), badComponentInstance);
    // The address of a local variable stands for a component that was never registered.
    EXPECT_EQ(GetComponentInfo(reinterpret_cast<Component>(&t), nullptr, nullptr, nullptr, nullptr),
              invalidComponentID);
}

// A responder that edits the dialog's values and confirms, recording what it saw.
struct Editor {
    // The dialog as it was offered, copied before edit changes it.
    QTStandInSettingsDialog seen{};
    std::string kind, text;
    // A plain function pointer, so the lambdas given to it cannot capture. Null confirms the
    // values as they are.
    void (*edit)(QTStandInSettingsDialog&) = nullptr;
    // What the dialog returns: 1 for OK, 0 for cancel.
    SInt32 answer = 1;
    // Static because the responder is a plain function pointer; the Editor itself comes in through
    // data. Changes are made directly in the dialog's record, which is what the component reads
    // after the answer.
    static SInt32 respond(const CarbonStandInModalRequest* r, void* data) {
        auto* e = static_cast<Editor*>(data);
        e->kind = r->kind;
        e->text = r->text;
        auto* d = static_cast<QTStandInSettingsDialog*>(r->object);
        e->seen = *d;
        if (e->edit)
            e->edit(*d);
        return e->answer;
    }
};

// Copies the contents, so that two containers can be compared byte by byte.
std::vector<char> bytesOf(Handle h) {
    return std::vector<char>(*h, *h + GetHandleSize(h));
}

// Sets values in the dialog, saves them as a container, loads that into a fresh exporter and
// compares. The same exporter then shows that cancelled, invalid and foreign settings leave it
// alone.
TEST_F(QuickTimeTest, ExporterSettingsFromTheDialogRoundTrip) {
    GraphicsExportComponent tiff = OpenDefaultComponent(GraphicsExporterComponentType, kQTFileTypeTIFF);
    Editor e;
    e.edit = [](QTStandInSettingsDialog& d) {
        d.depth = 40;
        d.compression = 0x6C7A7720;  // 'lzw '
    };
    CarbonStandInSetModalResponder(&Editor::respond, &e);
    ASSERT_EQ(GraphicsExportRequestSettings(tiff, nullptr, nullptr), noErr);
    EXPECT_EQ(e.kind, "exporter-settings");
    // The text describes the values before the edit, so it still shows the defaults and not depth
    // 40 with lzw.
    EXPECT_EQ(e.text, "TIFF: depth 24, compression none");
    EXPECT_EQ(e.seen.component, kQTFileTypeTIFF);
    QTAtomContainer saved = nullptr;
    ASSERT_EQ(GraphicsExportGetSettingsAsAtomContainer(tiff, &saved), noErr);
    CloseComponent(tiff);

    // A fresh exporter takes them back, and gives back the same bytes.
    tiff = OpenDefaultComponent(GraphicsExporterComponentType, kQTFileTypeTIFF);
    long depth = 0;
    ASSERT_EQ(GraphicsExportGetDepth(tiff, &depth), noErr);
    // The new instance starts from the defaults, so the 40 read below can come just from the saved
    // container.
    EXPECT_EQ(depth, 24);
    ASSERT_EQ(GraphicsExportSetSettingsFromAtomContainer(tiff, saved), noErr);
    ASSERT_EQ(GraphicsExportGetDepth(tiff, &depth), noErr);
    EXPECT_EQ(depth, 40);
    QTAtomContainer again = nullptr;
    ASSERT_EQ(GraphicsExportGetSettingsAsAtomContainer(tiff, &again), noErr);
    EXPECT_EQ(bytesOf(again), bytesOf(saved));
    // Confirms without editing; the dialog's text then shows the loaded values, compression
    // included.
    e.edit = nullptr;
    ASSERT_EQ(GraphicsExportRequestSettings(tiff, nullptr, nullptr), noErr);
    EXPECT_EQ(e.text, "TIFF: depth 40, compression lzw");

    // Cancel and an out-of-range edit keep the settings.
    e.answer = 0;
    // The edit is made and then cancelled, so 24 must not replace the 40.
    e.edit = [](QTStandInSettingsDialog& d) { d.depth = 24; };
    EXPECT_EQ(GraphicsExportRequestSettings(tiff, nullptr, nullptr), userCanceledErr);
    e.answer = 1;
    // Confirmed, but 7 is not a depth the exporter takes, so the whole edit is refused.
    e.edit = [](QTStandInSettingsDialog& d) { d.depth = 7; };
    EXPECT_EQ(GraphicsExportRequestSettings(tiff, nullptr, nullptr), paramErr);
    QTAtomContainer after = nullptr;
    ASSERT_EQ(GraphicsExportGetSettingsAsAtomContainer(tiff, &after), noErr);
    // Comparing the bytes covers the compression as well as the depth, after both refused edits.
    EXPECT_EQ(bytesOf(after), bytesOf(saved));

    // Settings of another exporter change nothing here.
    GraphicsExportComponent jpeg = OpenDefaultComponent(GraphicsExporterComponentType, kQTFileTypeJPEG);
    QTAtomContainer jpegAtoms = nullptr;
    ASSERT_EQ(GraphicsExportGetSettingsAsAtomContainer(jpeg, &jpegAtoms), noErr);
    // Accepted without an error, yet nothing is taken over: depth stays 40, where JPEG's own
    // default is 24.
    EXPECT_EQ(GraphicsExportSetSettingsFromAtomContainer(tiff, jpegAtoms), noErr);
    ASSERT_EQ(GraphicsExportGetDepth(tiff, &depth), noErr);
    EXPECT_EQ(depth, 40);
    for (Handle h : {saved, again, after, jpegAtoms})
        DisposeHandle(h);
    CloseComponent(jpeg);
    CloseComponent(tiff);
}

// Damages a good PNG container in one way at a time. The same exporter takes all the cases, so a
// setting changed by one of them would still show in the comparison at the end.
TEST_F(QuickTimeTest, MalformedContainersAreRefusedAndChangeNothing) {
    GraphicsExportComponent png = OpenDefaultComponent(GraphicsExporterComponentType, kQTFileTypePNG);
    QTAtomContainer good = nullptr;
    ASSERT_EQ(GraphicsExportGetSettingsAsAtomContainer(png, &good), noErr);
    const std::vector<char> g = bytesOf(good);
    // Takes the bytes by value, so each case starts from the undamaged container. Offset 0 is the
    // root's size, 4 its type and 8 the size of the first child. The depth value is at 28 and the
    // interlace value one 12-byte child later, at 40. Numbers are stored high byte first.
    auto with = [&](std::vector<char> b, size_t at, std::vector<unsigned char> patch) {
        std::memcpy(b.data() + at, patch.data(), patch.size());
        return b;
    };
    const std::vector<std::vector<char>> bad{
        {},                                          // empty
        std::vector<char>(g.begin(), g.end() - 1),   // shorter than its root says
        with(g, 4, {'r', 'o', 'o', 't'}),            // not the root atom
        with(g, 0, {0, 0, 0, 9}),                    // root size not a whole number of atoms
        with(g, 8, {0, 0, 0, 13}),                   // a child of the wrong size
        with(g, 0, {0x7F, 0xFF, 0xFF, 0xFF}),        // root past the handle
        with(g, 28, {0, 0, 0, 7}),                   // depth 7
        with(g, 40, {0, 0, 0, 2}),                   // interlace 2
    };
    for (size_t i = 0; i < bad.size(); ++i) {
        Handle h = nullptr;
        // Makes a handle of exactly the given length, which the empty, the shortened and the
        // oversized-root cases depend on.
        ASSERT_EQ(PtrToHand(bad[i].data(), &h, long(bad[i].size())), noErr);
        EXPECT_EQ(GraphicsExportSetSettingsFromAtomContainer(png, h), paramErr) << "case " << i;
        DisposeHandle(h);
    }
    EXPECT_EQ(GraphicsExportSetSettingsFromAtomContainer(png, nullptr), paramErr);
    QTAtomContainer after = nullptr;
    ASSERT_EQ(GraphicsExportGetSettingsAsAtomContainer(png, &after), noErr);
    // The last two cases are well formed with one bad value, so this also shows that values are
    // checked before they are applied.
    EXPECT_EQ(bytesOf(after), g);
    DisposeHandle(after);
    DisposeHandle(good);
    CloseComponent(png);
}

TEST_F(QuickTimeTest, CompressionDialogWithTestImage) {
    ComponentInstanceSC sc = nullptr;
    ASSERT_EQ(OpenADefaultComponent(StandardCompressionType, StandardCompressionSubTypeImage, &sc), noErr);
    // A zeroed picture is enough, as the test checks that an image is present and not what it
    // shows.
    Handle pict = NewHandleClear(sizeof(Picture));
    ASSERT_EQ(SCSetTestImagePictHandle(sc, reinterpret_cast<PicHandle>(pict), nullptr,
                                       scPreferScaling | scDontDetermineSettingsFromTestImage),
              noErr);
    Editor e;
    e.edit = [](QTStandInSettingsDialog& d) {
        d.quality = codecMaxQuality;
        d.compression = 0x706E6720;  // 'png '
    };
    CarbonStandInSetModalResponder(&Editor::respond, &e);
    ASSERT_EQ(SCRequestImageSettings(sc), noErr);
    EXPECT_EQ(e.kind, "compression-settings");
    EXPECT_TRUE(e.seen.hasTestImage);
    // The flags must reach the dialog together and unchanged.
    EXPECT_EQ(e.seen.testFlags, scPreferScaling | scDontDetermineSettingsFromTestImage);
    SCSpatialSettings sp{};
    ASSERT_EQ(SCGetInfo(sc, scSpatialSettingsType, &sp), noErr);
    EXPECT_EQ(code(sp.codecType), "png");
    EXPECT_EQ(sp.spatialQuality, UInt32(codecMaxQuality));
    // The edit did not touch depth, so it keeps its default of 24.
    EXPECT_EQ(sp.depth, 24);
    // An info type that the dialog does not answer is refused with an error.
    EXPECT_EQ(SCGetInfo(sc, fcc("tprl"), &sp), badComponentSelector);
    QTAtomContainer saved = nullptr;
    ASSERT_EQ(SCGetSettingsAsAtomContainer(sc, &saved), noErr);
    CloseComponent(sc);

    sc = OpenDefaultComponent(StandardCompressionType, StandardCompressionSubTypeImage);
    ASSERT_EQ(SCGetInfo(sc, scSpatialSettingsType, &sp), noErr);
    // The fresh dialog starts with jpeg at normal quality. The saved settings differ in both, so
    // the byte comparison below would fail if loading did nothing.
    EXPECT_EQ(code(sp.codecType), "jpeg");
    EXPECT_EQ(sp.spatialQuality, UInt32(codecNormalQuality));
    ASSERT_EQ(SCSetSettingsFromAtomContainer(sc, saved), noErr);
    QTAtomContainer again = nullptr;
    ASSERT_EQ(SCGetSettingsAsAtomContainer(sc, &again), noErr);
    EXPECT_EQ(bytesOf(again), bytesOf(saved));
    e.answer = 0;
    EXPECT_EQ(SCRequestImageSettings(sc), scUserCancelled);
    // The test image was given to the first instance; this one was never given any.
    EXPECT_FALSE(e.seen.hasTestImage);
    ASSERT_EQ(SCGetInfo(sc, scSpatialSettingsType, &sp), noErr);
    EXPECT_EQ(sp.spatialQuality, UInt32(codecMaxQuality));
    // An exporter's call on the dialog, and the dialog's on an exporter, are refused.
    GraphicsExportComponent jpeg = OpenDefaultComponent(GraphicsExporterComponentType, kQTFileTypeJPEG);
    // Both kinds of instance are open and valid here; what is refused is the mismatch between call
    // and component. again must keep its container, which is disposed of below.
    EXPECT_EQ(GraphicsExportGetSettingsAsAtomContainer(sc, &again), badComponentInstance);
    EXPECT_EQ(SCRequestImageSettings(jpeg), badComponentInstance);
    CloseComponent(jpeg);
    // pict is still the test's to dispose of, after the dialog that used it was closed.
    for (Handle h : {saved, again, pict})
        DisposeHandle(h);
    CloseComponent(sc);
}

// Requests the same dialog twice with one scripted answer: the first request is confirmed, the
// second is reported as a failure and cancelled.
TEST_F(QuickTimeTest, TheDriverAnswersOrFailsAnUnscriptedDialog) {
    GraphicsExportComponent jpeg = OpenDefaultComponent(GraphicsExporterComponentType, kQTFileTypeJPEG);
    {
        carbon::testing::Driver driver;
        driver.answerNext("exporter-settings", 1);
        EXPECT_EQ(GraphicsExportRequestSettings(jpeg, nullptr, nullptr), noErr);
        EXPECT_TRUE(driver.failures().empty());
        std::vector<std::string> failures;
        // Collects the reports in a vector, where the test can check them as expected results.
        driver.onFailure([&](const std::string& t) { failures.push_back(t); });
        EXPECT_EQ(GraphicsExportRequestSettings(jpeg, nullptr, nullptr), userCanceledErr);
        // Stops the test here if the count is wrong, since the next line reads the first element.
        ASSERT_EQ(failures.size(), 1u);
        // The report is the dialog's kind followed by its text, here with JPEG's defaults.
        EXPECT_EQ(failures[0], "unscripted exporter-settings: JPEG: depth 24, quality 512");
    }
    CloseComponent(jpeg);
}

} // namespace

// The function is defined in a C file, so without C linkage the linker would look for a C++ name
// and not find it.
extern "C" int quicktime_c_caller_counts_exporters(void);
TEST(QuickTimeHeaders, CompileAndWorkFromC) {
    // Four exporters times 10, plus 1 when an empty movie is refused and the movie pointer stays
    // null. The count of 4 needs the skipped exporters to be off, as the fixture's teardown leaves
    // them.
    EXPECT_EQ(quicktime_c_caller_counts_exporters(), 41);
}
