// The dialog rendering, read back with libpng: the size follows the template and a progress bar's fill follows
// its position; static texts wrap as a reader of the words would wrap them, and stay inside their control.

#include "platform/mfc/afxwin.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace mfc;

struct Image {
    png_uint_32 width = 0, height = 0;
    std::vector<uint8_t> rgb;
    const uint8_t* at(int x, int y) const { return &rgb[(size_t(y) * width + x) * 3]; }
};

bool readPng(const std::string& path, Image* img) {
    png_image p{};
    p.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&p, path.c_str()))
        return false;
    p.format = PNG_FORMAT_RGB;
    img->width = p.width;
    img->height = p.height;
    img->rgb.resize(PNG_IMAGE_SIZE(p));
    return png_image_finish_read(&p, nullptr, img->rgb.data(), 0, nullptr) != 0;
}

TEST(Render, TheBarFillFollowsItsPosition) {
    RegisterDialogTemplate({8, 100, 50, "Bars", "MS Shell Dlg", 8,
                            {{20, ControlKind::Progress, 0, 0, 100, 10, nullptr, false, true},
                             {21, ControlKind::Static, 0, 20, 100, 10, "Hello", false, true},
                             {22, ControlKind::Progress, 0, 30, 100, 8, nullptr, false, true},
                             {23, ControlKind::Progress, 0, 40, 100, 8, nullptr, false, true}}});
    CDialog d(8);
    auto* bar = static_cast<CProgressCtrl*>(d.GetDlgItem(20));
    bar->SetRange32(0, 100);
    bar->SetPos(25);
    auto* offset = static_cast<CProgressCtrl*>(d.GetDlgItem(22));
    offset->SetRange32(100, 300);
    offset->SetPos(250); // three quarters of 150 pixels
    auto* none = static_cast<CProgressCtrl*>(d.GetDlgItem(23));
    none->SetRange32(5, 5); // an empty range fills nothing
    none->SetPos(5);
    const auto path = (std::filesystem::temp_directory_path() / "mfc_render_test.png").string();
    ASSERT_TRUE(RenderDialogPng(d, path.c_str()));
    Image img;
    ASSERT_TRUE(readPng(path, &img));
    std::remove(path.c_str());
    EXPECT_EQ(img.width, 150u);
    EXPECT_EQ(img.height, 101u);
    const int y = 20 + 8; // inside the bar, below the caption
    const uint8_t* filled = img.at(10, y);
    const uint8_t* empty = img.at(140, y);
    EXPECT_GT(filled[1], filled[0]); // green fill
    EXPECT_EQ(empty[0], 255);        // white rest
    EXPECT_EQ(empty[1], 255);
    const int y2 = 20 + int(30 * kDluY) + 4;
    EXPECT_GT(img.at(110, y2)[1], img.at(110, y2)[0]);
    EXPECT_EQ(img.at(115, y2)[0], 255);
    const int y3 = 20 + int(40 * kDluY) + 4;
    EXPECT_EQ(img.at(1, y3)[0], 255);
    EXPECT_EQ(img.at(1, y3)[1], 255);
}

// Greedy wrapping of words between single blanks: a word goes on the line when it still ends within the width,
// else it starts the next line.
std::vector<std::vector<std::pair<std::string, double>>> wrapped(const std::string& text, double width) {
    std::vector<std::vector<std::pair<std::string, double>>> lines;
    std::istringstream paragraphs(text);
    for (std::string paragraph; std::getline(paragraphs, paragraph);) {
        lines.emplace_back();
        std::istringstream words(paragraph);
        double x = 0;
        for (std::string word; words >> word;) {
            const double at = lines.back().empty() ? 0 : x + TextWidth(" ");
            if (!lines.back().empty() && at + TextWidth(word) > width) {
                lines.emplace_back();
                lines.back().emplace_back(word, 0);
                x = TextWidth(word);
                continue;
            }
            lines.back().emplace_back(word, at);
            x = at + TextWidth(word);
        }
    }
    return lines;
}

TEST(Render, TextsWrapAtBlanksWithinTheirWidth) {
    const std::string sentence = "The firmware of the camera is being updated. Do not unplug the camera or switch "
                                 "off the computer until the update has finished.";
    struct Case {
        std::string text;
        double width;
    };
    for (const Case& c : {Case{sentence, 60}, Case{sentence, 150}, Case{sentence, 320}, Case{sentence, 2000},
                          Case{"First line\nand the second, which is longer\n\nafter an empty one", 90}}) {
        SCOPED_TRACE(c.text + " in " + std::to_string(c.width));
        const auto lines = LayoutText(c.text, c.width);
        const auto expected = wrapped(c.text, c.width);
        ASSERT_EQ(lines.size(), expected.size());
        for (size_t l = 0; l < lines.size(); ++l) {
            ASSERT_EQ(lines[l].size(), expected[l].size()) << "line " << l;
            for (size_t k = 0; k < lines[l].size(); ++k) {
                EXPECT_EQ(lines[l][k].text, expected[l][k].first);
                EXPECT_NEAR(lines[l][k].x, expected[l][k].second, 1e-9);
            }
        }
    }
    EXPECT_GT(LayoutText(sentence, 150).size(), 2u); // the reference above is not one line everywhere
    EXPECT_EQ(LayoutText(sentence, 2000).size(), 1u);
}

