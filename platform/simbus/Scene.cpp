/*
 * Supplies light values over the unit square, from computed patterns or from images. The factories
 * check or decode their input and return a shared immutable scene, or null when it is unusable.
 * File images become linear float RGB before an image scene takes them over, so sampling decodes
 * nothing, changes no scene state and can run on several threads at once. The chart colours sit in
 * one table that both the synthetic scene and chartPatches read, which keeps the reference values
 * equal to what is sampled.
 */
#include "platform/simbus/Scene.h"

#include <png.h>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

namespace simbus {
namespace {

float srgbToLinear(float c) {
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

// Chart patch colours, given in sRGB 0..255 (the usual published values of the 24-patch
// chart) and turned into linear radiance once.
constexpr uint8_t kChartSrgb[24][3] = {
    {115, 82, 68},   {194, 150, 130}, {98, 122, 157},  {87, 108, 67},   {133, 128, 177}, {103, 189, 170},
    {214, 126, 44},  {80, 91, 166},   {193, 90, 99},   {94, 60, 108},   {157, 188, 64},  {224, 163, 46},
    {56, 61, 150},   {70, 148, 73},   {175, 54, 60},   {231, 199, 31},  {187, 86, 149},  {8, 133, 161},
    {243, 243, 242}, {200, 200, 200}, {160, 160, 160}, {122, 122, 121}, {85, 85, 85},    {52, 52, 52}};

struct ChartTable {
    float v[24][3];
    ChartTable() {
        for (int i = 0; i < 24; ++i)
            for (int c = 0; c < 3; ++c)
                v[i][c] = srgbToLinear(kChartSrgb[i][c] / 255.0f);
    }
};
const ChartTable& chartTable() {
    // Built on first use. Initialisation of a local static is thread-safe in C++, which matters
    // because a sensor may sample from several threads at once.
    static const ChartTable t;
    return t;
}

class FlatScene final : public Scene {
public:
    FlatScene(float r, float g, float b) : rgb_{r, g, b} {}
    // Position is ignored and the colour is passed on unclamped, so values above 1 stay above 1.
    void sample(double, double, float rgb[3]) const override {
        rgb[0] = rgb_[0];
        rgb[1] = rgb_[1];
        rgb[2] = rgb_[2];
    }

private:
    float rgb_[3];
};

// Layout of the synthetic scene (unit square):
//   top half:    left half the 6 x 4 chart on a mid-grey surround; right half a colour zone plate
//   bottom half: band 0.50-0.62 a grey ramp, 0.62-0.74 a stepped grey ramp (16 steps),
//                0.74-0.87 edges at 0, 5, 30 and 45 degrees in four cells, 0.87-1 fine bars
//                whose period shrinks from 16 to 2 units of 1/1024
class SyntheticScene final : public Scene {
public:
    void sample(double u, double v, float rgb[3]) const override {
        float g = 0.18f;
        if (v < 0.5) {
            if (u < 0.5) {
                // Scales the quadrant to grid units; the whole part picks the patch and the
                // fraction the place inside it. (0.3, 0.2) gives cu 3.6 and cv 1.6, so column 3,
                // row 1, patch 9.
                const double cu = u / 0.5 * 6.0, cv = v / 0.5 * 4.0;
                const int col = std::min(5, int(cu)), row = std::min(3, int(cv));
                const double fu = cu - col, fv = cv - row;
                // An 8 % margin on each side of a cell stays surround, so neighbouring patches
                // never touch.
                if (fu > 0.08 && fu < 0.92 && fv > 0.08 && fv < 0.92) {
                    const float* p = chartTable().v[row * 6 + col];
                    rgb[0] = p[0];
                    rgb[1] = p[1];
                    rgb[2] = p[2];
                    return;
                }
                g = 0.05f;
            } else {
                // x and y run from -1 to 1 around the quadrant's centre. The cosine of the squared
                // radius makes rings that tighten outwards, at a different rate for each channel,
                // with values between 0.05 and 0.95.
                const double x = (u - 0.75) * 4.0, y = (v - 0.25) * 4.0;
                const double r2 = x * x + y * y;
                rgb[0] = float(0.5 + 0.45 * std::cos(90.0 * r2));
                rgb[1] = float(0.5 + 0.45 * std::cos(120.0 * r2 + 1.0));
                rgb[2] = float(0.5 + 0.45 * std::cos(150.0 * r2 + 2.0));
                return;
            }
        } else if (v < 0.62) {
            g = float(u);
        } else if (v < 0.74) {
            // Sixteen flat steps from 0 to 1: u = 0.5 falls in step 8 and gives 8/15, about 0.533.
            g = float(std::min(15, int(u * 16.0))) / 15.0f;
        } else if (v < 0.87) {
            const int cell = std::min(3, int(u * 4.0));
            const double angles[4] = {0.0, 5.0, 30.0, 45.0};
            const double a = angles[cell] * 3.14159265358979323846 / 180.0;
            const double cx = (cell + 0.5) / 4.0, cy = 0.805;
            // Signed distance from a line through the cell's centre, turned by the cell's angle.
            // At 0 degrees it is just u - cx, a vertical edge with dark on the left and bright on
            // the right.
            const double d = (u - cx) * std::cos(a) + (v - cy) * std::sin(a);
            g = d < 0 ? 0.08f : 0.85f;
        } else {
            const double period = (16.0 - 14.0 * u) / 1024.0;
            g = std::fmod(u, period) < period / 2 ? 0.9f : 0.05f;
        }
        rgb[0] = rgb[1] = rgb[2] = g;
    }
};

class ImageScene final : public Scene {
public:
    ImageScene(int w, int h, std::vector<float> rgb) : w_(w), h_(h), rgb_(std::move(rgb)) {}
    void sample(double u, double v, float rgb[3]) const override {
        // Pixel i has its centre at (i + 0.5) / w_, hence the half-pixel offset. With w_ = 4, u =
        // 0.5 gives x = 1.5, an even mix of columns 1 and 2. The clamp repeats the border pixel in
        // the outer half pixel.
        const double x = std::clamp(u * w_ - 0.5, 0.0, double(w_ - 1));
        const double y = std::clamp(v * h_ - 0.5, 0.0, double(h_ - 1));
        const int x0 = int(x), y0 = int(y);
        // On the last column or row the second neighbour is the pixel itself, which keeps at()
        // inside the vector.
        const int x1 = std::min(x0 + 1, w_ - 1), y1 = std::min(y0 + 1, h_ - 1);
        const float fx = float(x - x0), fy = float(y - y0);
        for (int c = 0; c < 3; ++c) {
            // Blends along x in the upper and lower row, then blends the two results along y.
            const float a = at(x0, y0, c), b = at(x1, y0, c), d = at(x0, y1, c), e = at(x1, y1, c);
            rgb[c] = (a + (b - a) * fx) * (1 - fy) + (d + (e - d) * fx) * fy;
        }
    }

private:
    float at(int x, int y, int c) const { return rgb_[(size_t(y) * size_t(w_) + size_t(x)) * 3 + size_t(c)]; }
    int w_, h_;
    std::vector<float> rgb_;
};

struct FileCloser {
    void operator()(FILE* f) const {
        if (f)
            std::fclose(f);
    }
};

} // namespace

const float (&chartPatches())[24][3] {
    return chartTable().v;
}

std::shared_ptr<const Scene> Scene::synthetic() {
    // One instance for the whole process. Sensor compares scene addresses to decide whether its
    // plane is still good, so a new object on each call would make it rebuild for each frame.
    static const auto scene = std::make_shared<const SyntheticScene>();
    return scene;
}

std::shared_ptr<const Scene> Scene::flat(float r, float g, float b) {
    return std::make_shared<const FlatScene>(r, g, b);
}

std::shared_ptr<const Scene> Scene::fromPixels(int width, int height, std::vector<float> rgb) {
    // at() indexes without a bounds check, so the value count must match the dimensions exactly
    // before a scene is made. A mismatch gives null, with no message.
    if (width <= 0 || height <= 0 || rgb.size() != size_t(width) * size_t(height) * 3)
        return nullptr;
    return std::make_shared<const ImageScene>(width, height, std::move(rgb));
}

std::shared_ptr<const Scene> Scene::fromPng(const std::string& path, std::string* error) {
    auto fail = [&](const char* what) -> std::shared_ptr<const Scene> {
        if (error)
            *error = path + ": " + what;
        return nullptr;
    };
    std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file)
        return fail("cannot open");
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_stdio(&image, file.get()))
        return fail("not a readable PNG");
    // libpng's simplified API converts every colour type and depth; 16-bit linear output
    // undoes the sRGB encoding for us.
    image.format = PNG_FORMAT_LINEAR_RGB;
    // Widened to 64 bits so that the product cannot overflow before the size test, which must pass
    // before the pixel buffers are allocated.
    const uint64_t w = image.width, h = image.height;
    if (w == 0 || h == 0 || w * h > kMaxScenePixels) {
        png_image_free(&image);
        return fail("unsupported size");
    }
    std::vector<uint16_t> px(w * h * 3);
    if (!png_image_finish_read(&image, nullptr, px.data(), 0, nullptr)) {
        png_image_free(&image);
        return fail("decoding failed");
    }
    std::vector<float> rgb(px.size());
    // Full scale 65535 maps to 1.0. The samples are already linear, so no curve is applied here.
    for (size_t i = 0; i < px.size(); ++i)
        rgb[i] = px[i] / 65535.0f;
    return std::make_shared<const ImageScene>(int(w), int(h), std::move(rgb));
}

} // namespace simbus

