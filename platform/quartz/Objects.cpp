// Colour spaces, colours, data providers, functions, shadings and paths.

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <new>

#include "platform/quartz/QuartzInternal.h"

namespace quartz {

// Creates the reference-counted objects that drawing code passes around and answers queries about
// them. Create calls hand back an object the caller owns, and objects built from others, such as a
// colour from its space or a shading from its space and function, take their own references and
// drop them in their destructors. Paths store points already transformed, and hit testing replays
// those elements into a temporary cairo context. The type ids are registered together on first
// use, and the object constructors read them from here.
const TypeIds& typeIds() {
    // The order must match the fields of TypeIds. They all share one type, so two swapped entries
    // would still compile and give objects the wrong type id.
    static const TypeIds ids{cf::registerType("CGContext"),    cf::registerType("CGImage"),
                             cf::registerType("CGColorSpace"), cf::registerType("CGColor"),
                             cf::registerType("CGDataProvider"), cf::registerType("CGFunction"),
                             cf::registerType("CGShading"),    cf::registerType("CGPath")};
    return ids;
}

// Accepts null, as releaseRef does, so the public retain and release calls and the destructors can
// pass on a reference that was never set.
void retainRef(const cf::Object* o) {
    if (o)
        o->retain();
}
void releaseRef(const cf::Object* o) {
    if (o)
        o->release();
}

namespace {
// NaN is tested first because std::clamp compares with < and would hand NaN back unchanged.
double clamp01(double v) { return std::isnan(v) ? 0 : std::clamp(v, 0.0, 1.0); }
} // namespace

// The colour's own alpha and the context's alpha multiply: 0.5 with 0.5 paints at 0.25. Clamping
// follows the product, so a factor above 1 cannot push the result past opaque.
void setSource(cairo_t* cr, const Rgba& c, double alpha) {
    cairo_set_source_rgba(cr, c.r, c.g, c.b, clamp01(c.a * alpha));
}

} // namespace quartz

using quartz::finitePair;

using quartz::releaseRef;
using quartz::retainRef;

CGColor::~CGColor() { releaseRef(space); }

// Reads comps by the layout of the space. Grey keeps its alpha in comps[1], so grey 0.4 with alpha
// 0.5 becomes 0.4, 0.4, 0.4, 0.5. Otherwise, also without a space, four values are read as red,
// green, blue and alpha. The stored components stay unclamped; only this result is limited to
// 0..1.
quartz::Rgba CGColor::rgba() const {
    auto c = [](double v) { return std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0); };
    if (space && space->grey)
        return {c(comps[0]), c(comps[0]), c(comps[0]), c(comps[1])};
    return {c(comps[0]), c(comps[1]), c(comps[2]), c(comps[3])};
}

// The two create calls fill different fields: one sets the release callback, the other cfData. The
// callback gets back the same info, pointer and size that were given at creation.
CGDataProvider::~CGDataProvider() {
    if (release)
        release(info, data, size);
    if (cfData)
        CFRelease(cfData);
}

CGFunction::~CGFunction() {
    if (callbacks.releaseInfo)
        callbacks.releaseInfo(info);
}

CGShading::~CGShading() {
    releaseRef(space);
    releaseRef(function);
}

