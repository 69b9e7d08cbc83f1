#include "platform/carbon/TextRuns.h"

#include "platform/carbon/Fonts.h"
#include "platform/carbon/ToolboxInternal.h"
#include "platform/quartz/QuartzStandIn.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>

namespace carbon::text {

namespace {

// Italic is left out because themeInfo can express only regular and bold; an italic theme face
// takes the fixed or cairo route.
bool themeFamily(const Face& f) {
    return f.family == kThemeFamily && !f.italic;
}

// Only the weight chooses the font ID. The size travels in fontSize, so a 13 point system face
// also uses a small font's ID.
HIThemeTextInfo themeInfo(const Face& f) {
    HIThemeTextInfo info{};
    info.fontID = f.bold ? kThemeSmallEmphasizedSystemFont : kThemeSmallSystemFont;
    info.fontSize = f.size;
    info.horizontalFlushness = kHIThemeTextHorizontalFlushLeft;
    info.verticalFlushness = kHIThemeTextVerticalFlushTop;
    info.truncationPosition = kHIThemeTextTruncationNone;
    return info;
}

// The caller owns the returned string and must release it.
CFStringRef toCF(const std::u16string& s) {
    return CFStringCreateWithCharacters(nullptr, reinterpret_cast<const UniChar*>(s.data()), CFIndex(s.size()));
}

std::string utf8(const std::u16string& s) {
    CFStringRef cf = toCF(s);
    std::string out = carbon::cfToUtf8(cf);
    if (cf)
        CFRelease(cf);
    return out;
}

// A 1 x 1 surface to measure and trace glyphs on (cairo's toy text, as the theme text box uses it).
struct Scratch {
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
};
Scratch gScratch;

// Returns the one shared context, set up for f. Every call replaces the font and clears the path,
// so a caller must finish with the result before anything else asks for it.
cairo_t* scratch(const Face& f) {
    if (!gScratch.cr) {
        // Given back at exit before the theme's text engine empties cairo's caches: that engine registers
        // its clean-up when it first measures, so it measures first and this one's runs before it.
        CGFloat w = 0;
        HIThemeTextInfo info = themeInfo(Face{});
        HIThemeGetTextDimensions(CFSTR("X"), 0, &info, &w, nullptr, nullptr);
        gScratch.surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
        gScratch.cr = cairo_create(gScratch.surface);
        std::atexit([] {
            cairo_destroy(gScratch.cr);
            cairo_surface_destroy(gScratch.surface);
            gScratch = Scratch{};
        });
    }
    cairo_t* cr = gScratch.cr;
    cairo_identity_matrix(cr);
    cairo_new_path(cr);
    const std::string family = f.family;
    cairo_select_font_face(cr, family.c_str(), f.italic ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
                           f.bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, f.size);
    // Without hinting, advances and outlines are not rounded to whole pixels, so widths scale with
    // the size and can be added up piece by piece.
    cairo_font_options_t* o = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_NONE);
    cairo_set_font_options(cr, o);
    cairo_font_options_destroy(o);
    return cr;
}

bool fixedMetrics() {
    return QuartzStandInUsesFixedTextMetrics();
}

// One line break: CR, LF or CR LF; answers its length (0: none).
size_t breakAt(const std::u16string& s, size_t i) {
    // CR LF counts as one break of length 2; as two breaks it would put an empty line between the
    // paragraphs. The index must be inside the string.
    if (s[i] == u'\r')
        return i + 1 < s.size() && s[i + 1] == u'\n' ? 2 : 1;
    return s[i] == u'\n' ? 1 : 0;
}

// The spans must be sorted by start, since the search stops at the first one beyond i. Each holds
// until the next begins: with spans starting at 0 (plain), 5 (bold) and 8 (plain), unit 6 is bold.
// Units before the first span are plain.
uint8_t styleAt(const std::vector<Span>& spans, size_t i) {
    uint8_t st = 0;
    for (const Span& sp : spans) {
        if (sp.start > i)
            break;
        st = sp.style;
    }
    return st;
}

// The style only adds to the base: a bold base stays bold under a plain span.
Face styled(const Face& base, uint8_t style) {
    Face f = base;
    f.bold = f.bold || (style & kBold);
    f.italic = f.italic || (style & kItalic);
    return f;
}

// Calls each(start, end, face) for the style segments of [start, end), tabs widened to four spaces.
template <class F>
void segments(const std::u16string& s, const std::vector<Span>& spans, const Face& base, size_t start, size_t end,
              F&& each) {
    size_t i = start;
    while (i < end) {
        const uint8_t st = styleAt(spans, i);
        size_t j = i + 1;
        while (j < end && styleAt(spans, j) == st)
            ++j;
        // The callback receives this copy of the text, not offsets. Once tabs are widened,
        // positions in the piece no longer match those in s.
        std::u16string piece = s.substr(i, j - i);
        for (size_t k = 0; k < piece.size(); ++k)
            if (piece[k] == u'\t') {
                piece.replace(k, 1, u"    ");
                // Together with the loop's ++k this steps over the four spaces just written.
                k += 3;
            }
        each(piece, styled(base, st));
        i = j;
    }
}

bool isSpace(char16_t c) {
    return c == u' ' || c == u'\t';
}

} // namespace

