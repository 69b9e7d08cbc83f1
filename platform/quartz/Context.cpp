// Contexts: state, CTM, paths, painting, clipping, shadows and bitmap memory.

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "platform/quartz/QuartzInternal.h"

namespace quartz {
namespace {

// The device-space box of the current clip, cut to the surface when it is an image.
bool deviceClip(cairo_t* cr, int& x0, int& y0, int& x1, int& y1) {
    // The extents are read under an identity matrix, because cairo reports them in user space and
    // would give the box in the caller's CTM. The CTM is put back before anything else, so the
    // caller sees no change.
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    cairo_identity_matrix(cr);
    double a, b, c, d;
    cairo_clip_extents(cr, &a, &b, &c, &d);
    cairo_set_matrix(cr, &m);
    // An unbounded surface can report huge extents, and converting an out-of-range double to int
    // is undefined, so each edge is held to 2^24 first. Floor on the low edges and ceil on the
    // high ones keep pixels that are partly covered: 3.2..7.1 becomes 3..8.
    const double lim = 1 << 24;
    x0 = int(std::floor(std::clamp(a, -lim, lim)));
    y0 = int(std::floor(std::clamp(b, -lim, lim)));
    x1 = int(std::ceil(std::clamp(c, -lim, lim)));
    y1 = int(std::ceil(std::clamp(d, -lim, lim)));
    cairo_surface_t* t = cairo_get_target(cr);
    if (cairo_surface_get_type(t) == CAIRO_SURFACE_TYPE_IMAGE) {
        // For image surfaces the box ends up within the pixel rows that exist. DrawScope relies on
        // this when it casts y0 and y1 to size_t and walks the memory between them.
        x0 = std::max(x0, 0);
        y0 = std::max(y0, 0);
        x1 = std::min(x1, cairo_image_surface_get_width(t));
        y1 = std::min(y1, cairo_image_surface_get_height(t));
    }
    // False means an empty clip. The outputs are filled in even then, but x1 may be at or below
    // x0, so callers that loop or allocate test the result.
    return x1 > x0 && y1 > y0;
}

// One box pass of radius r over rows of w bytes, horizontally then vertically (rows stay contiguous).
void boxBlur(uint8_t* data, int w, int h, int stride, int r) {
    // One running sum per column for the vertical half. The element is 32 bits wide because a sum
    // can reach 255 × (2r + 1).
    std::vector<uint32_t> acc(size_t(std::max(w, 1)));
    const uint32_t div = uint32_t(2 * r + 1);
    // A zero border of r on each side (plus one so the window's next sample always exists).
    std::vector<uint8_t> tmp(size_t(w + 2 * r + 1), 0);
    for (int y = 0; y < h; ++y) {
        uint8_t* row = data + size_t(y) * stride;
        // Copying the row between the zero borders lets the window run over both ends without
        // tests. The borders are not written, so tmp serves each row in turn, and reading from tmp
        // lets row be overwritten in place.
        std::memcpy(tmp.data() + r, row, size_t(w));
        uint32_t sum = 0;
        // The first window holds tmp[0..2r], which is centred on pixel 0. With r = 1 a lone 255 in
        // a row of zeros becomes 85, 85, 85.
        for (int i = 0; i <= 2 * r; ++i)
            sum += tmp[size_t(i)];
        for (int x = 0; x < w; ++x) {
            // Adding half the divisor rounds to nearest instead of down. Pixels outside the row
            // count as zero, so coverage fades out at the edges of the mask.
            row[x] = uint8_t((sum + div / 2) / div);
            sum += tmp[size_t(x + 2 * r + 1)];
            sum -= tmp[size_t(x)];
        }
    }
    // Vertical: a running column sum over a window of rows, one row at a time.
    std::vector<uint8_t> src(size_t(w) * size_t(h));
    // The vertical half needs the horizontally blurred rows unchanged: row y − r is still to be
    // subtracted after its place in data has been overwritten.
    for (int y = 0; y < h; ++y)
        std::memcpy(src.data() + size_t(y) * w, data + size_t(y) * stride, size_t(w));
    std::fill(acc.begin(), acc.end(), 0);
    // The sums start as the window around row 0, which is rows 0..r, or fewer when the image is
    // shorter than that.
    for (int y = 0; y <= std::min(r, h - 1); ++y) {
        const uint8_t* s = src.data() + size_t(y) * w;
        for (int x = 0; x < w; ++x)
            acc[size_t(x)] += s[x];
    }
    for (int y = 0; y < h; ++y) {
        uint8_t* row = data + size_t(y) * stride;
        for (int x = 0; x < w; ++x)
            row[x] = uint8_t((acc[size_t(x)] + div / 2) / div);
        // After row y is written, the window moves down one: row y + r + 1 enters and row y − r
        // leaves. Indexes outside the image stand for zero rows and are skipped.
        int add = y + r + 1, sub = y - r;
        if (add < h) {
            const uint8_t* s = src.data() + size_t(add) * w;
            for (int x = 0; x < w; ++x)
                acc[size_t(x)] += s[x];
        }
        if (sub >= 0) {
            const uint8_t* s = src.data() + size_t(sub) * w;
            for (int x = 0; x < w; ++x)
                acc[size_t(x)] -= s[x];
        }
    }
}

// Gives a fresh cairo_t the settings that shape a fill or stroke, so that the shadow mask has the
// outline of the real drawing. The operator is not copied: the mask is built with cairo's default
// one, whatever blend mode the context has.
void copyStrokeState(cairo_t* from, cairo_t* to) {
    cairo_set_line_width(to, cairo_get_line_width(from));
    cairo_set_line_cap(to, cairo_get_line_cap(from));
    cairo_set_line_join(to, cairo_get_line_join(from));
    cairo_set_miter_limit(to, cairo_get_miter_limit(from));
    cairo_set_fill_rule(to, cairo_get_fill_rule(from));
    cairo_set_antialias(to, cairo_get_antialias(from));
    cairo_set_tolerance(to, cairo_get_tolerance(from));
    int n = cairo_get_dash_count(from);
    if (n > 0) {
        std::vector<double> dashes(static_cast<size_t>(n));
        double offset;
        cairo_get_dash(from, dashes.data(), &offset);
        cairo_set_dash(to, dashes.data(), n, offset);
    }
}

} // namespace

// CGRectNull fails this test too, since its origin is at infinity.
bool finiteRect(CGRect r) { return finitePair(r.origin.x, r.origin.y) && finitePair(r.size.width, r.size.height); }

// deviceClip has internal linkage; this forwards to it for code outside the unnamed namespace,
// such as CGContextDrawShading.
bool deviceClipPublic(cairo_t* cr, int& x0, int& y0, int& x1, int& y1) { return deviceClip(cr, x0, y0, x1, y1); }

// The common guard of the painting calls. It accepts a null context, and it is false after a
// refused CTM step until a restore brings back a state whose singular flag is clear.
bool canPaint(CGContext* c) { return c && c->cr && !c->gs.singular; }

// Paints the shadow alone: the shape is drawn into an alpha-only mask, the mask is blurred, and
// the shadow colour is painted through it at the offset. paint is called with the mask's cairo_t
// and must use that one, not the context's. path, if given, is in user space and is loaded there
// before the call.
void shadowPass(CGContext* c, cairo_path_t* path, void (*paint)(cairo_t*, void*), void* arg) {
    const auto& sh = c->gs.shadow;
    int cx0, cy0, cx1, cy1;
    if (!deviceClip(c->cr, cx0, cy0, cx1, cy1))
        return;
    // Device offset: the shadow's y is upwards in base space.
    double dx = sh.offset.width, dy = -sh.offset.height;
    // The bound of one million keeps the integer arithmetic on the mask's box far from overflow.
    // Beyond it, or with a non-finite offset, no shadow is drawn.
    if (!finitePair(dx, dy) || std::fabs(dx) > 1e6 || std::fabs(dy) > 1e6)
        return;
    // Blur is capped at 200, so the radius is at most 100. Halves round away from zero: blur 5
    // gives 2.5 and then radius 3.
    const int radius = int(std::lround(std::clamp(sh.blur, 0.0, 200.0) / 2));
    const int ox = int(std::floor(dx)), oy = int(std::floor(dy));
    // Each of the three box passes spreads coverage by radius pixels, hence 3 × radius. The extra
    // pixel makes room for the fractional part of the offset, which floor drops from ox and oy.
    const int grow = 3 * radius + 1;
    // The mask covers what, once moved by the offset, can land inside the clip.
    int mx0 = cx0 - ox - grow, my0 = cy0 - oy - grow, mx1 = cx1 - ox + grow + 1, my1 = cy1 - oy + grow + 1;
    // For a clip of 0..100 in x, offset 3 and blur 4, the radius is 2 and grow is 7, so the mask
    // runs from −10 to 105 and is 115 wide. A mask over 8192 pixels on a side is not made, and the
    // shadow is left out.
    int w = mx1 - mx0, h = my1 - my0;
    if (w <= 0 || h <= 0 || w > 8192 || h > 8192)
        return;
    cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
    if (cairo_surface_status(mask) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(mask);
        return;
    }
    cairo_t* mcr = cairo_create(mask);
    cairo_matrix_t m;
    cairo_get_matrix(c->cr, &m);
    // Shifting the translation makes device pixel (mx0, my0) land on the mask's pixel (0, 0) while
    // scale and rotation stay those of the context.
    m.x0 -= mx0;
    m.y0 -= my0;
    cairo_set_matrix(mcr, &m);
    copyStrokeState(c->cr, mcr);
    // The path can be appended once the mask has its matrix, not before: cairo maps the points
    // through the CTM that is current when they are added.
    if (path)
        cairo_append_path(mcr, path);
    paint(mcr, arg);
    cairo_destroy(mcr);
    // Direct access to the pixels needs this pair: the flush makes cairo finish its drawing before
    // the blur reads the memory, and the mark_dirty afterwards tells it that the contents have
    // changed.
    cairo_surface_flush(mask);
    if (radius > 0)
        for (int pass = 0; pass < 3; ++pass)
            boxBlur(cairo_image_surface_get_data(mask), w, h, cairo_image_surface_get_stride(mask), radius);
    cairo_surface_mark_dirty(mask);
    cairo_save(c->cr);
    // Mask coordinates are device pixels, so the CTM must be out of the way. The context's clip
    // still applies, and the save and restore bring back its matrix and source.
    cairo_identity_matrix(c->cr);
    setSource(c->cr, sh.colour, 1.0);
    // The full dx and dy are used here, not ox and oy, so a fractional offset such as 2.5 is kept
    // in the position of the mask.
    cairo_mask_surface(c->cr, mask, mx0 + dx, my0 + dy);
    cairo_restore(c->cr);
    cairo_surface_destroy(mask);
}

// Brackets drawing on a bitmap context, whose memory may be in the other byte order and may have
// been changed by its owner. Rows are turned into cairo's native order here and back in the
// destructor. Scopes must not be nested: an inner one would swap the rows back while the outer one
// is still drawing.
DrawScope::DrawScope(CGContext* c) : c_(c) {
    if (!c->bitmap)
        return;
    cairo_surface_t* s = cairo_get_target(c->cr);
    if (c->swapBytes) {
        int x0, y0, x1, y1;
        // Painting cannot reach rows outside the clip, so the swap is limited to the clip's rows.
        // The range is kept in y0_ and y1_ so that the destructor undoes exactly these rows,
        // whatever the clip is by then.
        if (deviceClip(c->cr, x0, y0, x1, y1)) {
            y0_ = size_t(y0);
            y1_ = size_t(y1);
            for (size_t y = y0_; y < y1_; ++y) {
                uint32_t* row = reinterpret_cast<uint32_t*>(c->data + y * c->bytesPerRow);
                // On a little-endian host the bytes FF 11 22 33 (A R G B) read as 0x332211FF; the
                // swap gives 0xFF112233, the form cairo expects.
                for (size_t x = 0; x < c->width; ++x)
                    row[x] = __builtin_bswap32(row[x]);
            }
        }
    }
    // Needed without a swap too: the caller may have written to the buffer since the last drawing,
    // and cairo must not rely on what it knew about the pixels.
    cairo_surface_mark_dirty(s);
}

// Flushes before swapping, so that pending drawing reaches the memory while it is still in native
// order. Swapping first would leave later writes in the wrong order.
DrawScope::~DrawScope() {
    if (!c_->bitmap)
        return;
    cairo_surface_flush(cairo_get_target(c_->cr));
    for (size_t y = y0_; y < y1_; ++y) {
        uint32_t* row = reinterpret_cast<uint32_t*>(c_->data + y * c_->bytesPerRow);
        for (size_t x = 0; x < c_->width; ++x)
            row[x] = __builtin_bswap32(row[x]);
    }
}

} // namespace quartz