TEST(Render, BlanksTabsAndLongWordsStayWithinTheWidth) {
    const double width = 80;
    const std::string word(40, 'W');
    const auto pieces = LayoutText("  lead" + std::string("\t") + "tab   apart " + word + " end", width);
    std::string joined;
    for (const TextLine& line : pieces)
        for (const TextPiece& p : line) {
            EXPECT_FALSE(p.text.empty());
            EXPECT_GE(p.x, 0);
            EXPECT_LE(p.x + TextWidth(p.text), width) << p.text;
            joined += p.text;
        }
    EXPECT_EQ(joined, "leadtabapart" + word + "end");
    // The long word starts a line and fills each line it breaks over; the next word follows its last piece.
    std::vector<size_t> broken;
    for (size_t l = 0; l < pieces.size(); ++l)
        if (pieces[l][0].text.find_first_not_of('W') == std::string::npos)
            broken.push_back(l);
    ASSERT_GE(broken.size(), 3u);
    for (size_t l : broken) {
        SCOPED_TRACE("line " + std::to_string(l));
        const TextPiece& piece = pieces[l][0];
        EXPECT_EQ(piece.x, 0);
        if (l != broken.back()) {
            EXPECT_EQ(pieces[l].size(), 1u);
            EXPECT_GT(TextWidth(piece.text + "W"), width) << "room left for one more letter";
        } else if (pieces[l].size() == 2) {
            EXPECT_EQ(pieces[l][1].text, "end");
            EXPECT_DOUBLE_EQ(pieces[l][1].x, TextWidth(piece.text) + TextWidth(" "));
        } else {
            EXPECT_GT(TextWidth(piece.text) + TextWidth(" end"), width);
            ASSERT_EQ(l + 2, pieces.size());
            EXPECT_EQ(pieces[l + 1][0].text, "end");
        }
    }
    // A tab moves to the next stop of eight average characters; a word that does not fit after a tab wraps.
    ASSERT_GE(pieces[0].size(), 2u);
    EXPECT_EQ(pieces[0][1].text, "tab");
    EXPECT_DOUBLE_EQ(pieces[0][1].x, 48);
    ASSERT_GT(TextWidth("further"), 80 - 48);
    ASSERT_LE(TextWidth("further"), 80);
    const auto tabbed = LayoutText("\tfurther", 80);
    ASSERT_EQ(tabbed.size(), 2u);
    EXPECT_TRUE(tabbed[0].empty());
    EXPECT_EQ(tabbed[1][0].x, 0);
    // A control narrower than a letter still shows every letter, one a line.
    const auto narrow = LayoutText("abc", 1);
    ASSERT_EQ(narrow.size(), 3u);
    EXPECT_EQ(narrow[2][0].text, "c");
}

// The ink of each laid-out line ends where its last piece ends, and a button's title sits in its middle.
TEST(Render, TheTextIsDrawnWhereItIsLaidOut) {
    const char* text = "Several words that cannot stand on one line of this narrow control";
    RegisterDialogTemplate({9, 120, 80, "Text", "MS Shell Dlg", 8,
                            {{30, ControlKind::Static, 10, 10, 60, 40, text, false, true},
                             {31, ControlKind::PushButton, 10, 56, 50, 14, "OK", false, true}}});
    CDialog d(9);
    const RenderedImage img = RenderDialogImage(d, false);
    const auto dark = [&](int x, int y) { return (img.at(x, y) & 0xFF) < 0x80; };
    const int left = int(10 * kDluX), top = int(10 * kDluY);
    const auto lines = LayoutText(text, 60 * kDluX);
    ASSERT_GE(lines.size(), 3u);
    for (size_t l = 0; l < lines.size(); ++l) {
        SCOPED_TRACE("line " + std::to_string(l));
        const double end = left + lines[l].back().x + TextWidth(lines[l].back().text);
        int first = img.width, last = -1;
        for (int y = top + int(l * kTextLineHeight); y < top + int((l + 1) * kTextLineHeight); ++y)
            for (int x = 0; x < img.width; ++x)
                if (dark(x, y)) {
                    first = std::min(first, x);
                    last = std::max(last, x);
                }
        EXPECT_NEAR(first, left, 2);
        EXPECT_NEAR(last, end, 3);
    }
    const int bx = left, by = int(56 * kDluY), bw = int(50 * kDluX), bh = int(14 * kDluY);
    double sx = 0, sy = 0, n = 0;
    for (int y = by + 3; y < by + bh - 3; ++y)
        for (int x = bx + 3; x < bx + bw - 3; ++x)
            if (dark(x, y)) {
                sx += x;
                sy += y;
                ++n;
            }
    ASSERT_GT(n, 0);
    EXPECT_NEAR(sx / n, bx + bw / 2.0, 3);
    EXPECT_NEAR(sy / n, by + bh / 2.0, 3);
}

} // namespace
