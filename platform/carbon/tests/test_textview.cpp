#include "ToolboxFixture.h"
#include "platform/carbon/MacTextEditor.h"
#include "platform/quartz/QuartzStandIn.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

std::string utf8(CFStringRef s) {
    std::vector<char> buf(size_t(CFStringGetMaximumSizeForEncoding(CFStringGetLength(s), kCFStringEncodingUTF8)) + 1);
    CFStringGetCString(s, buf.data(), CFIndex(buf.size()), kCFStringEncodingUTF8);
    return buf.data();
}

// noErr and the text, or the status.
std::pair<OSStatus, std::string> read(const std::string& rtf) {
    CFStringRef s = nullptr;
    const OSStatus st = CarbonStandInReadRTF(rtf.data(), rtf.size(), &s);
    std::string text;
    if (s) {
        text = utf8(s);
        CFRelease(s);
    }
    return {st, text};
}

TEST(RtfReader, ReadsTheTextOfEachConstruct) {
    struct Case {
        const char* what;
        const char* rtf;
        const char* text;
    };
    const Case cases[] = {
        {"plain", "{\\rtf1 Hello}", "Hello"},
        {"escaped symbols", "{\\rtf1 a\\{b\\}c\\\\d}", "a{b}c\\d"},
        {"groups", "{\\rtf1 one {two {three}} four}", "one two three four"},
        {"par, line, tab", "{\\rtf1 a\\par b\\line c\\tab d}", "a\rb\rc\td"},
        {"escaped line end", "{\\rtf1 a\\\nb}", "a\rb"},
        {"raw line ends dropped", "{\\rtf1 a\r\nb}", "ab"},
        {"hex in 1252", "{\\rtf1\\ansi Caf\\'e9 \\'80 \\'93q\\'94}", "Caf\u00e9 \u20ac \u201cq\u201d"},
        {"hex in Mac Roman", "{\\rtf1\\mac Caf\\'8e \\'d2q\\'d3}", "Caf\u00e9 \u201cq\u201d"},
        {"unicode with its fallback", "{\\rtf1 \\u8364?x}", "\u20acx"},
        {"negative unicode", "{\\rtf1 \\u-3971?}", "\uf07d"},
        {"uc0 has no fallback", "{\\rtf1\\uc0\\u233 t}", "\u00e9t"},
        {"uc2 skips two, a hex escape counts as one", "{\\rtf1\\uc2\\u937\\'4fx!}", "\u03a9!"},
        {"fallback ends with its group", "{\\rtf1{\\uc3\\u937 a}b}", "\u03a9b"},
        {"control word ends at a space it eats", "{\\rtf1\\b bold\\b0  plain}", "bold plain"},
        {"symbols", "{\\rtf1 a\\~b\\-c\\_d}", "a\u00a0bc\u2011d"},
        {"named punctuation", "{\\rtf1\\lquote\\rquote\\ldblquote\\rdblquote\\emdash\\endash\\bullet}",
         "\u2018\u2019\u201c\u201d\u2014\u2013\u2022"},
        {"font, colour and style tables",
         "{\\rtf1{\\fonttbl{\\f0 Times;}}{\\colortbl;\\red1;}{\\stylesheet{\\s1 H;}}x}", "x"},
        {"document info", "{\\rtf1{\\info{\\title T}{\\author A}}x}", "x"},
        {"pictures, headers, footers", "{\\rtf1{\\pict\\pngblip 8950}{\\header h}{\\footer f}x}", "x"},
        {"ignorable destinations", "{\\rtf1{\\*\\unknown {deep} text}x}", "x"},
        {"\\* not first is no destination", "{\\rtf1{a\\*b}}", "ab"},
        {"field result shows, instruction not", "{\\rtf1{\\field{\\*\\fldinst HYPERLINK x}{\\fldrslt link}}}", "link"},
        {"binary data skipped", "{\\rtf1 a\\bin3 {}\\b}", "ab"},
        {"text after the document ignored", "{\\rtf1 a}trailing {", "a"},
    };
    for (const Case& c : cases) {
        const auto [st, text] = read(c.rtf);
        EXPECT_EQ(st, noErr) << c.what;
        EXPECT_EQ(text, c.text) << c.what;
    }
}