using quartz::canPaint;
using quartz::DrawScope;
using quartz::finitePair;
using quartz::paintWithShadow;
using quartz::setFill;
using quartz::setSource;

// The cairo_t goes first. Its surface may point into ownData, which as a member is destroyed after
// this body has run.
CGContext::~CGContext() {
    if (cr && wrapped) {
        // The caller's cairo_t gets its state back, even after unbalanced saves.
        for (size_t i = 0; i < stack.size(); ++i)
            cairo_restore(cr);
        // This one matches the cairo_save made when the caller's cairo_t was wrapped; the loop
        // above matches the entries of stack.
        cairo_restore(cr);
        // cairo's save and restore do not cover the path, so what is left of it is dropped by
        // hand.
        cairo_new_path(cr);
    }
    if (cr)
        cairo_destroy(cr);
    quartz::releaseRef(space);
}

namespace {

// Takes over the caller's reference to cr and gives it up on failure, so callers must not destroy
// cr after a null result. The matrix at this moment becomes the base that CGContextGetCTM measures
// from, so a y flip has to be in place before the call.
CGContext* makeContext(cairo_t* cr, bool flipped) {
    auto* c = new (std::nothrow) CGContext;
    if (!c) {
        cairo_destroy(cr);
        return nullptr;
    }
    c->cr = cr;
    c->flipped = flipped;
    cairo_get_matrix(cr, &c->base);
    return c;
}

// NaN needs its own case because std::clamp compares with it and hands it back unchanged.
double clamp01q(double v) { return std::isnan(v) ? 0 : std::clamp(v, 0.0, 1.0); }

// With height 100, y = 0 maps to device row 100 and y = 100 to row 0. The translation comes first
// because cairo applies the step added last to the points first.
void setYUp(cairo_t* cr, double height) {
    cairo_translate(cr, 0, height);
    cairo_scale(cr, 1, -1);
}

// Keeps the current path across a call that paints or clips with a path of its own.
class PathKeeper {
public:
    // The saved points are in user space, so the CTM at destruction must equal the one at
    // construction, or the path would come back displaced.
    explicit PathKeeper(cairo_t* cr) : cr_(cr), path_(cairo_copy_path(cr)) { cairo_new_path(cr); }
    ~PathKeeper() {
        cairo_new_path(cr_);
        // A failed copy has no usable points; the context is then left with an empty path. The
        // path structure is destroyed in both cases.
        if (path_->status == CAIRO_STATUS_SUCCESS)
            cairo_append_path(cr_, path_);
        cairo_path_destroy(path_);
    }
    // Copying is ruled out because two keepers would destroy the same path_.
    PathKeeper(const PathKeeper&) = delete;
    PathKeeper& operator=(const PathKeeper&) = delete;

private:
    cairo_t* cr_;
    cairo_path_t* path_;
};

// Null and non-finite rectangles add nothing. A negative size is passed on as it is and runs the
// outline the other way round, which matters to non-zero winding when rectangles overlap.
void addRect(cairo_t* cr, CGRect r) {
    if (!CGRectIsNull(r) && quartz::finiteRect(r))
        cairo_rectangle(cr, r.origin.x, r.origin.y, r.size.width, r.size.height);
}

void addEllipse(cairo_t* cr, CGRect r) {
    r = CGRectStandardize(r);
    // A zero width or height is refused because scaling by it would make the matrix singular and
    // put the cairo_t into a lasting error state.
    if (CGRectIsNull(r) || !quartz::finiteRect(r) || r.size.width == 0 || r.size.height == 0)
        return;
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    // The ellipse is a unit circle under a stretched matrix: the rectangle (10, 20, 40, 20) gives
    // centre (30, 30) and radii 20 and 10.
    cairo_translate(cr, r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2);
    cairo_scale(cr, r.size.width / 2, r.size.height / 2);
    // Starts a separate subpath; otherwise cairo_arc would draw a line from the current point to
    // the start of the circle.
    cairo_new_sub_path(cr);
    cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
    cairo_close_path(cr);
    // Restoring the matrix leaves the outline as it is, since its points are already mapped, and
    // lets a later stroke use a pen that is not stretched with the circle.
    cairo_set_matrix(cr, &m);
}

// Fills and consumes the current path. With painting off the path is still dropped, so that it
// cannot leak into the next shape. The fill rule stays set on the cairo_t afterwards, so code that
// depends on a rule sets its own first.
void fillCurrent(CGContext* c, cairo_fill_rule_t rule) {
    if (!canPaint(c)) {
        if (c && c->cr)
            cairo_new_path(c->cr);
        return;
    }
    DrawScope scope(c);
    cairo_set_fill_rule(c->cr, rule);
    // The second argument is true in the callers that paint the current path, and false for images
    // and shadings, whose lambdas bring their own geometry. The lambda must draw on the cairo_t it
    // is given, not on c->cr.
    paintWithShadow(c, true, [c](cairo_t* cr) {
        setFill(c, cr);
        cairo_fill(cr);
    });
}

// Counterpart of fillCurrent with the same contract: the path is gone afterwards, painted or not.
void strokeCurrent(CGContext* c) {
    if (!canPaint(c)) {
        if (c && c->cr)
            cairo_new_path(c->cr);
        return;
    }
    DrawScope scope(c);
    paintWithShadow(c, true, [c](cairo_t* cr) {
        setSource(cr, c->gs.stroke, c->gs.alpha);
        cairo_stroke(cr);
    });
}

// A CTM step, refused (and painting turned off) when the result would be singular or non-finite.
template <class F>
void ctmStep(CGContext* c, F&& step) {
    // Once a step has been refused, later ones are dropped as well: they would build on a matrix
    // that lacks the refused step.
    if (!c || !c->cr || c->gs.singular)
        return;
    cairo_matrix_t m;
    cairo_get_matrix(c->cr, &m);
    // The step works on a copy, so a bad result never reaches cairo, where setting a matrix
    // without an inverse is an error that stops all further drawing. A scale by (0, 1), for
    // example, has determinant 0 and ends in the singular flag with the old matrix still set.
    cairo_matrix_t n = m;
    step(n);
    cairo_matrix_t inv = n;
    bool ok = std::isfinite(n.xx) && std::isfinite(n.yx) && std::isfinite(n.xy) && std::isfinite(n.yy) &&
              std::isfinite(n.x0) && std::isfinite(n.y0) && cairo_matrix_invert(&inv) == CAIRO_STATUS_SUCCESS;
    if (ok)
        cairo_set_matrix(c->cr, &n);
    else
        c->gs.singular = true;
}

// Reads two values for grey and four for RGB, so the array passed to the setters must match the
// colour space set last.
quartz::Rgba fromComponents(bool grey, const CGFloat* comps) {
    if (grey)
        return {clamp01q(comps[0]), clamp01q(comps[0]), clamp01q(comps[0]), clamp01q(comps[1])};
    return {clamp01q(comps[0]), clamp01q(comps[1]), clamp01q(comps[2]), clamp01q(comps[3])};
}

} // namespace

