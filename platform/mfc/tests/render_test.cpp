// The dialog rendering, read back with libpng: the size follows the template and a progress bar's fill follows
// its position.

#include "platform/mfc/afxwin.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <filesystem>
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
    RegisterDialogTemplate({8, 100, 40, "Bars", "MS Shell Dlg", 8,
                            {{20, ControlKind::Progress, 0, 0, 100, 10, nullptr, false, true},
                             {21, ControlKind::Static, 0, 20, 100, 10, "Hello", false, true}}});
    CDialog d(8);
    auto* bar = static_cast<CProgressCtrl*>(d.GetDlgItem(20));
    bar->SetRange32(0, 100);
    bar->SetPos(25);
    const auto path = (std::filesystem::temp_directory_path() / "mfc_render_test.png").string();
    ASSERT_TRUE(RenderDialogPng(d, path.c_str()));
    Image img;
    ASSERT_TRUE(readPng(path, &img));
    std::remove(path.c_str());
    EXPECT_EQ(img.width, 150u);
    EXPECT_EQ(img.height, 85u);
    const int y = 20 + 8; // inside the bar, below the caption
    const uint8_t* filled = img.at(10, y);
    const uint8_t* empty = img.at(140, y);
    EXPECT_GT(filled[1], filled[0]); // green fill
    EXPECT_EQ(empty[0], 255);        // white rest
    EXPECT_EQ(empty[1], 255);
}

} // namespace