std::u16string fromCF(CFStringRef s) {
    if (!s)
        return {};
    std::u16string out(size_t(CFStringGetLength(s)), u'\0');
    CFStringGetCharacters(s, CFRangeMake(0, CFIndex(out.size())), reinterpret_cast<UniChar*>(out.data()));
    return out;
}

// IDs without a case, kThemeSmallSystemFont among them, keep the defaults of Face; the cases
// change only what differs from those.
Face themeFace(ThemeFontID id) {
    Face f;
    switch (id) {
    case kThemeSystemFont:
        f.size = 13;
        break;
    case kThemeSmallEmphasizedSystemFont:
        f.bold = true;
        break;
    case kThemeViewsFont:
    case kThemeLabelFont:
        f.size = 10;
        break;
    case kThemeEmphasizedSystemFont:
        f.size = 13;
        f.bold = true;
        break;
    case kThemeApplicationFont:
        f.size = 12;
        break;
    case kThemeMiniSystemFont:
        f.size = 9;
        break;
    default:
        break;
    }
    return f;
}

Face controlFace(ControlRef v, ThemeFontID standard) {
    return v ? styleFace(v->font, standard) : themeFace(standard);
}

// Applies the record in three steps, each overriding the one before: the font replaces the
// standard face, then the size, then the style. The big system font with a size of 20 thus starts
// at 13 and ends at 20. Parts whose flag is not set are ignored.
Face styleFace(const ControlFontStyleRec& r, ThemeFontID standard) {
    Face f = themeFace(standard);
    if (r.flags & kControlUseFontMask) {
        switch (r.font) {
        case kControlFontBigSystemFont:
            f = themeFace(kThemeSystemFont);
            break;
        case kControlFontSmallSystemFont:
            f = themeFace(kThemeSmallSystemFont);
            break;
        case kControlFontSmallBoldSystemFont:
            f = themeFace(kThemeSmallEmphasizedSystemFont);
            break;
        case kControlFontViewSystemFont:
            f = themeFace(kThemeViewsFont);
            break;
        case kControlFontMiniSystemFont:
            f = themeFace(kThemeMiniSystemFont);
            break;
        default:
            // An unknown font number leaves the standard face alone. A known one changes family
            // and size but keeps the standard's weight unless the style flag is set too.
            if (r.font > 0 && CarbonStandInFindFont(UInt32(r.font))) {
                f.family = familyOf(r.font);
                f.size = 12;
            }
            break;
        }
    }
    if ((r.flags & kControlUseSizeMask) && r.size > 0)
        f.size = std::min<double>(r.size, 1000);
    // Replaces bold and italic instead of adding to them: a style of 0 makes an emphasized
    // standard face plain.
    if (r.flags & kControlUseFaceMask) {
        f.bold = (r.style & 1) != 0;
        f.italic = (r.style & 2) != 0;
    }
    return f;
}