extern "C" {

// ---- Colour spaces and colours ----
QUARTZ_EXPORT CGColorSpaceRef CGColorSpaceCreateDeviceRGB(void) { return new (std::nothrow) CGColorSpace(false); }
QUARTZ_EXPORT CGColorSpaceRef CGColorSpaceCreateDeviceGray(void) { return new (std::nothrow) CGColorSpace(true); }
QUARTZ_EXPORT CGColorSpaceRef CGColorSpaceRetain(CGColorSpaceRef s) {
    retainRef(s);
    return s;
}
QUARTZ_EXPORT void CGColorSpaceRelease(CGColorSpaceRef s) { releaseRef(s); }
QUARTZ_EXPORT size_t CGColorSpaceGetNumberOfComponents(CGColorSpaceRef s) { return s ? (s->grey ? 1 : 3) : 0; }
QUARTZ_EXPORT CGColorSpaceModel CGColorSpaceGetModel(CGColorSpaceRef s) {
    return s ? (s->grey ? kCGColorSpaceModelMonochrome : kCGColorSpaceModelRGB) : kCGColorSpaceModelUnknown;
}
QUARTZ_EXPORT CFTypeID CGColorSpaceGetTypeID(void) { return quartz::typeIds().colorSpace; }

// Copies the components, so the caller's array may go away afterwards. It must hold one value per
// component of the space plus a final alpha: two for grey, four for RGB.
QUARTZ_EXPORT CGColorRef CGColorCreate(CGColorSpaceRef space, const CGFloat* components) {
    if (!space || !components)
        return nullptr;
    auto* c = new (std::nothrow) CGColor;
    if (!c)
        return nullptr;
    c->space = CGColorSpaceRetain(space);
    // The space's component count leaves out alpha, hence the extra one. The result is 2 or 4,
    // which fits the five slots of comps.
    c->count = CGColorSpaceGetNumberOfComponents(space) + 1;
    std::copy(components, components + c->count, c->comps);
    return c;
}
QUARTZ_EXPORT CGColorRef CGColorCreateGenericRGB(CGFloat r, CGFloat g, CGFloat b, CGFloat a) {
    CGColorSpaceRef s = CGColorSpaceCreateDeviceRGB();
    const CGFloat comps[4] = {r, g, b, a};
    CGColorRef c = CGColorCreate(s, comps);
    // The colour holds its own reference to the space by now, so this gives up the one from the
    // create call. If the space could not be allocated, both calls accept the null and the result
    // is null.
    CGColorSpaceRelease(s);
    return c;
}
QUARTZ_EXPORT CGColorRef CGColorCreateGenericGray(CGFloat gray, CGFloat a) {
    CGColorSpaceRef s = CGColorSpaceCreateDeviceGray();
    const CGFloat comps[2] = {gray, a};
    CGColorRef c = CGColorCreate(s, comps);
    CGColorSpaceRelease(s);
    return c;
}
QUARTZ_EXPORT CGColorRef CGColorRetain(CGColorRef c) {
    retainRef(c);
    return c;
}
QUARTZ_EXPORT void CGColorRelease(CGColorRef c) { releaseRef(c); }
QUARTZ_EXPORT size_t CGColorGetNumberOfComponents(CGColorRef c) { return c ? c->count : 0; }
// Points into the colour object itself, so it is valid only while the colour is alive.
QUARTZ_EXPORT const CGFloat* CGColorGetComponents(CGColorRef c) { return c ? c->comps : nullptr; }
// Alpha is the last stored component: index 1 for grey, index 3 for RGB.
QUARTZ_EXPORT CGFloat CGColorGetAlpha(CGColorRef c) { return c ? c->comps[c->count - 1] : 0; }
// Returns the colour's own reference without retaining it. A caller that keeps the space longer
// than the colour must retain it.
QUARTZ_EXPORT CGColorSpaceRef CGColorGetColorSpace(CGColorRef c) { return c ? c->space : nullptr; }
QUARTZ_EXPORT CFTypeID CGColorGetTypeID(void) { return quartz::typeIds().color; }

// ---- Data providers ----
QUARTZ_EXPORT CGDataProviderRef CGDataProviderCreateWithData(void* info, const void* data, size_t size,
                                                             CGDataProviderReleaseDataCallback releaseData) {
    // Null data is accepted with size 0, giving an empty provider. When null is returned the
    // release callback has not been run, so the data still belongs to the caller.
    if (!data && size)
        return nullptr;
    auto* p = new (std::nothrow) CGDataProvider;
    if (!p)
        return nullptr;
    p->info = info;
    // The bytes are not copied. They must stay valid until the release callback runs, when the
    // last reference goes.
    p->data = static_cast<const uint8_t*>(data);
    p->size = size;
    p->release = releaseData;
    return p;
}
QUARTZ_EXPORT CGDataProviderRef CGDataProviderCreateWithCFData(CFDataRef data) {
    if (!data)
        return nullptr;
    auto* p = new (std::nothrow) CGDataProvider;
    if (!p)
        return nullptr;
    p->cfData = static_cast<CFDataRef>(CFRetain(data));
    // Points into the CFData's own bytes, so the retain above has to last as long as the provider.
    p->data = CFDataGetBytePtr(data);
    p->size = static_cast<size_t>(CFDataGetLength(data));
    return p;
}
QUARTZ_EXPORT CFDataRef CGDataProviderCopyData(CGDataProviderRef p) {
    if (!p)
        return nullptr;
    // Copies the bytes as they are at this call; the new CFData does not depend on the provider
    // afterwards.
    return CFDataCreate(nullptr, p->data, CFIndex(p->size));
}
QUARTZ_EXPORT CGDataProviderRef CGDataProviderRetain(CGDataProviderRef p) {
    retainRef(p);
    return p;
}
QUARTZ_EXPORT void CGDataProviderRelease(CGDataProviderRef p) { releaseRef(p); }
QUARTZ_EXPORT CFTypeID CGDataProviderGetTypeID(void) { return quartz::typeIds().provider; }

// ---- Functions and shadings ----
QUARTZ_EXPORT CGFunctionRef CGFunctionCreate(void* info, size_t domainDimension, const CGFloat* domain,
                                             size_t rangeDimension, const CGFloat* range,
                                             const CGFunctionCallbacks* callbacks) {
    // Both dimensions must be 1 to 8 and an evaluate callback is required. On a refusal
    // releaseInfo is not called, so info stays with the caller.
    if (!callbacks || !callbacks->evaluate || domainDimension == 0 || rangeDimension == 0 || domainDimension > 8 ||
        rangeDimension > 8)
        return nullptr;
    auto* f = new (std::nothrow) CGFunction;
    if (!f)
        return nullptr;
    f->info = info;
    // Bounds come as low, high pairs, so two inputs read four values. Without a domain, each input
    // gets 0 to 1.
    if (domain)
        f->domain.assign(domain, domain + 2 * domainDimension);
    else
        for (size_t i = 0; i < domainDimension; ++i)
            f->domain.insert(f->domain.end(), {0.0, 1.0});
    // Without a range the vector stays empty, which tells "no bounds given" apart from real ones;
    // rangeDimension still records the number of outputs.
    if (range)
        f->range.assign(range, range + 2 * rangeDimension);
    f->rangeDimension = rangeDimension;
    // The callback struct is copied, so the caller's may be temporary. The destructor takes
    // releaseInfo from this copy.
    f->callbacks = *callbacks;
    return f;
}
QUARTZ_EXPORT CGFunctionRef CGFunctionRetain(CGFunctionRef f) {
    retainRef(f);
    return f;
}
QUARTZ_EXPORT void CGFunctionRelease(CGFunctionRef f) { releaseRef(f); }

QUARTZ_EXPORT CGShadingRef CGShadingCreateAxial(CGColorSpaceRef space, CGPoint start, CGPoint end,
                                                CGFunctionRef function, bool extendStart, bool extendEnd) {
    if (!space || !function)
        return nullptr;
    auto* s = new (std::nothrow) CGShading;
    if (!s)
        return nullptr;
    // Both references are taken here and dropped by the destructor, so the caller may release its
    // own right after creation.
    s->space = CGColorSpaceRetain(space);
    s->function = CGFunctionRetain(function);
    s->start = start;
    s->end = end;
    s->extendStart = extendStart;
    s->extendEnd = extendEnd;
    return s;
}
QUARTZ_EXPORT CGShadingRef CGShadingRetain(CGShadingRef s) {
    retainRef(s);
    return s;
}
QUARTZ_EXPORT void CGShadingRelease(CGShadingRef s) { releaseRef(s); }
QUARTZ_EXPORT CFTypeID CGShadingGetTypeID(void) { return quartz::typeIds().shading; }

// ---- Paths ----
namespace {
// Applied as points are added, so a path holds final coordinates and later changes to the matrix
// do not affect it. A null matrix leaves the point as it is.
CGPoint map(const CGAffineTransform* m, CGFloat x, CGFloat y) {
    return m ? CGPointApplyAffineTransform(CGPointMake(x, y), *m) : CGPointMake(x, y);
}
// Appends an element whole or not at all: one infinite or NaN coordinate drops the entire call, so
// a curve is never stored with some of its points missing. At most three points fit.
void add(CGMutablePathRef path, CGPath::Op op, std::initializer_list<CGPoint> pts) {
    CGPath::Element e{op, {}};
    size_t i = 0;
    for (CGPoint p : pts) {
        if (!finitePair(p.x, p.y))
            return;
        e.p[i++] = p;
    }
    path->elements.push_back(e);
}
} // namespace

QUARTZ_EXPORT CGMutablePathRef CGPathCreateMutable(void) { return new (std::nothrow) CGPath; }
QUARTZ_EXPORT CGPathRef CGPathRetain(CGPathRef p) {
    retainRef(p);
    return p;
}
QUARTZ_EXPORT void CGPathRelease(CGPathRef p) { releaseRef(p); }
QUARTZ_EXPORT CFTypeID CGPathGetTypeID(void) { return quartz::typeIds().path; }

QUARTZ_EXPORT void CGPathMoveToPoint(CGMutablePathRef path, const CGAffineTransform* m, CGFloat x, CGFloat y) {
    if (path)
        add(path, CGPath::Move, {map(m, x, y)});
}
QUARTZ_EXPORT void CGPathAddLineToPoint(CGMutablePathRef path, const CGAffineTransform* m, CGFloat x, CGFloat y) {
    if (path)
        add(path, CGPath::Line, {map(m, x, y)});
}
QUARTZ_EXPORT void CGPathAddCurveToPoint(CGMutablePathRef path, const CGAffineTransform* m, CGFloat cp1x,
                                         CGFloat cp1y, CGFloat cp2x, CGFloat cp2y, CGFloat x, CGFloat y) {
    if (path)
        add(path, CGPath::Curve, {map(m, cp1x, cp1y), map(m, cp2x, cp2y), map(m, x, y)});
}
QUARTZ_EXPORT void CGPathAddRect(CGMutablePathRef path, const CGAffineTransform* m, CGRect r) {
    if (!path || CGRectIsNull(r))
        return;
    CGFloat x0 = r.origin.x, y0 = r.origin.y, x1 = x0 + r.size.width, y1 = y0 + r.size.height;
    // The far corner is checked as well because origin plus size can overflow to infinity even
    // when both are finite.
    if (!finitePair(x0, y0) || !finitePair(x1, y1))
        return;
    // A rectangle at 10, 20 sized 30 by 40 becomes a move to 10, 20, lines to 40, 20, then 40, 60,
    // then 10, 60, and a close. Corners are mapped one by one, so a rotating matrix gives a true
    // rotated outline.
    add(path, CGPath::Move, {map(m, x0, y0)});
    add(path, CGPath::Line, {map(m, x1, y0)});
    add(path, CGPath::Line, {map(m, x1, y1)});
    add(path, CGPath::Line, {map(m, x0, y1)});
    path->elements.push_back({CGPath::Close, {}});
}
QUARTZ_EXPORT void CGPathCloseSubpath(CGMutablePathRef path) {
    if (path)
        path->elements.push_back({CGPath::Close, {}});
}
// Counts elements, not area: a path holding just a move or a close is not empty.
QUARTZ_EXPORT bool CGPathIsEmpty(CGPathRef path) { return !path || path->elements.empty(); }

QUARTZ_EXPORT CGRect CGPathGetBoundingBox(CGPathRef path) {
    if (CGPathIsEmpty(path))
        return CGRectNull;
    // Starting from the null rectangle keeps the origin out of the box; a path with only close
    // elements returns it unchanged.
    CGRect box = CGRectNull;
    for (const auto& e : path->elements) {
        // The number of points in use per element. Curve control points count too, so the box can
        // exceed the drawn curve: from 0, 0 through 0, 10 and 10, 10 to 10, 0 it is 10 high,
        // though the curve peaks at 7.5.
        int n = e.op == CGPath::Curve ? 3 : (e.op == CGPath::Close ? 0 : 1);
        for (int i = 0; i < n; ++i)
            box = CGRectUnion(box, CGRectMake(e.p[i].x, e.p[i].y, 0, 0));
    }
    return box;
}

QUARTZ_EXPORT bool CGPathContainsPoint(CGPathRef path, const CGAffineTransform* m, CGPoint point, bool eoFill) {
    if (CGPathIsEmpty(path) || !finitePair(point.x, point.y))
        return false;
    // One pixel is enough: cairo needs a surface to make a context, but cairo_in_fill ignores the
    // surface's size.
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
    cairo_t* cr = cairo_create(s);
    if (m) {
        cairo_matrix_t cm{m->a, m->b, m->c, m->d, m->tx, m->ty};
        // Inverts in place to learn whether the matrix can be undone. One that flattens the plane
        // cannot, and the answer is then false; setting it would put the context in an error
        // state.
        if (cairo_matrix_invert(&cm) != CAIRO_STATUS_SUCCESS) {
            cairo_destroy(cr);
            cairo_surface_destroy(s);
            return false;
        }
        // The test left the inverse in cm, so inverting again brings back the forward matrix. It
        // must be set before the path is replayed, since cairo transforms points as they are
        // added.
        cairo_matrix_invert(&cm);
        cairo_set_matrix(cr, &cm);
    }
    for (const auto& e : path->elements) {
        switch (e.op) {
        case CGPath::Move: cairo_move_to(cr, e.p[0].x, e.p[0].y); break;
        case CGPath::Line: cairo_line_to(cr, e.p[0].x, e.p[0].y); break;
        case CGPath::Curve:
            cairo_curve_to(cr, e.p[0].x, e.p[0].y, e.p[1].x, e.p[1].y, e.p[2].x, e.p[2].y);
            break;
        case CGPath::Close: cairo_close_path(cr); break;
        }
    }
    // The rule matters where outlines overlap. Inside two nested rectangles drawn in the same
    // direction the winding count is 2, so the point is in by winding but out by even-odd.
    cairo_set_fill_rule(cr, eoFill ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    // The point is in the mapped path's space; map it back into the path's own.
    double px = point.x, py = point.y;
    // With a matrix that doubles both axes, the point 10, 10 becomes 5, 5, which lies inside a
    // stored rectangle from 0 to 6. Without a matrix the point is unchanged.
    cairo_device_to_user(cr, &px, &py);
    bool in = cairo_in_fill(cr, px, py);
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    return in;
}

} // extern "C"