namespace simbus {

std::shared_ptr<const Scene> Scene::fromTiff(const std::string& path, std::string* error) {
    auto fail = [&](const char* what) -> std::shared_ptr<const Scene> {
        if (error)
            *error = path + ": " + what;
        return nullptr;
    };
    // These handlers are global to libtiff in the process: its messages stay silent from here on,
    // and failures show through return values instead.
    TIFFSetWarningHandler(nullptr);
    TIFFSetErrorHandler(nullptr);
    std::unique_ptr<TIFF, void (*)(TIFF*)> tif(TIFFOpen(path.c_str(), "r"), [](TIFF* t) {
        if (t)
            TIFFClose(t);
    });
    if (!tif)
        return fail("not a readable TIFF");
    // The zero defaults matter: a tag that cannot be read leaves its zero, and the size test then
    // refuses the file.
    uint32_t w = 0, h = 0;
    TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &h);
    if (w == 0 || h == 0 || uint64_t(w) * h > kMaxScenePixels)
        return fail("unsupported size");
    std::vector<uint32_t> rgba(size_t(w) * h);
    // Stop at the first bad strip or tile: a damaged file is refused, not turned into a picture of zeros.
    if (!TIFFReadRGBAImageOriented(tif.get(), w, h, rgba.data(), ORIENTATION_TOPLEFT, 1))
        return fail("decoding failed");
    // The RGBA reader delivers eight bits per channel, so 256 entries cover each possible sample
    // and spare a pow call per value. Alpha is not used.
    float lut[256];
    for (int i = 0; i < 256; ++i)
        lut[i] = srgbToLinear(float(i) / 255.0f);
    std::vector<float> rgb(rgba.size() * 3);
    for (size_t i = 0; i < rgba.size(); ++i) {
        rgb[3 * i] = lut[TIFFGetR(rgba[i])];
        rgb[3 * i + 1] = lut[TIFFGetG(rgba[i])];
        rgb[3 * i + 2] = lut[TIFFGetB(rgba[i])];
    }
    return std::make_shared<const ImageScene>(int(w), int(h), std::move(rgb));
}

std::shared_ptr<const Scene> Scene::fromFile(const std::string& path, std::string* error) {
    std::unique_ptr<FILE, FileCloser> f(std::fopen(path.c_str(), "rb"));
    unsigned char magic[4] = {};
    // A file shorter than four bytes ends here too, with the same message as one that cannot be
    // opened.
    if (!f || std::fread(magic, 1, 4, f.get()) != 4) {
        if (error)
            *error = path + ": cannot open";
        return nullptr;
    }
    // TIFF files begin with their byte order, II or MM. Anything else goes to the PNG reader,
    // which rejects what it does not know.
    if ((magic[0] == 'I' && magic[1] == 'I') || (magic[0] == 'M' && magic[1] == 'M'))
        return fromTiff(path, error);
    return fromPng(path, error);
}

} // namespace simbus
