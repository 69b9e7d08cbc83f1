// Theme text boxes over cairo's text, or over fixed metrics for tests.

#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/quartz/QuartzInternal.h"

namespace {

// Lays out one line of text in a theme font, then reports its size or draws it in a box. Both
// HITheme calls take the same path: fontFor picks the font, an Engine is built for it, and layOut
// converts, cuts and measures the string. Drawing then places the result by the flushness settings
// and paints it with the same Engine, so measured and drawn widths match. The process-wide state
// is this switch and the port font behind its mutex; an Engine reads the switch once, when it is
// built.
std::atomic<bool> gFixedMetrics{false};

constexpr char32_t kEllipsis = 0x2026;
constexpr const char* kFace = "DejaVu Sans";

struct Font {
    double size;
    bool bold;
    bool italic = false;
    std::string face = kFace;
};

// Font id 200: the face the current port's text font names (any thread may draw).
std::mutex gPortFontMutex;
Font gPortFont{12.0, false};  // guarded by gPortFontMutex

// Returns a copy made while the lock is held, so a caller can use the face string after another
// thread has replaced the port font.
Font portFont() {
    std::lock_guard lock(gPortFontMutex);
    return gPortFont;
}

// Returns false for an id not listed here, which callers turn into paramErr. The two-value braces
// also reset italic and face to their defaults, so only the current port font can bring in another
// face or a slant.
bool fontFor(const HIThemeTextInfo& info, Font& f) {
    switch (info.fontID) {
    case kThemeSystemFont: f = {13, false}; break;
    case kThemeSmallSystemFont: f = {11, false}; break;
    case kThemeSmallEmphasizedSystemFont: f = {11, true}; break;
    case kThemeViewsFont: f = {10, false}; break;
    case kThemeEmphasizedSystemFont: f = {13, true}; break;
    case kThemeApplicationFont: f = {12, false}; break;
    case kThemeLabelFont: f = {10, false}; break;
    case kThemeMiniSystemFont: f = {9, false}; break;
    case kThemeCurrentPortFont: f = portFont(); break;
    default: return false;
    }
    // A positive finite size in the info overrides the one from the id, for the port font too;
    // zero, negative, NaN or infinite keeps the id's size.
    if (std::isfinite(info.fontSize) && info.fontSize > 0)
        f.size = std::min(info.fontSize, 1000.0);
    return true;
}

std::u32string codePoints(CFStringRef s) {
    CFIndex n = CFStringGetLength(s);
    std::vector<UniChar> u(size_t(std::max<CFIndex>(n, 0)));
    if (n > 0)
        CFStringGetCharacters(s, CFRangeMake(0, n), u.data());
    std::u32string out;
    out.reserve(u.size());
    for (size_t i = 0; i < u.size(); ++i) {
        char32_t c = u[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < u.size() && u[i + 1] >= 0xDC00 && u[i + 1] < 0xE000) {
            // Joins a surrogate pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            // The extra step of i keeps the low half from being read again as a lone surrogate.
            c = 0x10000 + ((c - 0xD800) << 10) + (u[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;  // a lone surrogate
        }
        // One line: breaks and other controls become spaces.
        out.push_back(c < 0x20 || c == 0x7F ? U' ' : c);
    }
    return out;
}

// Expects code points as codePoints makes them, with no surrogates left. The ellipsis 0x2026 takes
// the three-byte branch and becomes E2 80 A6.
std::string utf8(const std::u32string& s) {
    std::string o;
    for (char32_t c : s) {
        if (c < 0x80) {
            o += char(c);
        } else if (c < 0x800) {
            o += char(0xC0 | (c >> 6));
            o += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            o += char(0xE0 | (c >> 12));
            o += char(0x80 | ((c >> 6) & 0x3F));
            o += char(0x80 | (c & 0x3F));
        } else {
            o += char(0xF0 | (c >> 18));
            o += char(0x80 | ((c >> 12) & 0x3F));
            o += char(0x80 | ((c >> 6) & 0x3F));
            o += char(0x80 | (c & 0x3F));
        }
    }
    return o;
}

// Measures and paints one line in a frame with y downwards and the baseline at y.
class Engine {
public:
    // The switch is copied into fixed_, so flipping it while this Engine lives cannot mix fixed
    // and real metrics. The font must be selected before the extents are read, since ascent and
    // descent come from cr_'s current font.
    explicit Engine(const Font& f) : font_(f), fixed_(gFixedMetrics.load()) {
        // Text fills cairo's and fontconfig's process-wide caches; they are given back at exit.
        static std::once_flag cleanup;
        // Runs once per process, so later Engines do not register the exit handler again.
        std::call_once(cleanup, [] {
            std::atexit([] {
                cairo_debug_reset_static_data();
                FcFini();
            });
        });
        // Nothing is painted on this one-pixel surface; it only gives cairo a context to measure
        // with, so text can be measured without a target context.
        scratch_ = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
        cr_ = cairo_create(scratch_);
        select(cr_);
        cairo_font_extents_t fe;
        if (fixed_) {
            ascent_ = f.size * 9 / 10;
            descent_ = f.size * 3 / 10;
        } else {
            cairo_font_extents(cr_, &fe);
            ascent_ = fe.ascent;
            descent_ = fe.descent;
        }
    }
    ~Engine() {
        cairo_destroy(cr_);
        cairo_surface_destroy(scratch_);
    }
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    double ascent() const { return ascent_; }
    double descent() const { return descent_; }
    // This is the advance, not the ink box, so trailing spaces count. With fixed metrics a code
    // point is 3/5 of the size wide: four at size 10 make 24.
    double width(const std::u32string& s) const {
        if (fixed_)
            return double(s.size()) * font_.size * 3 / 5;
        cairo_text_extents_t te;
        cairo_text_extents(cr_, utf8(s).c_str(), &te);
        return te.x_advance;
    }
    // The caller sets the colour and supplies an empty path, because the fixed branch fills
    // whatever path cr holds along with its own blocks.
    void paint(cairo_t* cr, const std::u32string& s, double x, double baseline) const {
        if (fixed_) {
            const double adv = font_.size * 3 / 5;
            for (size_t i = 0; i < s.size(); ++i) {
                double gx = x + double(i) * adv;
                if (s[i] == U' ')
                    continue;
                // The ellipsis is a block a third as high as a letter's, sitting on the baseline,
                // so a cut shows up in the pixels.
                if (s[i] == kEllipsis)
                    cairo_rectangle(cr, gx, baseline - ascent_ / 3, adv, ascent_ / 3);
                else
                    cairo_rectangle(cr, gx, baseline - ascent_, adv, ascent_);
            }
            cairo_fill(cr);
            return;
        }
        select(cr);
        if (cairo_get_antialias(cr) == CAIRO_ANTIALIAS_NONE) {
            // Antialiasing off reaches the glyphs too.
            cairo_font_options_t* o = cairo_font_options_create();
            // Starts from the options select has just set, so the hinting choices survive and only
            // antialiasing changes.
            cairo_get_font_options(cr, o);
            cairo_font_options_set_antialias(o, CAIRO_ANTIALIAS_NONE);
            cairo_set_font_options(cr, o);
            cairo_font_options_destroy(o);
        }
        cairo_move_to(cr, x, baseline);
        cairo_show_text(cr, utf8(s).c_str());
        // cairo_show_text leaves a current point after the last glyph; this drops it.
        cairo_new_path(cr);
    }

private:
    void select(cairo_t* cr) const {
        cairo_select_font_face(cr, font_.face.c_str(), font_.italic ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
                               font_.bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
        cairo_set_font_size(cr, font_.size);
        // Unhinted metrics: widths do not depend on the CTM, so measuring and drawing agree.
        cairo_font_options_t* o = cairo_font_options_create();
        cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_NONE);
        cairo_set_font_options(cr, o);
        cairo_font_options_destroy(o);
    }

    Font font_;
    bool fixed_;
    cairo_surface_t* scratch_;
    cairo_t* cr_;
    double ascent_ = 0, descent_ = 0;
};

// The text cut to `limit` with an ellipsis at `where`, keeping as many characters as fit (the
// middle form keeps one more at the head than at the tail when the count is odd).
std::u32string truncate(const Engine& e, const std::u32string& s, double limit, HIThemeTextTruncation where,
                        bool& happened) {
    happened = false;
    // An empty string has width 0 and returns here for any limit above 0, so below this line s has
    // at least one character and s.size() - 1 cannot wrap.
    if (where == kHIThemeTextTruncationNone || e.width(s) <= limit)
        return s;
    happened = true;
    auto candidate = [&](size_t n) {
        std::u32string o;
        switch (where) {
        case kHIThemeTextTruncationStart:
            o = std::u32string(1, kEllipsis) + s.substr(s.size() - n);
            break;
        case kHIThemeTextTruncationMiddle: {
            // n = 5 keeps 3 at the head and 2 at the tail.
            size_t head = (n + 1) / 2, tail = n / 2;
            o = s.substr(0, head) + kEllipsis + s.substr(s.size() - tail);
            break;
        }
        default: o = s.substr(0, n) + kEllipsis; break;
        }
        return o;
    };
    // The whole string is already known not to fit, so at most size - 1 characters are kept. The
    // ellipsis alone is returned even when it is wider than the limit.
    size_t lo = 0, hi = s.size() - 1;  // candidate(lo) is the ellipsis alone, always kept
    while (lo < hi) {
        // Rounding up makes lo = mid always advance; rounding down would loop forever at hi = lo +
        // 1. With fixed metrics at size 10, "abcdefgh" and limit 30: mid 4 fits at 30, 6 and 5 do
        // not, so four characters stay.
        size_t mid = (lo + hi + 1) / 2;
        if (e.width(candidate(mid)) <= limit)
            lo = mid;
        else
            hi = mid - 1;
    }
    return candidate(lo);
}

bool validString(CFTypeRef s) { return s && CFGetTypeID(s) == CFStringGetTypeID(); }

struct Layout {
    std::u32string text;
    double width, ascent, descent;
};

// A limit of 0 or less means no limit, so the text is kept whole. Either way truncationHappened is
// written back to the caller's info, and the width is that of the text after cutting.
Layout layOut(const Engine& e, CFStringRef s, double limit, HIThemeTextInfo& info) {
    Layout l;
    bool happened = false;
    l.text = codePoints(s);
    if (limit > 0)
        l.text = truncate(e, l.text, limit, info.truncationPosition, happened);
    info.truncationHappened = happened;
    l.width = e.width(l.text);
    l.ascent = e.ascent();
    l.descent = e.descent();
    return l;
}

} // namespace

extern "C" {

QUARTZ_EXPORT void QuartzStandInUseFixedTextMetrics(bool on) { gFixedMetrics.store(on); }
QUARTZ_EXPORT bool QuartzStandInUsesFixedTextMetrics(void) { return gFixedMetrics.load(); }
QUARTZ_EXPORT void QuartzStandInSetCurrentPortFont(CGFloat size, bool bold) {
    QuartzStandInSetCurrentPortFontFace(nullptr, size, bold, false);
}

QUARTZ_EXPORT void QuartzStandInSetCurrentPortFontFace(const char* family, CGFloat size, bool bold, bool italic) {
    // A bad size leaves the previous port font in place, face and style included.
    if (!std::isfinite(size) || size <= 0)
        return;
    std::lock_guard lock(gPortFontMutex);
    gPortFont = Font{std::min(size, 1000.0), bold, italic, family && *family ? family : kFace};
}

QUARTZ_EXPORT bool QuartzStandInGetCurrentPortFont(char* family, size_t familySize, CGFloat* size, bool* bold,
                                                   bool* italic) {
    const Font f = portFont();
    if (family && familySize) {
        // One byte is kept for the terminator: a buffer of 5 receives "Deja" from "DejaVu Sans".
        const size_t n = std::min(familySize - 1, f.face.size());
        std::memcpy(family, f.face.data(), n);
        family[n] = 0;
    }
    if (size)
        *size = f.size;
    if (bold)
        *bold = f.bold;
    if (italic)
        *italic = f.italic;
    return true;
}

QUARTZ_EXPORT bool QuartzStandInGetLastText(CGContextRef c, char* buffer, size_t bufferSize, CGPoint* origin) {
    if (!c || !c->hasText)
        return false;
    if (buffer && bufferSize) {
        size_t n = std::min(bufferSize - 1, c->lastText.size());
        std::memcpy(buffer, c->lastText.data(), n);
        buffer[n] = 0;
    }
    if (origin)
        *origin = c->lastTextOrigin;
    return true;
}

QUARTZ_EXPORT OSStatus HIThemeGetTextDimensions(CFTypeRef inString, CGFloat inWidth, HIThemeTextInfo* info,
                                                CGFloat* outWidth, CGFloat* outHeight, CGFloat* outBaseline) {
    Font font;
    // The order matters: info is checked for null before its version is read, and fontFor runs
    // last because it reads info and fills font.
    if (!validString(inString) || !info || info->version > 1 || !fontFor(*info, font))
        return paramErr;
    Engine e(font);
    // A NaN or infinite width becomes 0, which layOut takes as no limit.
    Layout l = layOut(e, static_cast<CFStringRef>(inString), std::isfinite(inWidth) ? inWidth : 0, *info);
    if (outWidth)
        *outWidth = l.width;
    if (outHeight)
        *outHeight = l.ascent + l.descent;
    // Counted from the bottom of the text, so it is negative: fixed metrics at size 10 give height
    // 12 and baseline -3.
    if (outBaseline)
        *outBaseline = -l.descent;
    return noErr;
}

QUARTZ_EXPORT OSStatus HIThemeDrawTextBox(CFTypeRef inString, const HIRect* inBounds, HIThemeTextInfo* info,
                                          CGContextRef c, HIThemeOrientation orientation) {
    Font font;
    if (!validString(inString) || !inBounds || !info || !c || !c->cr || info->version > 1 || !fontFor(*info, font) ||
        CGRectIsNull(*inBounds) || !quartz::finiteRect(*inBounds))
        return paramErr;
    // Turns a negative width or height into a positive one with the origin moved to match, so the
    // width can serve as the limit and the offsets below hold.
    const CGRect box = CGRectStandardize(*inBounds);
    Engine e(font);
    Layout l = layOut(e, static_cast<CFStringRef>(inString), box.size.width, *info);
    const double h = l.ascent + l.descent;
    double x = 0, baseline = l.ascent;
    switch (info->horizontalFlushness) {
    // x goes negative when uncut text is wider than the box, so it spills out equally on both
    // sides.
    case kHIThemeTextHorizontalFlushCenter: x = (box.size.width - l.width) / 2; break;
    case kHIThemeTextHorizontalFlushRight: x = box.size.width - l.width; break;
    default: break;
    }
    switch (info->verticalFlushness) {
    // In a box 20 high with ascent 9 and descent 3, centring gives (20 - 12) / 2 + 9 = 13, and
    // flushing to the bottom gives 17.
    case kHIThemeTextVerticalFlushCenter: baseline = (box.size.height - h) / 2 + l.ascent; break;
    case kHIThemeTextVerticalFlushBottom: baseline = box.size.height - l.descent; break;
    default: break;
    }
    // Recorded before the canPaint test, so the text and position can be read back even when
    // nothing is painted. The origin is relative to the box's top-left corner with y downwards,
    // not in user space.
    c->hasText = true;
    c->lastText = utf8(l.text);
    c->lastTextOrigin = CGPointMake(x, baseline);
    if (!quartz::canPaint(c) || l.text.empty())
        return noErr;
    quartz::DrawScope scope(c);
    // The path is not part of what cairo_save keeps, so the caller's unfinished path is copied
    // here and put back after the text is painted.
    cairo_path_t* saved = cairo_copy_path(c->cr);
    cairo_new_path(c->cr);
    const bool inverted = orientation == kHIThemeOrientationInverted;
    quartz::paintWithShadow(c, false, [&](cairo_t* cr) {
        cairo_save(cr);
        // The box's own frame: origin at its top-left corner, y downwards.
        if (inverted) {
            // Moves to the box's far y edge and flips: for a box at y 5 with height 20, local y 0
            // lands on 25 and local y 20 on 5.
            cairo_translate(cr, box.origin.x, box.origin.y + box.size.height);
            cairo_scale(cr, 1, -1);
        } else {
            cairo_translate(cr, box.origin.x, box.origin.y);
        }
        quartz::setFill(c, cr);
        e.paint(cr, l.text, x, baseline);
        cairo_restore(cr);
    });
    cairo_new_path(c->cr);
    if (saved->status == CAIRO_STATUS_SUCCESS)
        cairo_append_path(c->cr, saved);
    cairo_path_destroy(saved);
    return noErr;
}

} // extern "C"