extern "C" {

QUARTZ_EXPORT CGContextRef CGContextRetain(CGContextRef c) {
    quartz::retainRef(c);
    return c;
}
QUARTZ_EXPORT void CGContextRelease(CGContextRef c) { quartz::releaseRef(c); }
QUARTZ_EXPORT CFTypeID CGContextGetTypeID(void) { return quartz::typeIds().context; }
// Pixels are finished before the callback runs, so the callback can show them. A wrapped or image
// context without a callback just gets the cairo flush.
QUARTZ_EXPORT void CGContextFlush(CGContextRef c) {
    if (c && c->cr)
        cairo_surface_flush(cairo_get_target(c->cr));
    if (c && c->flushCallback)
        c->flushCallback(c->flushData);
}
// A null callback removes the current one. data is kept as a bare pointer and must stay valid as
// long as the callback is set.
QUARTZ_EXPORT void QuartzStandInSetFlushCallback(CGContextRef c, void (*callback)(void*), void* data) {
    if (!c)
        return;
    c->flushCallback = callback;
    c->flushData = data;
}
QUARTZ_EXPORT void CGContextSynchronize(CGContextRef c) { CGContextFlush(c); }

// ---- Creation ----
QUARTZ_EXPORT CGContextRef QuartzStandInCreateImageContext(size_t width, size_t height, bool flipped) {
    if (width == 0 || height == 0 || width > 32767 || height > 32767)
        return nullptr;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(width), int(height));
    // cairo_create on a failed surface returns a cairo_t in an error state, so the one status
    // check below covers both allocations. The cairo_t holds its own reference to the surface,
    // which is why ours can be dropped at once.
    cairo_t* cr = cairo_create(s);
    cairo_surface_destroy(s);
    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
        cairo_destroy(cr);
        return nullptr;
    }
    if (!flipped)
        setYUp(cr, double(height));
    return makeContext(cr, flipped);
}

QUARTZ_EXPORT CGContextRef QuartzStandInCreateContextForCairo(cairo_t* cr, bool flipped) {
    if (!cr || cairo_status(cr) != CAIRO_STATUS_SUCCESS)
        return nullptr;
    // The context gets its own reference, and the save marks the state that the destructor returns
    // to.
    cairo_reference(cr);
    cairo_save(cr);
    CGContext* c = makeContext(cr, flipped);
    if (c)
        c->wrapped = true;
    else
        cairo_restore(cr);
    return c;
}

// The result is borrowed: no reference is added, and it is valid only while the context holds it.
QUARTZ_EXPORT cairo_t* QuartzStandInGetCairo(CGContextRef c) { return c ? c->cr : nullptr; }
QUARTZ_EXPORT bool QuartzStandInIsFlipped(CGContextRef c) { return c && c->flipped; }

