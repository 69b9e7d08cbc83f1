#pragma once

// The objects behind the Quartz stand-in's references.

#include <cairo.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/corefoundation/CFObject.h"
#include "platform/quartz/CoreGraphics.h"
#include "platform/quartz/QuartzStandIn.h"

namespace quartz {

struct TypeIds {
    CFTypeID context, image, colorSpace, color, provider, function, shading, path;
};
const TypeIds& typeIds();

struct Rgba {
    double r = 0, g = 0, b = 0, a = 1;
};

// Layout of 8-bit pixel rows, decoded from the platform's image parameters.
struct PixelLayout {
    int bytesPerPixel = 4;
    // Byte offsets of alpha, red, green, blue within a pixel; alpha -1 when there is none.
    int ia = -1, ir = 0, ig = 1, ib = 2;
    bool grey = false;
    bool premultiplied = false;
};
// false for a layout the stand-in does not read.
bool decodeLayout(size_t bitsPerComponent, size_t bitsPerPixel, bool greySpace, CGBitmapInfo info,
                  PixelLayout& out);
// Converts one row to cairo's native premultiplied ARGB words.
void rowToNative(const PixelLayout& l, const uint8_t* src, uint32_t* dst, size_t width);

inline bool finitePair(double x, double y) { return std::isfinite(x) && std::isfinite(y); }

} // namespace quartz

struct CGColorSpace : cf::Object {
    explicit CGColorSpace(bool g) : cf::Object(quartz::typeIds().colorSpace), grey(g) {}
    bool grey;
};

struct CGColor : cf::Object {
    CGColor() : cf::Object(quartz::typeIds().color) {}
    ~CGColor() override;
    CGColorSpace* space = nullptr;
    CGFloat comps[5] = {};
    size_t count = 0;  // with alpha
    quartz::Rgba rgba() const;
};

struct CGDataProvider : cf::Object {
    CGDataProvider() : cf::Object(quartz::typeIds().provider) {}
    ~CGDataProvider() override;
    void* info = nullptr;
    const uint8_t* data = nullptr;
    size_t size = 0;
    CGDataProviderReleaseDataCallback release = nullptr;
    CFDataRef cfData = nullptr;
    std::vector<uint8_t> owned;  // bitmap snapshots keep their bytes here
};

struct CGImage : cf::Object {
    CGImage() : cf::Object(quartz::typeIds().image) {}
    ~CGImage() override;
    size_t width = 0, height = 0, bpc = 8, bpp = 32, bytesPerRow = 0;
    CGBitmapInfo bitmapInfo = 0;
    quartz::PixelLayout layout;
    CGColorSpace* space = nullptr;
    CGDataProvider* provider = nullptr;
    CGImage* mask = nullptr;  // grey image, drawn as inverse alpha
    // Native premultiplied ARGB of the provider's bytes now (mask applied).
    cairo_surface_t* toSurface() const;
};

struct CGFunction : cf::Object {
    CGFunction() : cf::Object(quartz::typeIds().function) {}
    ~CGFunction() override;
    void* info = nullptr;
    std::vector<CGFloat> domain, range;
    size_t rangeDimension = 0;
    CGFunctionCallbacks callbacks{};
};

struct CGShading : cf::Object {
    CGShading() : cf::Object(quartz::typeIds().shading) {}
    ~CGShading() override;
    CGColorSpace* space = nullptr;
    CGFunction* function = nullptr;
    CGPoint start{}, end{};
    bool extendStart = false, extendEnd = false;
};

struct CGPath : cf::Object {
    CGPath() : cf::Object(quartz::typeIds().path) {}
    enum Op { Move, Line, Curve, Close };
    struct Element {
        Op op;
        CGPoint p[3];
    };
    std::vector<Element> elements;
};

struct CGContext : cf::Object {
    CGContext() : cf::Object(quartz::typeIds().context) {}
    ~CGContext() override;

    struct Shadow {
        bool on = false;
        CGSize offset{};
        CGFloat blur = 0;
        quartz::Rgba colour{0, 0, 0, 1.0 / 3.0};
    };
    struct State {
        quartz::Rgba fill, stroke;
        bool fillGrey = false, strokeGrey = false;  // colour spaces of CGContextSetFillColor
        CGFloat alpha = 1;
        Shadow shadow;
        CGInterpolationQuality interpolation = kCGInterpolationDefault;
        bool singular = false;  // a CTM step was refused: nothing is painted
    };

    cairo_t* cr = nullptr;
    cairo_matrix_t base{};  // base space to device
    bool flipped = true;
    bool wrapped = false;  // over a caller's cairo_t, saved at creation and restored at the end
    State gs;
    std::vector<State> stack;

    // Bitmap contexts.
    bool bitmap = false;
    bool swapBytes = false;  // the caller's bytes are A R G B in memory, cairo's words are native
    uint8_t* data = nullptr;
    std::vector<uint8_t> ownData;
    size_t width = 0, height = 0, bytesPerRow = 0;
    CGBitmapInfo bitmapInfo = 0;
    CGColorSpace* space = nullptr;

    // Told by CGContextFlush (a context on a window's port: the window shows what was drawn).
    void (*flushCallback)(void*) = nullptr;
    void* flushData = nullptr;

    // Last theme text line, for tests.
    bool hasText = false;
    std::string lastText;
    CGPoint lastTextOrigin{};
};

namespace quartz {

// Around a painting call on a byte-swapped bitmap: the rows the clip reaches are in cairo's order
// while cairo paints and in the caller's order otherwise.
class DrawScope {
public:
    explicit DrawScope(CGContext* c);
    ~DrawScope();
    DrawScope(const DrawScope&) = delete;
    DrawScope& operator=(const DrawScope&) = delete;

private:
    CGContext* c_;
    size_t y0_ = 0, y1_ = 0;
};

// Whether painting may happen (a live, non-singular context).
bool canPaint(CGContext* c);
// The device-space box of the clip (cut to an image surface); false when empty.
bool deviceClipPublic(cairo_t* cr, int& x0, int& y0, int& x1, int& y1);
bool finiteRect(CGRect r);
// Runs `paint` on the context's cairo_t, first on a shadow mask when the state has a shadow. The
// current path (when usesPath) is handed to both; `paint` consumes it.
template <class F>
void paintWithShadow(CGContext* c, bool usesPath, F&& paint);
void shadowPass(CGContext* c, cairo_path_t* path, void (*paint)(cairo_t*, void*), void* arg);

template <class F>
void paintWithShadow(CGContext* c, bool usesPath, F&& paint) {
    if (c->gs.shadow.on && c->gs.shadow.colour.a > 0) {
        cairo_path_t* path = usesPath ? cairo_copy_path(c->cr) : nullptr;
        shadowPass(
            c, path, [](cairo_t* cr, void* arg) { (*static_cast<std::remove_reference_t<F>*>(arg))(cr); }, &paint);
        if (path)
            cairo_path_destroy(path);
    }
    paint(c->cr);
}

void setSource(cairo_t* cr, const Rgba& colour, double alpha);
// The fill colour with the context's alpha, for text and shapes.
inline void setFill(CGContext* c, cairo_t* cr) { setSource(cr, c->gs.fill, c->gs.alpha); }

void retainRef(const cf::Object* o);
void releaseRef(const cf::Object* o);

} // namespace quartz