TEST(RtfReader, RefusesBrokenBytesWithACode) {
    struct Case {
        const char* what;
        std::string rtf;
        OSStatus status;
    };
    const Case cases[] = {
        {"not RTF", "Hello", paramErr},
        {"empty", "", paramErr},
        {"group left open", "{\\rtf1 {a}", kCarbonStandInRTFMalformedErr},
        {"backslash at the end", "{\\rtf1 a\\", kCarbonStandInRTFMalformedErr},
        {"short hex", "{\\rtf1 \\'e", kCarbonStandInRTFMalformedErr},
        {"bad hex", "{\\rtf1 \\'zz}", kCarbonStandInRTFMalformedErr},
        {"bin past the end", "{\\rtf1 \\bin99 ab}", kCarbonStandInRTFMalformedErr},
        {"bin without a count", "{\\rtf1 \\bin ab}", kCarbonStandInRTFMalformedErr},
        {"unicode out of range", "{\\rtf1 \\u70000?}", kCarbonStandInRTFMalformedErr},
        {"parameter too long", "{\\rtf1 \\fs123456789012 a}", kCarbonStandInRTFMalformedErr},
        {"control word too long", "{\\rtf1 \\" + std::string(40, 'a') + " x}", kCarbonStandInRTFMalformedErr},
        {"nested too deep", "{\\rtf1 " + std::string(300, '{') + std::string(301, '}'), kCarbonStandInRTFMalformedErr},
    };
    for (const Case& c : cases) {
        CFStringRef s = reinterpret_cast<CFStringRef>(1);
        EXPECT_EQ(CarbonStandInReadRTF(c.rtf.data(), c.rtf.size(), &s), c.status) << c.what;
        EXPECT_EQ(s, nullptr) << c.what;
    }
    // Deep but within the limit is fine.
    const std::string deep = "{\\rtf1 " + std::string(250, '{') + "x" + std::string(251, '}');
    EXPECT_EQ(read(deep), std::make_pair(OSStatus(noErr), std::string("x")));
}

std::string fixtures() {
    // Appended, not concatenated: GCC 12 reports a false over-read for the temporary of the other form.
    std::string dir(ORV_SOURCE_DIR);
    dir.append("/platform/carbon/tests/fixtures/rtf");
    return dir;
}

// Latin-1 bytes with every blank and control character removed: our characters beyond Latin-1 read
// as '?' (what unrtf writes for them: the fallback of \u, which is '?' in the fixtures).
std::string comparable(const std::u16string& s) {
    std::string out;
    for (char16_t c : s) {
        if (c <= 0x20 || c == 0xA0 || c == 0x7F)
            continue;
        out.push_back(c > 0xFF ? '?' : char(c));
    }
    return out;
}

std::string comparable(const std::string& latin1) {
    std::string out;
    for (char c : latin1)
        if (uint8_t(c) > 0x20 && uint8_t(c) != 0x7F && uint8_t(c) != 0xA0)
            out.push_back(c);
    return out;
}

// unrtf's text output after its header (the "###" lines, the document info and the dashed line).
bool unrtfText(const std::string& path, std::string* out) {
    const std::string command = "unrtf --text '" + path + "' 2>/dev/null";
    FILE* p = popen(command.c_str(), "r");
    if (!p)
        return false;
    std::string all;
    char buf[4096];
    size_t n = 0;
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0)
        all.append(buf, n);
    const int status = pclose(p);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return false;
    const std::string rule = "-----------------\n";
    const size_t at = all.find(rule);
    *out = at == std::string::npos ? all : all.substr(at + rule.size());
    return true;
}

TEST(RtfReader, HelpFilesReadAsUnrtfReadsThem) {
    if (std::system("command -v unrtf >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "unrtf is not installed (scripts/setup.sh adds it)";
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(fixtures())) {
        if (entry.path().extension() != ".rtf")
            continue;
        ++count;
        SCOPED_TRACE(entry.path().filename().string());
        std::string expected;
        ASSERT_TRUE(unrtfText(entry.path().string(), &expected));
        FILE* f = std::fopen(entry.path().c_str(), "rb");
        ASSERT_NE(f, nullptr);
        std::string bytes;
        char buf[4096];
        size_t n = 0;
        while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0)
            bytes.append(buf, n);
        std::fclose(f);
        CFStringRef s = nullptr;
        ASSERT_EQ(CarbonStandInReadRTF(bytes.data(), bytes.size(), &s), noErr);
        std::u16string text(size_t(CFStringGetLength(s)), u'\0');
        CFStringGetCharacters(s, CFRangeMake(0, CFIndex(text.size())), reinterpret_cast<UniChar*>(text.data()));
        CFRelease(s);
        EXPECT_GT(comparable(expected).size(), 40u);
        EXPECT_EQ(comparable(text), comparable(expected));
    }
    EXPECT_GE(count, 3);
}