QUARTZ_EXPORT CGContextRef CGBitmapContextCreate(void* data, size_t width, size_t height, size_t bitsPerComponent,
                                                 size_t bytesPerRow, CGColorSpaceRef space, CGBitmapInfo info) {
    if (!space || space->grey || bitsPerComponent != 8 || width == 0 || height == 0 || width > 32767 ||
        height > 32767)
        return nullptr;
    const unsigned alpha = info & kCGBitmapAlphaInfoMask, order = info & kCGBitmapByteOrderMask;
    // Bits outside the alpha and byte-order masks, such as kCGBitmapFloatComponents, are refused
    // too, so each accepted layout is one 32-bit word per pixel that at most needs its bytes
    // swapped.
    if ((alpha != kCGImageAlphaPremultipliedFirst && alpha != kCGImageAlphaNoneSkipFirst) ||
        (order != kCGBitmapByteOrderDefault && order != kCGBitmapByteOrder32Big &&
         order != kCGBitmapByteOrder32Little) ||
        (info & ~(kCGBitmapAlphaInfoMask | kCGBitmapByteOrderMask)))
        return nullptr;
    // Zero is a request for the default only when the context allocates the memory; with a
    // caller's buffer it fails the next check. For width 10 the default is 40, while 42 is refused
    // as no multiple of 4 and 44 is accepted.
    if (bytesPerRow == 0 && !data)
        bytesPerRow = width * 4;
    if (bytesPerRow < width * 4 || bytesPerRow % 4 || bytesPerRow > size_t(INT32_MAX))
        return nullptr;
    // Holds the pixels until the context exists. On the early returns the cairo_t is destroyed
    // before this vector, so the surface does not outlive its memory.
    std::vector<uint8_t> own;
    if (!data) {
        own.assign(bytesPerRow * height, 0);
        data = own.data();
    }
    cairo_surface_t* s = cairo_image_surface_create_for_data(
        static_cast<unsigned char*>(data), alpha == kCGImageAlphaNoneSkipFirst ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32,
        int(width), int(height), int(bytesPerRow));
    cairo_t* cr = cairo_create(s);
    cairo_surface_destroy(s);
    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
        cairo_destroy(cr);
        return nullptr;
    }
    // The flip precedes makeContext so that it becomes part of the base matrix and the new
    // context's CTM reads as identity.
    setYUp(cr, double(height));
    CGContext* c = makeContext(cr, false);
    if (!c)
        return nullptr;
    c->bitmap = true;
    // Only 32Little matches cairo's native word on the little-endian host assumed here; the
    // default order counts as big-endian. DrawScope and the pixel readers act on this flag.
    c->swapBytes = order != kCGBitmapByteOrder32Little;
    c->ownData = std::move(own);  // moving a vector keeps its buffer
    c->data = static_cast<uint8_t*>(data);
    c->width = width;
    c->height = height;
    c->bytesPerRow = bytesPerRow;
    c->bitmapInfo = info;
    c->space = CGColorSpaceRetain(space);
    return c;
}

QUARTZ_EXPORT CGImageRef CGBitmapContextCreateImage(CGContextRef c) {
    if (!c || !c->bitmap)
        return nullptr;
    cairo_surface_flush(cairo_get_target(c->cr));
    auto* p = new (std::nothrow) CGDataProvider;
    if (!p)
        return nullptr;
    // Outside a DrawScope the memory is in the context's own layout, so the bytes are copied as
    // they are and c->bitmapInfo describes them correctly. Later drawing does not change the
    // image.
    p->owned.assign(c->data, c->data + c->bytesPerRow * c->height);
    p->data = p->owned.data();
    p->size = p->owned.size();
    CGImageRef img = CGImageCreate(c->width, c->height, 8, 32, c->bytesPerRow, c->space, c->bitmapInfo, p, nullptr,
                                   true, kCGRenderingIntentDefault);
    // Gives up the reference held here, whether or not the image was made; on success the image
    // keeps the provider.
    CGDataProviderRelease(p);
    return img;
}

// This and the getters below answer for contexts made by CGBitmapContextCreate. Image and wrapped
// contexts have the bitmap flag clear and give null or zero.
QUARTZ_EXPORT void* CGBitmapContextGetData(CGContextRef c) { return c && c->bitmap ? c->data : nullptr; }
QUARTZ_EXPORT size_t CGBitmapContextGetWidth(CGContextRef c) { return c && c->bitmap ? c->width : 0; }
QUARTZ_EXPORT size_t CGBitmapContextGetHeight(CGContextRef c) { return c && c->bitmap ? c->height : 0; }
QUARTZ_EXPORT size_t CGBitmapContextGetBytesPerRow(CGContextRef c) { return c && c->bitmap ? c->bytesPerRow : 0; }
QUARTZ_EXPORT size_t CGBitmapContextGetBitsPerComponent(CGContextRef c) { return c && c->bitmap ? 8 : 0; }
QUARTZ_EXPORT size_t CGBitmapContextGetBitsPerPixel(CGContextRef c) { return c && c->bitmap ? 32 : 0; }
QUARTZ_EXPORT CGBitmapInfo CGBitmapContextGetBitmapInfo(CGContextRef c) { return c && c->bitmap ? c->bitmapInfo : 0; }
QUARTZ_EXPORT CGImageAlphaInfo CGBitmapContextGetAlphaInfo(CGContextRef c) {
    return CGImageAlphaInfo(CGBitmapContextGetBitmapInfo(c) & kCGBitmapAlphaInfoMask);
}

// Reads one pixel as straight 0xAARRGGBB. x and y count surface pixels from the top-left corner,
// whatever the CTM or the direction of y, and a point outside gives 0.
QUARTZ_EXPORT uint32_t QuartzStandInGetPixel(CGContextRef c, size_t x, size_t y) {
    if (!c || !c->cr)
        return 0;
    cairo_surface_t* s = cairo_get_target(c->cr);
    if (cairo_surface_get_type(s) != CAIRO_SURFACE_TYPE_IMAGE)
        return 0;
    cairo_surface_flush(s);
    size_t w = size_t(cairo_image_surface_get_width(s)), h = size_t(cairo_image_surface_get_height(s));
    if (x >= w || y >= h)
        return 0;
    uint32_t p = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(s) +
                                                    y * size_t(cairo_image_surface_get_stride(s)))[x];
    if (c->swapBytes)
        p = __builtin_bswap32(p);
    // RGB24 has a pad byte with no defined content in place of alpha, so the pixel is reported as
    // opaque.
    if (cairo_image_surface_get_format(s) == CAIRO_FORMAT_RGB24)
        return p | 0xFF000000u;
    uint32_t a = p >> 24;
    if (a == 0)
        return 0;
    // Undoes the premultiplication with rounding: alpha 128 and stored value 64 give (64 × 255 +
    // 64) / 128 = 128. The cap at 255 covers memory where a component exceeds its alpha. Alpha 0
    // has returned already, so there is no division by zero.
    auto un = [a](uint32_t v) { return std::min<uint32_t>(255, (v * 255 + a / 2) / a); };
    return a << 24 | un((p >> 16) & 0xFF) << 16 | un((p >> 8) & 0xFF) << 8 | un(p & 0xFF);
}

QUARTZ_EXPORT int QuartzStandInWritePNG(CGContextRef c, const char* path) {
    if (!c || !c->cr || !path)
        return -1;
    cairo_surface_t* s = cairo_get_target(c->cr);
    if (cairo_surface_get_type(s) != CAIRO_SURFACE_TYPE_IMAGE)
        return -1;
    // swapBytes is set for bitmap contexts alone, so c->data and c->bytesPerRow are valid in this
    // branch.
    if (c->swapBytes) {
        // Written from a native copy: the caller's memory stays in its own order.
        cairo_surface_flush(s);
        int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
        cairo_surface_t* copy = cairo_image_surface_create(cairo_image_surface_get_format(s), w, h);
        cairo_surface_flush(copy);
        for (int y = 0; y < h; ++y) {
            // Source and copy are addressed by their own strides, as the caller's rows may be
            // longer than the width needs.
            const uint32_t* src = reinterpret_cast<const uint32_t*>(c->data + size_t(y) * c->bytesPerRow);
            uint32_t* dst = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(copy) +
                                                        size_t(y) * size_t(cairo_image_surface_get_stride(copy)));
            for (int x = 0; x < w; ++x)
                dst[x] = __builtin_bswap32(src[x]);
        }
        cairo_surface_mark_dirty(copy);
        cairo_status_t st = cairo_surface_write_to_png(copy, path);
        cairo_surface_destroy(copy);
        return st == CAIRO_STATUS_SUCCESS ? 0 : -1;
    }
    return cairo_surface_write_to_png(s, path) == CAIRO_STATUS_SUCCESS ? 0 : -1;
}