// Finds the family name for a font number: the first candidate that fontconfig lists as installed,
// else the font's own face name, else the theme family. The answer is cached for the life of the
// process, so fonts installed later go unnoticed. The reference stays valid, because a std::map
// does not move its entries.
const std::string& familyOf(SInt16 fontFamily) {
    static std::map<SInt16, std::string> found;
    if (auto it = found.find(fontFamily); it != found.end())
        return it->second;
    const CarbonStandInFont* font = CarbonStandInFindFont(UInt32(fontFamily));
    std::string family = font ? font->face : kThemeFamily;
    for (const char* const* name = CarbonStandInFontCandidates(fontFamily); name && *name; ++name) {
        FcPattern* p = FcPatternCreate();
        FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>(*name));
        FcObjectSet* os = FcObjectSetBuild(FC_FAMILY, nullptr);
        // FcFontList returns only fonts that really match the pattern, where FcFontMatch would
        // substitute another, so an empty set means the family is not installed.
        FcFontSet* set = FcFontList(nullptr, p, os);
        const bool installed = set && set->nfont > 0;
        if (set)
            FcFontSetDestroy(set);
        FcObjectSetDestroy(os);
        FcPatternDestroy(p);
        if (installed) {
            family = *name;
            break;
        }
    }
    return found[fontFamily] = family;
}

Metrics metrics(const Face& f) {
    Metrics m;
    if (themeFamily(f)) {
        HIThemeTextInfo info = themeInfo(f);
        CGFloat h = 0, base = 0;
        HIThemeGetTextDimensions(CFSTR("X"), 0, &info, nullptr, &h, &base);
        // The theme reports the baseline as a negative offset from the bottom of the text: a
        // height of 14 with a baseline of -3 gives descent 3 and ascent 11.
        m.descent = -base;
        m.ascent = h - m.descent;
    } else if (fixedMetrics()) {
        m.ascent = f.size * 9 / 10;
        m.descent = f.size * 3 / 10;
    } else {
        cairo_font_extents_t fe;
        cairo_font_extents(scratch(f), &fe);
        m.ascent = fe.ascent;
        m.descent = fe.descent;
    }
    return m;
}

// The advance width, not the extent of the ink, so that spaces count and the next piece can start
// where this one ends.
double width(const Face& f, const std::u16string& s) {
    if (s.empty())
        return 0;
    if (themeFamily(f)) {
        HIThemeTextInfo info = themeInfo(f);
        CFStringRef cf = toCF(s);
        CGFloat w = 0;
        HIThemeGetTextDimensions(cf, 0, &info, &w, nullptr, nullptr);
        CFRelease(cf);
        return w;
    }
    // Every UTF-16 unit is three fifths of the size wide: five units at size 10 give 30.
    if (fixedMetrics())
        return double(s.size()) * f.size * 3 / 5;
    cairo_text_extents_t te;
    cairo_text_extents(scratch(f), utf8(s).c_str(), &te);
    return te.x_advance;
}

// Draws s with its left end at x and its baseline at the given height. The colour is 0xRRGGBB,
// with alpha separate.
void paint(CGContextRef c, const Face& f, const std::u16string& s, double x, double baseline, uint32_t rgb,
           double alpha) {
    if (s.empty() || !c)
        return;
    CGContextSetRGBFillColor(c, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0, alpha);
    if (themeFamily(f)) {
        HIThemeTextInfo info = themeInfo(f);
        const Metrics m = metrics(f);
        // The theme draws into a box from its top, so the box begins one ascent above the
        // baseline. It is one unit wider than the measured text to leave some slack.
        const HIRect box = CGRectMake(x, baseline - m.ascent, width(f, s) + 1, m.height());
        CFStringRef cf = toCF(s);
        HIThemeDrawTextBox(cf, &box, &info, c, kHIThemeOrientationNormal);
        CFRelease(cf);
        return;
    }
    if (fixedMetrics()) {
        // Each unit except a space becomes a filled block standing on the baseline, 6 wide and 9
        // high at size 10, in step with the widths above.
        const double adv = f.size * 3 / 5, ascent = f.size * 9 / 10;
        for (size_t i = 0; i < s.size(); ++i)
            if (s[i] != u' ')
                CGContextFillRect(c, CGRectMake(x + double(i) * adv, baseline - ascent, adv, ascent));
        return;
    }
    // The glyphs' outlines, traced by cairo and filled through the context (its clip, alpha and state).
    cairo_t* cr = scratch(f);
    cairo_move_to(cr, x, baseline);
    cairo_text_path(cr, utf8(s).c_str());
    cairo_path_t* path = cairo_copy_path(cr);
    cairo_new_path(cr);
    CGContextBeginPath(c);
    // Each path element is a header followed by its points, and header.length counts both, so it
    // is the step to the next element. The points therefore begin at d[1]. If the copy failed, its
    // status ends the loop before any data is read.
    for (int i = 0; path->status == CAIRO_STATUS_SUCCESS && i < path->num_data; i += path->data[i].header.length) {
        const cairo_path_data_t* d = &path->data[i];
        switch (d->header.type) {
        case CAIRO_PATH_MOVE_TO:
            CGContextMoveToPoint(c, d[1].point.x, d[1].point.y);
            break;
        case CAIRO_PATH_LINE_TO:
            CGContextAddLineToPoint(c, d[1].point.x, d[1].point.y);
            break;
        case CAIRO_PATH_CURVE_TO:
            CGContextAddCurveToPoint(c, d[1].point.x, d[1].point.y, d[2].point.x, d[2].point.y, d[3].point.x,
                                     d[3].point.y);
            break;
        case CAIRO_PATH_CLOSE_PATH:
            CGContextClosePath(c);
            break;
        }
    }
    cairo_path_destroy(path);
    CGContextFillPath(c);
}