class TextView : public Toolbox {
protected:
    // A shown window as wide as the view, holding a text view that shows that many lines.
    TXNObject shown(double width, int lines, WindowRef* w, HIViewRef* view) {
        Rect wb = qdRect(0, 0, int(width), 4 + lines * kCarbonStandInTextViewLineHeight + 10);
        EXPECT_EQ(CreateNewWindow(kDocumentWindowClass, 0, &wb, w), noErr);
        HIRect frame = CGRectMake(0, 0, width, 4 + lines * kCarbonStandInTextViewLineHeight);
        EXPECT_EQ(HITextViewCreate(&frame, 0, 0, view), noErr);
        EXPECT_EQ(HIViewAddSubview(HIViewGetRoot(*w), *view), noErr);
        ShowWindow(*w);
        return HITextViewGetTXNObject(*view);
    }
};

TEST_F(TextView, LoadsAHelpFileAndShowsTheSelectionAtEitherEnd) {
    HIRect frame = CGRectMake(0, 0, 300, 4 + 3 * kCarbonStandInTextViewLineHeight); // three lines show
    HIViewRef view = nullptr;
    ASSERT_EQ(HITextViewCreate(&frame, 0, 0, &view), noErr);
    TXNObject text = HITextViewGetTXNObject(view);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(HITextViewGetTXNObject(nullptr), nullptr);
    const std::string path = fixtures() + "/black_shading.rtf";
    CFURLRef url = CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8*>(path.c_str()),
                                                           CFIndex(path.size()), false);
    ASSERT_EQ(TXNSetDataFromCFURLRef(text, url, kTXNEndOffset, kTXNEndOffset), noErr);
    CFRelease(url);
    Handle h = nullptr;
    ASSERT_EQ(TXNGetData(text, kTXNStartOffset, kTXNEndOffset, &h), noErr);
    const std::u16string all(reinterpret_cast<const char16_t*>(*h), size_t(GetHandleSize(h)) / 2);
    DisposeHandle(h);
    EXPECT_EQ(all.substr(0, 14), u"Black shading\r");
    WindowRef w = nullptr;
    Rect wb = qdRect(0, 0, 320, 80);
    ASSERT_EQ(CreateNewWindow(kDocumentWindowClass, 0, &wb, &w), noErr);
    ASSERT_EQ(HIViewAddSubview(HIViewGetRoot(w), view), noErr);
    const ControlID textID{carbon::testing::kDefaultSignature, 30};
    SetControlID(view, &textID);
    EXPECT_EQ(driver_.text(w, 30).substr(0, 14), "Black shading\r");
    HIViewRemoveFromSuperview(view);
    DisposeWindow(w);
    EXPECT_EQ(TXNDataSize(text), all.size() * 2);

    TXNSetSelection(text, kTXNEndOffset, kTXNEndOffset);
    TXNShowSelection(text, false);
    TXNOffset a = 0, b = 0;
    TXNGetSelection(text, &a, &b);
    EXPECT_EQ(a, all.size());
    EXPECT_EQ(b, all.size());
    // The paragraphs wrap at the view's width, so there are more lines than breaks.
    const UInt32 paragraphs = UInt32(std::count(all.begin(), all.end(), u'\r')) + 1;
    const UInt32 lines = CarbonStandInTextViewLineCount(view);
    EXPECT_GT(lines, paragraphs);
    EXPECT_EQ(CarbonStandInTextViewTopLine(view), lines - 3);
    TXNSetSelection(text, 0, 0);
    TXNShowSelection(text, false);
    EXPECT_EQ(CarbonStandInTextViewTopLine(view), 0u);

    // A missing or broken file leaves the text as it was.
    const std::string broken = std::filesystem::temp_directory_path().string() + "/broken.rtf";
    FILE* f = std::fopen(broken.c_str(), "wb");
    std::fputs("{\\rtf1 open", f);
    std::fclose(f);
    for (const std::string& p : {broken, broken + ".missing"}) {
        CFURLRef u = CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8*>(p.c_str()),
                                                             CFIndex(p.size()), false);
        EXPECT_NE(TXNSetDataFromCFURLRef(text, u, kTXNStartOffset, kTXNEndOffset), noErr);
        CFRelease(u);
    }
    std::remove(broken.c_str());
    EXPECT_EQ(TXNDataSize(text), all.size() * 2);

    // Plain text replaces a range; the selection follows the insertion.
    const char* plain = "Hi";
    ASSERT_EQ(TXNSetData(text, kTXNTextData, plain, 2, 0, 5), noErr);
    TXNGetSelection(text, &a, &b);
    EXPECT_EQ(a, 2u);
    TXNSelectAll(text);
    ASSERT_EQ(TXNClear(text), noErr);
    EXPECT_EQ(TXNDataSize(text), 0u);
    EXPECT_EQ(TXNSetData(text, kTXNUnicodeTextData, plain, 1, 0, 0), paramErr);
    DisposeControl(view);
    EXPECT_EQ(TXNDataSize(text), 0u) << "a disposed view's object is no longer one";
}