// ---- Graphics state ----
QUARTZ_EXPORT void CGContextSaveGState(CGContextRef c) {
    if (!c || !c->cr)
        return;
    // The two saves go together. The depth of stack therefore equals the number of cairo saves
    // made here, which restore and the destructor count on.
    cairo_save(c->cr);
    c->stack.push_back(c->gs);
}
QUARTZ_EXPORT void CGContextRestoreGState(CGContextRef c) {
    if (!c || !c->cr || c->stack.empty())
        return;
    // The empty-stack test above matters: an extra cairo_restore would be an error for the
    // cairo_t, or in a wrapped context would use up the save that protects the caller's state.
    // Bringing back gs also brings back its singular flag, which is how painting resumes after a
    // refused CTM step.
    cairo_restore(c->cr);
    c->gs = c->stack.back();
    c->stack.pop_back();
}
QUARTZ_EXPORT void CGContextSetLineWidth(CGContextRef c, CGFloat width) {
    if (c && c->cr && std::isfinite(width) && width >= 0)
        cairo_set_line_width(c->cr, width);
}
QUARTZ_EXPORT void CGContextSetLineCap(CGContextRef c, CGLineCap cap) {
    if (!c || !c->cr)
        return;
    cairo_set_line_cap(c->cr, cap == kCGLineCapRound    ? CAIRO_LINE_CAP_ROUND
                              : cap == kCGLineCapSquare ? CAIRO_LINE_CAP_SQUARE
                                                        : CAIRO_LINE_CAP_BUTT);
}
QUARTZ_EXPORT void CGContextSetLineJoin(CGContextRef c, CGLineJoin join) {
    if (!c || !c->cr)
        return;
    cairo_set_line_join(c->cr, join == kCGLineJoinRound    ? CAIRO_LINE_JOIN_ROUND
                               : join == kCGLineJoinBevel ? CAIRO_LINE_JOIN_BEVEL
                                                          : CAIRO_LINE_JOIN_MITER);
}
QUARTZ_EXPORT void CGContextSetMiterLimit(CGContextRef c, CGFloat limit) {
    if (c && c->cr && std::isfinite(limit) && limit >= 1)
        cairo_set_miter_limit(c->cr, limit);
}
QUARTZ_EXPORT void CGContextSetLineDash(CGContextRef c, CGFloat phase, const CGFloat* lengths, size_t count) {
    if (!c || !c->cr)
        return;
    // Invalid lengths are caught here because cairo answers a negative or all-zero pattern with a
    // lasting error. Patterns of 1024 entries or more, or a non-finite phase, also lead to solid
    // lines. {4, 2} is set as given; {0, 0} has no positive entry and turns dashing off.
    bool ok = lengths && count > 0 && count < 1024 && std::isfinite(phase);
    bool any = false;
    for (size_t i = 0; ok && i < count; ++i) {
        ok = std::isfinite(lengths[i]) && lengths[i] >= 0;
        any = any || lengths[i] > 0;
    }
    if (ok && any)
        cairo_set_dash(c->cr, lengths, int(count), phase);
    else
        cairo_set_dash(c->cr, nullptr, 0, 0);
}
QUARTZ_EXPORT void CGContextSetAlpha(CGContextRef c, CGFloat alpha) {
    // Kept apart from the colours and combined with them at paint time, so setting a colour later
    // does not lose it.
    if (c)
        c->gs.alpha = clamp01q(alpha);
}
QUARTZ_EXPORT void CGContextSetRGBFillColor(CGContextRef c, CGFloat r, CGFloat g, CGFloat b, CGFloat a) {
    // The fillGrey flag is untouched, so CGContextSetFillColor goes on reading components for the
    // space set last by CGContextSetFillColorSpace.
    if (c)
        c->gs.fill = {clamp01q(r), clamp01q(g), clamp01q(b), clamp01q(a)};
}
QUARTZ_EXPORT void CGContextSetRGBStrokeColor(CGContextRef c, CGFloat r, CGFloat g, CGFloat b, CGFloat a) {
    if (c)
        c->gs.stroke = {clamp01q(r), clamp01q(g), clamp01q(b), clamp01q(a)};
}
QUARTZ_EXPORT void CGContextSetGrayFillColor(CGContextRef c, CGFloat gray, CGFloat a) {
    CGContextSetRGBFillColor(c, gray, gray, gray, a);
}
QUARTZ_EXPORT void CGContextSetGrayStrokeColor(CGContextRef c, CGFloat gray, CGFloat a) {
    CGContextSetRGBStrokeColor(c, gray, gray, gray, a);
}
QUARTZ_EXPORT void CGContextSetFillColorWithColor(CGContextRef c, CGColorRef color) {
    if (c && color)
        c->gs.fill = color->rgba();
}
QUARTZ_EXPORT void CGContextSetStrokeColorWithColor(CGContextRef c, CGColorRef color) {
    if (c && color)
        c->gs.stroke = color->rgba();
}
QUARTZ_EXPORT void CGContextSetFillColorSpace(CGContextRef c, CGColorSpaceRef space) {
    if (c && space) {
        c->gs.fillGrey = space->grey;
        // Choosing a space also resets the colour to opaque black, so a colour set earlier does
        // not survive the call.
        c->gs.fill = {0, 0, 0, 1};
    }
}
QUARTZ_EXPORT void CGContextSetStrokeColorSpace(CGContextRef c, CGColorSpaceRef space) {
    if (c && space) {
        c->gs.strokeGrey = space->grey;
        c->gs.stroke = {0, 0, 0, 1};
    }
}
QUARTZ_EXPORT void CGContextSetFillColor(CGContextRef c, const CGFloat* comps) {
    if (c && comps)
        c->gs.fill = fromComponents(c->gs.fillGrey, comps);
}
QUARTZ_EXPORT void CGContextSetStrokeColor(CGContextRef c, const CGFloat* comps) {
    if (c && comps)
        c->gs.stroke = fromComponents(c->gs.strokeGrey, comps);
}
QUARTZ_EXPORT void CGContextSetShouldAntialias(CGContextRef c, bool on) {
    if (c && c->cr)
        cairo_set_antialias(c->cr, on ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
}
// Has no effect: CGContextSetShouldAntialias alone decides.
QUARTZ_EXPORT void CGContextSetAllowsAntialiasing(CGContextRef, bool) {}
QUARTZ_EXPORT void CGContextSetInterpolationQuality(CGContextRef c, CGInterpolationQuality q) {
    if (c && q >= kCGInterpolationDefault && q <= kCGInterpolationMedium)
        c->gs.interpolation = q;
}
QUARTZ_EXPORT CGInterpolationQuality CGContextGetInterpolationQuality(CGContextRef c) {
    return c ? c->gs.interpolation : kCGInterpolationDefault;
}
QUARTZ_EXPORT void CGContextSetBlendMode(CGContextRef c, CGBlendMode mode) {
    if (!c || !c->cr)
        return;
    // The operator lives in the cairo state, so save and restore cover it without a field in gs.
    // Modes outside the cases listed paint as normal.
    cairo_operator_t op;
    switch (mode) {
    case kCGBlendModeMultiply: op = CAIRO_OPERATOR_MULTIPLY; break;
    case kCGBlendModeScreen: op = CAIRO_OPERATOR_SCREEN; break;
    case kCGBlendModeOverlay: op = CAIRO_OPERATOR_OVERLAY; break;
    case kCGBlendModeDarken: op = CAIRO_OPERATOR_DARKEN; break;
    case kCGBlendModeLighten: op = CAIRO_OPERATOR_LIGHTEN; break;
    case kCGBlendModeClear: op = CAIRO_OPERATOR_CLEAR; break;
    case kCGBlendModeCopy: op = CAIRO_OPERATOR_SOURCE; break;
    default: op = CAIRO_OPERATOR_OVER; break;
    }
    cairo_set_operator(c->cr, op);
}
QUARTZ_EXPORT void CGContextSetShadow(CGContextRef c, CGSize offset, CGFloat blur) {
    if (!c)
        return;
    c->gs.shadow.on = true;
    c->gs.shadow.offset = offset;
    // A negative or non-finite blur becomes 0, which gives a sharp shadow. The offset is stored
    // unchecked, because shadowPass tests it when it draws.
    c->gs.shadow.blur = std::isfinite(blur) ? std::max(blur, 0.0) : 0;
    c->gs.shadow.colour = {0, 0, 0, 1.0 / 3.0};
}
QUARTZ_EXPORT void CGContextSetShadowWithColor(CGContextRef c, CGSize offset, CGFloat blur, CGColorRef color) {
    if (!c)
        return;
    // Sets the default shadow first and then replaces its colour or switches it off, so the order
    // of the two parts matters.
    CGContextSetShadow(c, offset, blur);
    if (color)
        c->gs.shadow.colour = color->rgba();
    else
        c->gs.shadow.on = false;
}
QUARTZ_EXPORT void CGContextSetFlatness(CGContextRef, CGFloat) {}

// ---- CTM ----
QUARTZ_EXPORT void CGContextTranslateCTM(CGContextRef c, CGFloat tx, CGFloat ty) {
    ctmStep(c, [&](cairo_matrix_t& m) { cairo_matrix_translate(&m, tx, ty); });
}
QUARTZ_EXPORT void CGContextScaleCTM(CGContextRef c, CGFloat sx, CGFloat sy) {
    ctmStep(c, [&](cairo_matrix_t& m) { cairo_matrix_scale(&m, sx, sy); });
}
QUARTZ_EXPORT void CGContextRotateCTM(CGContextRef c, CGFloat angle) {
    ctmStep(c, [&](cairo_matrix_t& m) {
        if (std::isfinite(angle))
            cairo_matrix_rotate(&m, angle);
        else
            m.xx = NAN;
    });
}
QUARTZ_EXPORT void CGContextConcatCTM(CGContextRef c, CGAffineTransform t) {
    ctmStep(c, [&](cairo_matrix_t& m) {
        // cairo_matrix_t lists its fields as xx, yx, xy, yy, x0, y0, which is the order a, b, c,
        // d, tx, ty. In cairo_matrix_multiply the first operand is applied first, so t acts in the
        // current user space.
        cairo_matrix_t s{t.a, t.b, t.c, t.d, t.tx, t.ty};
        cairo_matrix_t r;
        cairo_matrix_multiply(&r, &s, &m);
        m = r;
    });
}
QUARTZ_EXPORT CGAffineTransform CGContextGetCTM(CGContextRef c) {
    if (!c || !c->cr)
        return CGAffineTransformIdentity;
    cairo_matrix_t m, binv = c->base, r;
    cairo_get_matrix(c->cr, &m);
    if (cairo_matrix_invert(&binv) != CAIRO_STATUS_SUCCESS)
        return CGAffineTransformIdentity;
    // Goes from user space to the device and from there back to base space. In a bitmap context
    // 100 high, a translation by (10, 20) maps y to device 80 − y, and the inverse base turns that
    // into y + 20, so the result has tx 10 and ty 20.
    cairo_matrix_multiply(&r, &m, &binv);
    return CGAffineTransformMake(r.xx, r.yx, r.xy, r.yy, r.x0, r.y0);
}

// ---- Paths ----
QUARTZ_EXPORT void CGContextBeginPath(CGContextRef c) {
    if (c && c->cr)
        cairo_new_path(c->cr);
}
QUARTZ_EXPORT void CGContextMoveToPoint(CGContextRef c, CGFloat x, CGFloat y) {
    // cairo maps points through the CTM as they are added, so later CTM changes do not move what
    // is already in the path.
    if (c && c->cr && finitePair(x, y))
        cairo_move_to(c->cr, x, y);
}
QUARTZ_EXPORT void CGContextAddLineToPoint(CGContextRef c, CGFloat x, CGFloat y) {
    // Without a current point cairo treats the line as a move, so the first call of a path starts
    // it.
    if (c && c->cr && finitePair(x, y))
        cairo_line_to(c->cr, x, y);
}
QUARTZ_EXPORT void CGContextAddCurveToPoint(CGContextRef c, CGFloat cp1x, CGFloat cp1y, CGFloat cp2x, CGFloat cp2y,
                                            CGFloat x, CGFloat y) {
    if (c && c->cr && finitePair(cp1x, cp1y) && finitePair(cp2x, cp2y) && finitePair(x, y))
        cairo_curve_to(c->cr, cp1x, cp1y, cp2x, cp2y, x, y);
}
QUARTZ_EXPORT void CGContextAddQuadCurveToPoint(CGContextRef c, CGFloat cpx, CGFloat cpy, CGFloat x, CGFloat y) {
    if (!c || !c->cr || !finitePair(cpx, cpy) || !finitePair(x, y))
        return;
    // A curve needs a start; without one it begins at its control point.
    if (!cairo_has_current_point(c->cr))
        cairo_move_to(c->cr, cpx, cpy);
    double x0, y0;
    cairo_get_current_point(c->cr, &x0, &y0);
    // The quadratic curve is written as the equal cubic, each control point lying two thirds of
    // the way from an end to cp. From (0, 0) with cp (3, 3) to (6, 0) this gives (2, 2) and (4,
    // 2).
    cairo_curve_to(c->cr, x0 + 2.0 / 3.0 * (cpx - x0), y0 + 2.0 / 3.0 * (cpy - y0), x + 2.0 / 3.0 * (cpx - x),
                   y + 2.0 / 3.0 * (cpy - y), x, y);
}
QUARTZ_EXPORT void CGContextAddArc(CGContextRef c, CGFloat x, CGFloat y, CGFloat radius, CGFloat startAngle,
                                   CGFloat endAngle, int clockwise) {
    if (!c || !c->cr || !finitePair(x, y) || !finitePair(startAngle, endAngle) || !std::isfinite(radius) || radius < 0)
        return;
    // Angles grow from the x axis towards the y axis in user space, as cairo's do.
    if (clockwise)
        cairo_arc_negative(c->cr, x, y, radius, startAngle, endAngle);
    else
        cairo_arc(c->cr, x, y, radius, startAngle, endAngle);
}
QUARTZ_EXPORT void CGContextAddRect(CGContextRef c, CGRect rect) {
    if (c && c->cr)
        addRect(c->cr, rect);
}
QUARTZ_EXPORT void CGContextAddRects(CGContextRef c, const CGRect* rects, size_t count) {
    for (size_t i = 0; rects && i < count; ++i)
        CGContextAddRect(c, rects[i]);
}
QUARTZ_EXPORT void CGContextAddLines(CGContextRef c, const CGPoint* points, size_t count) {
    if (!c || !c->cr || !points || count == 0)
        return;
    // The move starts a new subpath. If the first point is not finite it is skipped, and the lines
    // go on from whatever current point there was.
    CGContextMoveToPoint(c, points[0].x, points[0].y);
    for (size_t i = 1; i < count; ++i)
        CGContextAddLineToPoint(c, points[i].x, points[i].y);
}
QUARTZ_EXPORT void CGContextAddEllipseInRect(CGContextRef c, CGRect rect) {
    if (c && c->cr)
        addEllipse(c->cr, rect);
}
QUARTZ_EXPORT void CGContextAddPath(CGContextRef c, CGPathRef path) {
    if (!c || !c->cr || !path)
        return;
    // The stored points go through the context's current CTM and join the existing path; the
    // CGPath itself is not changed and can be added again.
    for (const auto& e : path->elements) {
        switch (e.op) {
        case CGPath::Move: cairo_move_to(c->cr, e.p[0].x, e.p[0].y); break;
        case CGPath::Line: cairo_line_to(c->cr, e.p[0].x, e.p[0].y); break;
        case CGPath::Curve:
            cairo_curve_to(c->cr, e.p[0].x, e.p[0].y, e.p[1].x, e.p[1].y, e.p[2].x, e.p[2].y);
            break;
        case CGPath::Close: cairo_close_path(c->cr); break;
        }
    }
}
QUARTZ_EXPORT void CGContextClosePath(CGContextRef c) {
    if (c && c->cr)
        cairo_close_path(c->cr);
}
QUARTZ_EXPORT bool CGContextIsPathEmpty(CGContextRef c) {
    if (!c || !c->cr)
        return true;
    // cairo has no direct query for this, so the whole path is copied and the cost grows with its
    // length.
    cairo_path_t* p = cairo_copy_path(c->cr);
    bool empty = p->num_data == 0;
    cairo_path_destroy(p);
    return empty;
}
QUARTZ_EXPORT CGPoint CGContextGetPathCurrentPoint(CGContextRef c) {
    if (!c || !c->cr || !cairo_has_current_point(c->cr))
        return CGPointZero;
    double x, y;
    cairo_get_current_point(c->cr, &x, &y);
    return CGPointMake(x, y);
}
QUARTZ_EXPORT CGRect CGContextGetPathBoundingBox(CGContextRef c) {
    if (CGContextIsPathEmpty(c))
        return CGRectNull;
    // Every point of the path, control points included.
    cairo_path_t* p = cairo_copy_path(c->cr);
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    // header.length counts the header itself, so the points sit at 1..length − 1. A close element
    // has length 1 and adds no point.
    for (int i = 0; i < p->num_data; i += p->data[i].header.length) {
        const cairo_path_data_t* d = &p->data[i];
        for (int k = 1; k < d->header.length; ++k) {
            x0 = std::fmin(x0, d[k].point.x);
            y0 = std::fmin(y0, d[k].point.y);
            x1 = std::fmax(x1, d[k].point.x);
            y1 = std::fmax(y1, d[k].point.y);
        }
    }
    cairo_path_destroy(p);
    // With no points the bounds keep their infinite start values, x0 stays above x1 and the result
    // is null.
    return x0 <= x1 ? CGRectMake(x0, y0, x1 - x0, y1 - y0) : CGRectNull;
}

// ---- Painting ----
QUARTZ_EXPORT void CGContextFillPath(CGContextRef c) { fillCurrent(c, CAIRO_FILL_RULE_WINDING); }
QUARTZ_EXPORT void CGContextEOFillPath(CGContextRef c) { fillCurrent(c, CAIRO_FILL_RULE_EVEN_ODD); }
QUARTZ_EXPORT void CGContextStrokePath(CGContextRef c) { strokeCurrent(c); }
QUARTZ_EXPORT void CGContextDrawPath(CGContextRef c, CGPathDrawingMode mode) {
    switch (mode) {
    case kCGPathFill: fillCurrent(c, CAIRO_FILL_RULE_WINDING); return;
    case kCGPathEOFill: fillCurrent(c, CAIRO_FILL_RULE_EVEN_ODD); return;
    case kCGPathStroke: strokeCurrent(c); return;
    case kCGPathFillStroke:
    case kCGPathEOFillStroke: break;
    default: return;
    }
    // The single modes drop the path inside their helpers; the combined modes share this body and
    // must do it here.
    if (!canPaint(c)) {
        CGContextBeginPath(c);
        return;
    }
    DrawScope scope(c);
    cairo_set_fill_rule(c->cr, mode == kCGPathEOFillStroke ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    // Fill and stroke form one paint step, so the shadow is taken from both together. The fill has
    // to preserve the path for the stroke, which then consumes it.
    paintWithShadow(c, true, [c](cairo_t* cr) {
        setFill(c, cr);
        cairo_fill_preserve(cr);
        setSource(cr, c->gs.stroke, c->gs.alpha);
        cairo_stroke(cr);
    });
}

QUARTZ_EXPORT void CGContextFillRects(CGContextRef c, const CGRect* rects, size_t count) {
    if (!canPaint(c) || !rects)
        return;
    // fillCurrent consumes the path it paints, so the caller's own is set aside first and comes
    // back when keep goes out of scope.
    PathKeeper keep(c->cr);
    // The rectangles share one path and one fill, so a translucent colour does not build up where
    // rectangles of the same orientation overlap.
    for (size_t i = 0; i < count; ++i)
        addRect(c->cr, rects[i]);
    fillCurrent(c, CAIRO_FILL_RULE_WINDING);
}
QUARTZ_EXPORT void CGContextFillRect(CGContextRef c, CGRect rect) { CGContextFillRects(c, &rect, 1); }
QUARTZ_EXPORT void CGContextStrokeRectWithWidth(CGContextRef c, CGRect rect, CGFloat width) {
    if (!canPaint(c) || !std::isfinite(width) || width < 0)
        return;
    PathKeeper keep(c->cr);
    double old = cairo_get_line_width(c->cr);
    // The width is changed only around the stroke and put back by hand, as no state is saved here.
    cairo_set_line_width(c->cr, width);
    addRect(c->cr, rect);
    strokeCurrent(c);
    cairo_set_line_width(c->cr, old);
}
QUARTZ_EXPORT void CGContextStrokeRect(CGContextRef c, CGRect rect) {
    if (c && c->cr)
        CGContextStrokeRectWithWidth(c, rect, cairo_get_line_width(c->cr));
}
QUARTZ_EXPORT void CGContextClearRect(CGContextRef c, CGRect rect) {
    if (!canPaint(c))
        return;
    // Draws directly instead of through paintWithShadow, so shadow, fill colour and alpha play no
    // part. The byte-order scope is therefore opened here.
    DrawScope scope(c);
    PathKeeper keep(c->cr);
    cairo_save(c->cr);
    cairo_set_operator(c->cr, CAIRO_OPERATOR_CLEAR);
    addRect(c->cr, rect);
    // The fill rule may be any left by earlier calls; for a single rectangle both rules give the
    // same area.
    cairo_fill(c->cr);
    cairo_restore(c->cr);
}
QUARTZ_EXPORT void CGContextFillEllipseInRect(CGContextRef c, CGRect rect) {
    if (!canPaint(c))
        return;
    PathKeeper keep(c->cr);
    addEllipse(c->cr, rect);
    fillCurrent(c, CAIRO_FILL_RULE_WINDING);
}
QUARTZ_EXPORT void CGContextStrokeEllipseInRect(CGContextRef c, CGRect rect) {
    if (!canPaint(c))
        return;
    PathKeeper keep(c->cr);
    addEllipse(c->cr, rect);
    strokeCurrent(c);
}

QUARTZ_EXPORT void CGContextDrawImage(CGContextRef c, CGRect rect, CGImageRef image) {
    if (!canPaint(c) || !image || CGRectIsNull(rect) || !quartz::finiteRect(rect))
        return;
    rect = CGRectStandardize(rect);
    if (rect.size.width == 0 || rect.size.height == 0)
        return;
    // The surface belongs to this call and is destroyed on each way out from here. A failed one is
    // given up before any drawing state is touched.
    cairo_surface_t* surface = image->toSurface();
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return;
    }
    DrawScope scope(c);
    PathKeeper keep(c->cr);
    cairo_filter_t filter = c->gs.interpolation == kCGInterpolationNone   ? CAIRO_FILTER_NEAREST
                            : c->gs.interpolation == kCGInterpolationHigh ? CAIRO_FILTER_GOOD
                                                                          : CAIRO_FILTER_BILINEAR;
    const double iw = double(image->width), ih = double(image->height);
    const bool flipped = c->flipped;
    const double alpha = c->gs.alpha;
    paintWithShadow(c, false, [&](cairo_t* cr) {
        cairo_save(cr);
        // Image frame: the top row at the rectangle's top, one unit a pixel.
        if (flipped) {
            // A 200 × 100 image in the rectangle (10, 20, 100, 50) has scale 0.5. Here its pixel
            // (0, 0) lands at (10, 20); in the branch for y upwards it lands at (10, 70), and the
            // negative scale takes the bottom row down to y = 20.
            cairo_translate(cr, rect.origin.x, rect.origin.y);
            cairo_scale(cr, rect.size.width / iw, rect.size.height / ih);
        } else {
            cairo_translate(cr, rect.origin.x, rect.origin.y + rect.size.height);
            cairo_scale(cr, rect.size.width / iw, -rect.size.height / ih);
        }
        // cairo ties a source to the CTM in force when it is set, so the image frame must be
        // complete before this line.
        cairo_set_source_surface(cr, surface, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), filter);
        // Repeating the edge pixels stops the filter from mixing transparent surroundings into the
        // border of a scaled image. The clip below keeps the padding inside the rectangle.
        cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
        cairo_rectangle(cr, 0, 0, iw, ih);
        cairo_clip(cr);
        cairo_paint_with_alpha(cr, alpha);
        cairo_restore(cr);
    });
    cairo_surface_destroy(surface);
}