// Draws a single line inside box. The theme family leaves flushness and truncation to the theme's
// engine; for other faces they are worked out here. The negated comparisons also turn away a box
// whose size is not a number.
void drawBox(CGContextRef c, const Face& f, const std::u16string& s, const HIRect& box, HIThemeTextHorizontalFlush h,
             HIThemeTextVerticalFlush v, HIThemeTextTruncation truncation, uint32_t rgb, double alpha) {
    if (s.empty() || !c || !(box.size.width > 0) || !(box.size.height > 0))
        return;
    CGContextSetRGBFillColor(c, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0, alpha);
    if (themeFamily(f)) {
        HIThemeTextInfo info = themeInfo(f);
        info.horizontalFlushness = h;
        info.verticalFlushness = v;
        info.truncationPosition = truncation;
        info.truncationMaxLines = 1;
        CFStringRef cf = toCF(s);
        HIThemeDrawTextBox(cf, &box, &info, c, kHIThemeOrientationNormal);
        CFRelease(cf);
        return;
    }
    // Only end truncation here: the other faces are the font panel's names and the text view's runs.
    std::u16string line = s;
    // Control characters, line breaks and tabs included, become one space each, so the text stays
    // on one line.
    for (char16_t& ch : line)
        if (ch < 0x20)
            ch = u' ';
    if (truncation != kHIThemeTextTruncationNone && width(f, line) > box.size.width) {
        // Drops units from the end until the rest fits together with the ellipsis. With units 6
        // wide and a box of 30, "abcdefg" (42) ends as "abcd" plus the ellipsis, exactly 30. If
        // nothing fits, the ellipsis alone is left and the clip below cuts it.
        while (!line.empty() && width(f, line + u"\u2026") > box.size.width)
            line.pop_back();
        line += u"\u2026";
    }
    const Metrics m = metrics(f);
    const double w = width(f, line);
    double x = box.origin.x, baseline = box.origin.y + m.ascent;
    if (h == kHIThemeTextHorizontalFlushCenter)
        x += (box.size.width - w) / 2;
    else if (h == kHIThemeTextHorizontalFlushRight)
        x += box.size.width - w;
    if (v == kHIThemeTextVerticalFlushCenter)
        baseline = box.origin.y + (box.size.height - m.height()) / 2 + m.ascent;
    else if (v == kHIThemeTextVerticalFlushBottom)
        baseline = box.origin.y + box.size.height - m.descent;
    // The clip is set inside a saved state, so it ends with this call and the caller's own clip
    // returns.
    CGContextSaveGState(c);
    CGContextClipToRect(c, box);
    paint(c, f, line, x, baseline, rgb, alpha);
    CGContextRestoreGState(c);
}

