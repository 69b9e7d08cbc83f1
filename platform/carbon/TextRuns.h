#pragma once

// Text the way the standard kinds lay it out: in a face (family, size, bold, italic), over one line or
// wrapped at spaces over many, with styled runs (the text view's bold and italic). Faces in the theme's
// own family go through the theme text box (so they measure and paint as the rest of the stand-in's
// text does, fixed test metrics included); other families and italics are painted here, over cairo,
// in the installed face fontconfig picks for the family (DejaVu when it has none). Main thread.

#include "platform/carbon/Controls.h"
#include "platform/quartz/CGContext.h"
#include "platform/quartz/HITheme.h"

#include <cstdint>
#include <string>
#include <vector>

namespace carbon::text {

constexpr const char* kThemeFamily = "DejaVu Sans";

struct Face {
    std::string family = kThemeFamily;
    double size = 11;
    bool bold = false, italic = false;
};

// The face of a theme font id (as the theme text box draws it).
Face themeFace(ThemeFontID id);
// A control's face: its font style record (font, size and style when their flags are set) over the
// theme font the kind draws in by default.
Face controlFace(ControlRef v, ThemeFontID standard);
Face styleFace(const ControlFontStyleRec& r, ThemeFontID standard);
// The installed family drawn for a font family of the font table (fontconfig; the table's fallback).
const std::string& familyOf(SInt16 fontFamily);

struct Metrics {
    double ascent = 0, descent = 0;
    double height() const { return ascent + descent; }
};
Metrics metrics(const Face& f);
double width(const Face& f, const std::u16string& s);
// Paints s with its baseline starting at (x, baseline) in the context's user space (y down), in the
// colour (0xRRGGBB) and alpha given.
void paint(CGContextRef c, const Face& f, const std::u16string& s, double x, double baseline, uint32_t rgb,
           double alpha = 1);

// One line in a box, flush as asked and cut with an ellipsis at the end (or where `truncation` says)
// when it is wider: the theme text box's layout, in any face.
void drawBox(CGContextRef c, const Face& f, const std::u16string& s, const HIRect& box, HIThemeTextHorizontalFlush h,
             HIThemeTextVerticalFlush v, HIThemeTextTruncation truncation, uint32_t rgb, double alpha = 1);

// Style runs: from `start` to the next span's start (or the end) the text is bold and/or italic.
enum : uint8_t { kBold = 1, kItalic = 2 };
struct Span {
    size_t start = 0;
    uint8_t style = 0;
};
// A laid-out line: [start, end) of the text, without the break that ends it; its width.
struct Line {
    size_t start = 0, end = 0;
    double width = 0;
};
// Breaks the text into lines no wider than `width`: at CR, LF and CR LF, and at spaces (a word wider
// than the line is broken between characters). Tabs count as four spaces. An empty text is one line.
std::vector<Line> wrap(const std::u16string& s, const std::vector<Span>& spans, const Face& base, double width);
// The width of [start, end) in the runs' faces.
double rangeWidth(const std::u16string& s, const std::vector<Span>& spans, const Face& base, size_t start, size_t end);
// Paints [start, end) from x at the baseline in the runs' faces.
void paintRange(CGContextRef c, const std::u16string& s, const std::vector<Span>& spans, const Face& base, size_t start,
                size_t end, double x, double baseline, uint32_t rgb, double alpha = 1);
// The offset of the character boundary nearest to x in [start, end) (x from the line's start).
size_t offsetAt(const std::u16string& s, const std::vector<Span>& spans, const Face& base, size_t start, size_t end,
                double x);

std::u16string fromCF(CFStringRef s);

} // namespace carbon::text