QUARTZ_EXPORT void CGContextDrawShading(CGContextRef c, CGShadingRef shading) {
    if (!canPaint(c) || !shading)
        return;
    const CGPoint s = shading->start, e = shading->end;
    // An axis of zero length has no direction, so nothing is painted.
    if (!finitePair(s.x, s.y) || !finitePair(e.x, e.y) || (s.x == e.x && s.y == e.y))
        return;
    const CGFunction& f = *shading->function;
    const size_t comps = shading->space->grey ? 1 : 3;
    // The function must give at least the colour components, 1 for grey or 3 for RGB; one more is
    // read as alpha.
    if (f.domain.size() < 2 || f.rangeDimension < comps)
        return;
    // The function sampled into gradient stops over the axis.
    constexpr int kSamples = 256;
    cairo_pattern_t* pat = cairo_pattern_create_linear(s.x, s.y, e.x, e.y);
    std::vector<CGFloat> out(f.rangeDimension);
    for (int i = 0; i < kSamples; ++i) {
        // Dividing by 255 puts the last sample exactly on the end of the axis. For a domain of
        // 0..2, sample 51 has t = 0.2 and input 0.4.
        const double t = double(i) / (kSamples - 1);
        const CGFloat in = f.domain[0] + t * (f.domain[1] - f.domain[0]);
        // Cleared for each sample, so an output the callback leaves unset counts as 0 and not as
        // the value of the sample before.
        std::fill(out.begin(), out.end(), 0.0);
        f.callbacks.evaluate(f.info, &in, out.data());
        for (size_t k = 0; k < f.range.size() / 2 && k < out.size(); ++k)
            out[k] = std::clamp(out[k], f.range[2 * k], f.range[2 * k + 1]);
        const double a = f.rangeDimension > comps ? clamp01q(out[comps]) : 1.0;
        if (comps == 1)
            cairo_pattern_add_color_stop_rgba(pat, t, clamp01q(out[0]), clamp01q(out[0]), clamp01q(out[0]), a);
        else
            cairo_pattern_add_color_stop_rgba(pat, t, clamp01q(out[0]), clamp01q(out[1]), clamp01q(out[2]), a);
    }
    // Padding extends the colours past both ends; an end that must not be extended is cut off by
    // the clip in the lambda. This way one end can be open and the other closed.
    cairo_pattern_set_extend(pat, CAIRO_EXTEND_PAD);
    // Opened after the sampling, so the evaluate callback runs while the bitmap is still in its
    // own byte order.
    DrawScope scope(c);
    PathKeeper keep(c->cr);
    const bool cutStart = !shading->extendStart, cutEnd = !shading->extendEnd;
    const double alpha = c->gs.alpha;
    paintWithShadow(c, false, [&](cairo_t* cr) {
        cairo_save(cr);
        cairo_set_source(cr, pat);
        if (cutStart || cutEnd) {
            // The band between the perpendiculars at the ends (or the half-plane past the kept end),
            // built in device space so it covers any clip.
            double sx = s.x, sy = s.y, ex = e.x, ey = e.y;
            cairo_user_to_device(cr, &sx, &sy);
            cairo_user_to_device(cr, &ex, &ey);
            double ux = ex - sx, uy = ey - sy, len = std::hypot(ux, uy);
            if (len > 0) {
                ux /= len, uy /= len;
                int x0, y0, x1, y1;
                quartz::deviceClipPublic(cr, x0, y0, x1, y1);
                // Exceeds the distance from either end to any point of the clip box, so edges
                // placed this far out lie beyond everything visible.
                const double big = 4.0 * (std::hypot(x1 - x0, y1 - y0) + std::hypot(sx - x0, sy - y0) +
                                          std::hypot(ex - x0, ey - y0)) + 16;
                // Positions along the axis in device pixels. For a length of 100 with the start
                // cut and the end kept, the band runs from 0 to 100 + big.
                const double from = cutStart ? 0 : -big, to = cutEnd ? len : len + big;
                // A unit vector at right angles to the axis; the band reaches big to either side
                // along it.
                const double vx = -uy, vy = ux;
                cairo_matrix_t m;
                cairo_get_matrix(cr, &m);
                cairo_identity_matrix(cr);
                cairo_new_path(cr);
                cairo_move_to(cr, sx + ux * from + vx * big, sy + uy * from + vy * big);
                cairo_line_to(cr, sx + ux * to + vx * big, sy + uy * to + vy * big);
                cairo_line_to(cr, sx + ux * to - vx * big, sy + uy * to - vy * big);
                cairo_line_to(cr, sx + ux * from - vx * big, sy + uy * from - vy * big);
                cairo_close_path(cr);
                // The path is already in device space, so putting the CTM back does not move it,
                // and the gradient is painted under the matrix it was meant for.
                cairo_set_matrix(cr, &m);
                cairo_clip(cr);
            }
        }
        cairo_paint_with_alpha(cr, alpha);
        cairo_restore(cr);
    });
    cairo_pattern_destroy(pat);
}