// An end beyond the text is cut to its length, and an empty range measures 0.
double rangeWidth(const std::u16string& s, const std::vector<Span>& spans, const Face& base, size_t start, size_t end) {
    double w = 0;
    segments(s, spans, base, start, std::min(end, s.size()),
             [&](const std::u16string& piece, const Face& f) { w += width(f, piece); });
    return w;
}

void paintRange(CGContextRef c, const std::u16string& s, const std::vector<Span>& spans, const Face& base, size_t start,
                size_t end, double x, double baseline, uint32_t rgb, double alpha) {
    segments(s, spans, base, start, std::min(end, s.size()), [&](const std::u16string& piece, const Face& f) {
        paint(c, f, piece, x, baseline, rgb, alpha);
        // x is this function's own copy and moves on by the same width that rangeWidth adds, so
        // painted pieces land where measuring puts them.
        x += width(f, piece);
    });
}

// Returns the gap between characters nearest to x, measured from the left of the unit at start.
// With units 6 wide, x 8 is past the middle of the first (3) but not of the second (9), so the
// answer is start + 1. Left of the text it is start, right of it end.
size_t offsetAt(const std::u16string& s, const std::vector<Span>& spans, const Face& base, size_t start, size_t end,
                double x) {
    end = std::min(end, s.size());
    double left = 0;
    for (size_t i = start; i < end; ++i) {
        const double w = rangeWidth(s, spans, base, i, i + 1);
        if (x < left + w / 2)
            return i;
        left += w;
    }
    return end;
}

// Splits the text into lines of offsets into s, each with its used width. With units 6 wide and a
// width of 36, "aa bbb cc" gives 0 to 6 (36 used, an exact fit) and 7 to 9 (12 used); the space at
// 6 belongs to neither line.
std::vector<Line> wrap(const std::u16string& s, const std::vector<Span>& spans, const Face& base, double width) {
    std::vector<Line> lines;
    size_t para = 0;
    for (;;) {
        size_t paraEnd = para;
        while (paraEnd < s.size() && breakAt(s, paraEnd) == 0)
            ++paraEnd;
        // Greedy filling, word by word (a word with the spaces before it); a line keeps no spaces at its
        // end. Widths add up: the text is drawn without kerning across pieces.
        size_t start = para, end = para;
        double used = 0;
        while (end < paraEnd) {
            size_t wordStart = end;
            while (wordStart < paraEnd && isSpace(s[wordStart]))
                ++wordStart;
            if (wordStart == paraEnd)
                break; // spaces at the paragraph's end stay on its last line, unseen
            size_t wordEnd = wordStart;
            while (wordEnd < paraEnd && !isSpace(s[wordEnd]))
                ++wordEnd;
            const double gap = rangeWidth(s, spans, base, end, wordStart);
            const double word = rangeWidth(s, spans, base, wordStart, wordEnd);
            // The word goes to a new line and is looked at again from there. Then end equals
            // start, so this branch cannot be taken twice for the same word.
            if (end > start && used + gap + word > width) {
                lines.push_back(Line{start, end, used});
                start = end = wordStart;
                used = 0;
                continue;
            }
            if (end == start && word > width) {
                // A word wider than the line: as many characters as fit (at least one).
                size_t cut = wordStart + 1;
                double w = rangeWidth(s, spans, base, wordStart, cut);
                // The cut starts after the first character, so each round moves forward even when
                // the width is smaller than one character. With units 6 wide and a width of 20, a
                // long word gives 3 units (18), and the rest goes through the loop again.
                while (cut < wordEnd) {
                    const double next = w + rangeWidth(s, spans, base, cut, cut + 1);
                    if (next > width)
                        break;
                    w = next;
                    ++cut;
                }
                lines.push_back(Line{wordStart, cut, w});
                start = end = cut;
                used = 0;
                continue;
            }
            used += gap + word;
            end = wordEnd;
        }
        // Each paragraph ends with this line even when it is empty, so an empty text still gives
        // one line and a text ending in a break gives an empty last one: "a" and CR make 0 to 1
        // and 2 to 2.
        lines.push_back(Line{start, end, used});
        if (paraEnd >= s.size())
            break;
        para = paraEnd + breakAt(s, paraEnd);
    }
    return lines;
}

} // namespace carbon::text