TEST_F(TextView, DrawsItsLinesFromTheTopLine) {
    QuartzStandInUseFixedTextMetrics(true);
    WindowRef w = nullptr;
    Rect wb = qdRect(0, 0, 200, 40);
    ASSERT_EQ(CreateNewWindow(kDocumentWindowClass, 0, &wb, &w), noErr);
    HIRect frame = CGRectMake(0, 0, 200, 4 + 2 * kCarbonStandInTextViewLineHeight);
    HIViewRef view = nullptr;
    ASSERT_EQ(HITextViewCreate(&frame, 0, 0, &view), noErr);
    ASSERT_EQ(HIViewAddSubview(HIViewGetRoot(w), view), noErr);
    TXNObject text = HITextViewGetTXNObject(view);
    const char* lines = "A\rBBBBBB\rC\rDD";
    ASSERT_EQ(TXNSetData(text, kTXNTextData, lines, std::strlen(lines), 0, 0), noErr);
    ShowWindow(w);
    // The fifth character's place on the second shown line: ink only while "BBBBBB" is there.
    auto inkOnSecondLine = [&] {
        const carbon::testing::Pixels px = driver_.renderPixels(w);
        return px.at(4 + 4.5 * 0.6 * 11, 2 + kCarbonStandInTextViewLineHeight + 5) == 0xFF000000u;
    };
    EXPECT_TRUE(inkOnSecondLine());
    TXNSetSelection(text, kTXNEndOffset, kTXNEndOffset);
    TXNShowSelection(text, false);
    EXPECT_EQ(CarbonStandInTextViewTopLine(view), 2u);
    EXPECT_FALSE(inkOnSecondLine());
    DisposeWindow(w);
    QuartzStandInUseFixedTextMetrics(false);
}

// A file of the given bytes loaded into the text object.
OSStatus loadFile(TXNObject text, const std::string& bytes) {
    const std::string path =
        std::filesystem::temp_directory_path().string() + "/textview-" + std::to_string(::getpid()) + ".rtf";
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    CFURLRef url = CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8*>(path.c_str()),
                                                           CFIndex(path.size()), false);
    const OSStatus s = TXNSetDataFromCFURLRef(text, url, kTXNStartOffset, kTXNEndOffset);
    CFRelease(url);
    std::remove(path.c_str());
    return s;
}