// ---- Clipping ----
QUARTZ_EXPORT void CGContextClip(CGContextRef c) {
    if (!c || !c->cr)
        return;
    // The rule is not put back, unlike in the other clip calls; the fills choose their own rule
    // before they paint. cairo_clip consumes the path and can only narrow the clip, so widening it
    // again takes a restore.
    cairo_set_fill_rule(c->cr, CAIRO_FILL_RULE_WINDING);
    cairo_clip(c->cr);
}
QUARTZ_EXPORT void CGContextEOClip(CGContextRef c) {
    if (!c || !c->cr)
        return;
    cairo_fill_rule_t old = cairo_get_fill_rule(c->cr);
    cairo_set_fill_rule(c->cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_clip(c->cr);
    cairo_set_fill_rule(c->cr, old);
}
QUARTZ_EXPORT void CGContextClipToRects(CGContextRef c, const CGRect* rects, size_t count) {
    if (!c || !c->cr || !rects)
        return;
    PathKeeper keep(c->cr);
    // All rectangles go into one path, so the new clip is the old one cut to their union. Clipping
    // to them one after another would give their intersection.
    for (size_t i = 0; i < count; ++i)
        addRect(c->cr, rects[i]);
    cairo_fill_rule_t old = cairo_get_fill_rule(c->cr);
    cairo_set_fill_rule(c->cr, CAIRO_FILL_RULE_WINDING);
    cairo_clip(c->cr);  // an empty path clips everything away, as an empty rectangle should
    cairo_set_fill_rule(c->cr, old);
}
QUARTZ_EXPORT void CGContextClipToRect(CGContextRef c, CGRect rect) { CGContextClipToRects(c, &rect, 1); }
QUARTZ_EXPORT CGRect CGContextGetClipBoundingBox(CGContextRef c) {
    if (!c || !c->cr)
        return CGRectNull;
    double x0, y0, x1, y1;
    // Mapped back through the current CTM, so under a rotation the box is larger than the clip
    // itself.
    cairo_clip_extents(c->cr, &x0, &y0, &x1, &y1);
    return CGRectMake(x0, y0, x1 - x0, y1 - y0);
}

} // extern "C"