TEST_F(TextView, WrapsWordsAtItsWidthAndScrollsByWheelPageAndThumb) {
    QuartzStandInUseFixedTextMetrics(true);
    // 200 wide: 177 for the text, four words of five letters and their spaces (6.6 points a character).
    WindowRef w = nullptr;
    HIViewRef view = nullptr;
    TXNObject text = shown(200, 3, &w, &view);
    std::string words;
    for (char c = 'a'; c < 'a' + 20; ++c)
        words += std::string(5, c) + " ";
    ASSERT_EQ(TXNSetData(text, kTXNTextData, words.data(), words.size(), 0, 0), noErr);
    EXPECT_EQ(CarbonStandInTextViewLineCount(view), 5u);
    // The third word's place on the first line has ink, the fifth word went to the second line.
    const carbon::testing::Pixels px = driver_.renderPixels(w);
    EXPECT_EQ(px.at(4 + 13.5 * 6.6, 2 + 7), 0xFF000000u);
    EXPECT_NE(px.at(4 + 26.5 * 6.6, 2 + 7), 0xFF000000u) << "nothing past the fourth word";
    EXPECT_EQ(px.at(4 + 2.5 * 6.6, 2 + kCarbonStandInTextViewLineHeight + 7), 0xFF000000u);
    EXPECT_NE(px.at(200 - 7, 10), px.at(200 - 7, 40)) << "the scroll bar's thumb at the top of its track";

    // The wheel: three lines a notch, no further than the last page.
    CarbonStandInMouseWheel(w, CGPointMake(50, 20), -1);
    EXPECT_EQ(CarbonStandInTextViewTopLine(view), 2u);
    CarbonStandInMouseWheel(w, CGPointMake(50, 20), 1);
    EXPECT_EQ(CarbonStandInTextViewTopLine(view), 0u);
    // A click below the thumb: a page less a line (two of the three shown); above it: back.
    driver_.mouseDown(w, CGPointMake(200 - 7, 40), {CGPointMake(200 - 7, 40)});
    EXPECT_EQ(CarbonStandInTextViewTopLine(view), 2u);
    driver_.mouseDown(w, CGPointMake(200 - 7, 3), {CGPointMake(200 - 7, 3)});
    EXPECT_EQ(CarbonStandInTextViewTopLine(view), 0u);
    // The thumb dragged to the bottom shows the last page.
    driver_.mouseDown(w, CGPointMake(200 - 7, 8), {CGPointMake(200 - 7, 30), CGPointMake(200 - 7, 300)});
    EXPECT_EQ(CarbonStandInTextViewTopLine(view), 2u);
    // A click in the text puts the insertion point there; a drag selects.
    driver_.mouseDown(w, CGPointMake(4 + 6.6 * 2, 5), {CGPointMake(4 + 6.6 * 2, 5)});
    TXNOffset a = 0, b = 0;
    TXNGetSelection(text, &a, &b);
    EXPECT_EQ(a, 48u + 2) << "two characters into the third line's first word (lines of 24)";
    EXPECT_EQ(b, a);
    driver_.mouseDown(w, CGPointMake(4, 5), {CGPointMake(4 + 6.6 * 5, 5 + 14)});
    TXNGetSelection(text, &a, &b);
    EXPECT_EQ(a, 48u);
    EXPECT_EQ(b, 72u + 5);
    DisposeWindow(w);
    QuartzStandInUseFixedTextMetrics(false);
}

TEST_F(TextView, WrapsAtSpacesAndBreaksAWordWiderThanTheLine) {
    QuartzStandInUseFixedTextMetrics(true);
    // One line shows; the text box is 66.5 wide: ten characters of 6.6 fit, eleven do not.
    HIRect frame =
        CGRectMake(0, 0, 66.5 + 8 + double(kCarbonStandInTextViewScrollBarWidth), 4 + kCarbonStandInTextViewLineHeight);
    HIViewRef view = nullptr;
    ASSERT_EQ(HITextViewCreate(&frame, 0, 0, &view), noErr);
    TXNObject text = HITextViewGetTXNObject(view);
    // The wrapped line that holds the offset: the top line once the selection there is shown.
    auto lineOf = [&](TXNOffset at) {
        TXNSetSelection(text, at, at);
        TXNShowSelection(text, false);
        return CarbonStandInTextViewTopLine(view);
    };
    struct Case {
        const char* text;
        UInt32 lines;
        std::vector<std::pair<TXNOffset, UInt32>> at; // offset, its line
    } cases[] = {
        {"aaaaaaaaaa", 1, {{9, 0}}},
        // A word wider than the line: ten characters a line.
        {"aaaaaaaaaaaaaaaaaaaaaaaaa", 3, {{9, 0}, {10, 1}, {19, 1}, {20, 2}}},
        // The second line starts empty again: "bbbb ccccc" fills it to 66.
        {"aaaaaaaaaa bbbb ccccc dd", 3, {{11, 1}, {16, 1}, {22, 2}}},
        // A space and a word that would pass the width go to the next line, spaces and all counted.
        {"aaaa bbbbb c", 2, {{5, 0}, {11, 1}}},
        // Breaks end lines; CR LF is one break; an empty paragraph is a line.
        {"ab\r\ncd\r\rx", 4, {{1, 0}, {4, 1}, {7, 2}, {8, 3}}},
        // A wide word after a short one starts its own line.
        {"a bbbbbbbbbbbb", 3, {{0, 0}, {2, 1}, {12, 2}}},
        // Spaces at the end of the text add no line.
        {"aaaa          ", 1, {{13, 0}}},
        // After the piece of a wide word the line starts empty: "aa bbbbbbb" fills it to 66.
        {"aaaaaaaaaaaa bbbbbbb", 2, {{10, 1}, {13, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_EQ(TXNSetData(text, kTXNTextData, c.text, std::strlen(c.text), 0, kTXNEndOffset), noErr);
        EXPECT_EQ(CarbonStandInTextViewLineCount(view), c.lines);
        for (const auto& [offset, line] : c.at)
            EXPECT_EQ(lineOf(offset), line) << "offset " << offset;
    }
    // Narrower than two characters: one a line.
    HIRect narrow =
        CGRectMake(0, 0, 10 + 8 + kCarbonStandInTextViewScrollBarWidth, 4 + kCarbonStandInTextViewLineHeight);
    HIViewSetFrame(view, &narrow);
    ASSERT_EQ(TXNSetData(text, kTXNTextData, "abc", 3, 0, kTXNEndOffset), noErr);
    EXPECT_EQ(CarbonStandInTextViewLineCount(view), 3u);
    EXPECT_EQ(lineOf(1), 1u);
    DisposeControl(view);
    QuartzStandInUseFixedTextMetrics(false);
}

TEST_F(TextView, AClickTakesTheNearestCharacterBoundary) {
    QuartzStandInUseFixedTextMetrics(true);
    WindowRef w = nullptr;
    HIViewRef view = nullptr;
    TXNObject text = shown(200, 2, &w, &view);
    ASSERT_EQ(TXNSetData(text, kTXNTextData, "abcdef", 6, 0, 0), noErr);
    // The boundary after c is at 19.8, the middle of c at 16.5: left of it the click is before c.
    for (const auto& [x, want] :
         std::vector<std::pair<double, TXNOffset>>{{16.0, 2}, {17.0, 3}, {0.5, 0}, {3.0, 0}, {3.6, 1}, {60, 6}}) {
        driver_.mouseDown(w, CGPointMake(4 + x, 5), {CGPointMake(4 + x, 5)});
        TXNOffset a = 99, b = 99;
        TXNGetSelection(text, &a, &b);
        EXPECT_EQ(a, want) << "at " << x;
        EXPECT_EQ(b, want) << "at " << x;
    }
    // Past the end of a line that ends a paragraph: before its break.
    ASSERT_EQ(TXNSetData(text, kTXNTextData, "ab\rcd", 5, 0, kTXNEndOffset), noErr);
    driver_.mouseDown(w, CGPointMake(4 + 100, 5), {CGPointMake(4 + 100, 5)});
    TXNOffset a = 99, b = 99;
    TXNGetSelection(text, &a, &b);
    EXPECT_EQ(a, 2u);
    DisposeWindow(w);
    QuartzStandInUseFixedTextMetrics(false);
}

TEST_F(TextView, DrawsTheBoldAndItalicRunsOfAnRtfFile) {
    WindowRef w = nullptr;
    HIViewRef view = nullptr;
    TXNObject text = shown(300, 3, &w, &view);
    // The ink of the first line (the pixels darker than mid grey).
    auto ink = [&] {
        const carbon::testing::Pixels px = driver_.renderPixels(w);
        std::vector<bool> dark;
        for (double y = 2; y < 2 + kCarbonStandInTextViewLineHeight; ++y)
            for (double x = 4; x < 200; ++x)
                dark.push_back((px.at(x, y) & 0xFF) < 0x80);
        return dark;
    };
    auto count = [](const std::vector<bool>& v) { return std::count(v.begin(), v.end(), true); };
    ASSERT_EQ(loadFile(text, "{\\rtf1\\ansi Shading Shading}"), noErr);
    const std::vector<bool> plain = ink();
    ASSERT_EQ(loadFile(text, "{\\rtf1\\ansi {\\b Shading Shading}}"), noErr);
    const std::vector<bool> bold = ink();
    ASSERT_EQ(loadFile(text, "{\\rtf1\\ansi \\i Shading Shading\\i0}"), noErr);
    const std::vector<bool> italic = ink();
    ASSERT_EQ(loadFile(text, "{\\rtf1\\ansi \\b\\i Shading\\plain  Shading}"), noErr);
    const std::vector<bool> mixed = ink();
    EXPECT_GT(count(plain), 40);
    EXPECT_GT(count(bold), count(plain) * 11 / 10) << "bold strokes are heavier";
    EXPECT_NE(italic, plain) << "italic glyphs lean";
    EXPECT_GT(count(italic), 40);
    EXPECT_NE(mixed, plain);
    EXPECT_NE(mixed, bold);
    // The text itself carries no formatting.
    Handle h = nullptr;
    ASSERT_EQ(TXNGetData(text, kTXNStartOffset, kTXNEndOffset, &h), noErr);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(*h), size_t(GetHandleSize(h)) / 2), u"Shading Shading");
    DisposeHandle(h);
    DisposeWindow(w);
}

} // namespace
