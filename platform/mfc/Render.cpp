// The dialog drawn through cairo: one drawing for the PNG renders of tests and the on-screen front end, so the
// screen shows exactly what a headless render shows.

#include "platform/mfc/CairoLock.h"
#include "platform/mfc/afxwin.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <cmath>
#include <cstdlib>
#include <mutex>

namespace mfc {

namespace {

constexpr const char* kFace = "DejaVu Sans";
constexpr double kTabStop = 48; // eight average characters of the dialog font
constexpr double kCaptionHeight = 20;

// Must be applied to both the measuring and the drawing context; if they differed, text would not
// fit the places LayoutText gave it.
void selectFont(cairo_t* cr) {
    cairo_select_font_face(cr, kFace, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, kTextFontSize);
    // Unhinted metrics: widths do not depend on the surface, so measuring and drawing agree.
    cairo_font_options_t* o = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_NONE);
    cairo_set_font_options(cr, o);
    cairo_font_options_destroy(o);
}

// One context for measuring, shared by every thread that lays out text.
class Measurer {
public:
    static Measurer& get() {
        static Measurer m;
        return m;
    }
    // Uses the advance and not the inked width, so blanks count: a single space has no ink but
    // still a width, which LayoutText relies on.
    double width(const std::string& s) {
        std::lock_guard lock(CairoLock());
        cairo_text_extents_t te;
        cairo_text_extents(cr_, s.c_str(), &te);
        return te.x_advance;
    }
    double ascent() const { return ascent_; }

private:
    // Builds the context once, on first use. Measuring needs a cairo context but draws nothing, so
    // a surface of one pixel is enough.
    Measurer() {
        // Text fills cairo's and fontconfig's process-wide caches; they are given back at exit.
        std::atexit([] {
            std::lock_guard lock(CairoLock());
            Measurer& m = get();
            cairo_destroy(m.cr_);
            cairo_surface_destroy(m.surface_);
            m.cr_ = nullptr;
            m.surface_ = nullptr;
            cairo_debug_reset_static_data();
            FcFini();
        });
        std::lock_guard lock(CairoLock());
        surface_ = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
        cr_ = cairo_create(surface_);
        selectFont(cr_);
        cairo_font_extents_t fe;
        cairo_font_extents(cr_, &fe);
        ascent_ = fe.ascent;
    }
    cairo_surface_t* surface_ = nullptr;
    cairo_t* cr_ = nullptr;
    double ascent_ = 0;
};

// The length in bytes of the UTF-8 sequence that begins with `c` (1 for a stray byte).
size_t sequenceLength(unsigned char c) {
    // For example 0xC3 begins two bytes and 0xE2 three. Continuation bytes, 0x80 to 0xBF, fall
    // through to 1.
    return c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
}

// The longest head of `word` (whole characters, at least one) that fits `room` pixels.
size_t fittingHead(const std::string& word, double room) {
    size_t fit = 0;
    for (size_t i = 0; i < word.size();) {
        const size_t next = std::min(word.size(), i + sequenceLength(static_cast<unsigned char>(word[i])));
        // The first character is taken whatever its width. Without that a very narrow line would
        // give an empty head and LayoutText would never finish the word.
        if (fit > 0 && TextWidth(word.substr(0, next)) > room)
            break;
        fit = i = next;
    }
    return fit;
}

// Takes the top left corner of the block. Cairo places text by its baseline, so line i is drawn at
// y + ascent + i line heights.
void drawLines(cairo_t* cr, const std::vector<TextLine>& lines, double x, double y) {
    const double ascent = Measurer::get().ascent();
    selectFont(cr);
    for (size_t i = 0; i < lines.size(); ++i)
        for (const TextPiece& p : lines[i]) {
            cairo_move_to(cr, x + p.x, y + ascent + double(i) * kTextLineHeight);
            cairo_show_text(cr, p.text.c_str());
        }
    // Showing text leaves a current point behind, which would otherwise become part of the
    // caller's next path.
    cairo_new_path(cr);
}

void grey(cairo_t* cr, double v) { cairo_set_source_rgb(cr, v, v, v); }

// Draws the visible controls, shifted down by the caption height in top. Each state is copied
// under the dialog's lock in turn, so a change made during the drawing may show in later controls
// only.
void drawDialog(cairo_t* cr, const CDialog& dialog, double top) {
    for (int id : dialog.controlIds()) {
        const ControlState c = dialog.control(id);
        if (!c.visible)
            continue;
        const double x = c.x * kDluX, y = top + c.y * kDluY, cw = c.cx * kDluX, ch = c.cy * kDluY;
        // Paired with the restore at the end of the loop, so that the clip to this control does
        // not limit the next one.
        cairo_save(cr);
        cairo_rectangle(cr, x, y, cw, ch);
        cairo_clip(cr);
        switch (c.kind) {
        case ControlKind::Static:
            grey(cr, c.enabled ? 0.0 : 0.55);
            drawLines(cr, LayoutText(c.text, cw), x, y);
            break;
        case ControlKind::Progress: {
            cairo_set_source_rgb(cr, 1, 1, 1);
            cairo_rectangle(cr, x, y, cw, ch);
            cairo_fill(cr);
            const double span = double(c.rangeHigh) - c.rangeLow;
            // A range of 0 to 200 at position 50 fills a quarter of the bar. An empty or inverted
            // range draws no fill and avoids a division by zero. The subtraction is done in double
            // because the span of two 32-bit ends can exceed an int.
            const double part = span > 0 ? (double(c.pos) - c.rangeLow) / span : 0;
            cairo_set_source_rgb(cr, 0.1, 0.7, 0.2);
            cairo_rectangle(cr, x, y, cw * part, ch);
            cairo_fill(cr);
            break;
        }
        case ControlKind::PushButton:
        case ControlKind::DefaultPushButton: {
            const bool isDefault = c.kind == ControlKind::DefaultPushButton;
            grey(cr, 0.85);
            cairo_rectangle(cr, x, y, cw, ch);
            cairo_fill(cr);
            cairo_set_source_rgb(cr, isDefault ? 0.1 : 0.5, 0.5, 0.5);
            cairo_set_line_width(cr, isDefault ? 2 : 1);
            // Half a pixel inwards, so that a line one pixel wide covers whole pixels and is not
            // smeared over two.
            cairo_rectangle(cr, x + 0.5, y + 0.5, cw - 1, ch - 1);
            cairo_stroke(cr);
            // The title centred on one line.
            grey(cr, c.enabled ? 0.0 : 0.55);
            const double tw = TextWidth(c.text);
            // A title wider than its button gets a negative offset and is cut equally, to within a
            // pixel, on both sides by the clip.
            drawLines(cr, {TextLine{{c.text, 0}}}, x + std::floor((cw - tw) / 2),
                      y + std::floor((ch - kTextLineHeight) / 2));
            break;
        }
        }
        cairo_restore(cr);
    }
}

} // namespace

double TextWidth(const std::string& text) { return Measurer::get().width(text); }

// Splits text at newlines, then places words from left to right and wraps them at width pixels.
// Each piece keeps its own x position, so blanks and tabs are stored as gaps between pieces and
// not as characters. Both the size of a message box and the drawing of static text depend on this
// result.
std::vector<TextLine> LayoutText(const std::string& text, double width) {
    std::vector<TextLine> lines;
    const double space = TextWidth(" ");
    size_t start = 0;
    for (;;) {
        const size_t end = std::min(text.find('\n', start), text.size());
        TextLine line;
        double x = 0;          // where the next piece would start
        double pending = 0;    // blanks before the next word
        size_t i = start;
        while (i < end) {
            const char ch = text[i];
            if (ch == ' ') {
                pending += space;
                ++i;
                continue;
            }
            if (ch == '\t') {
                // Moves to the next stop strictly to the right: from 0 to 48, from 50 to 96, and
                // from exactly 48 also to 96.
                x = (std::floor((x + pending) / kTabStop) + 1) * kTabStop;
                pending = 0;
                ++i;
                continue;
            }
            size_t wordEnd = i;
            while (wordEnd < end && text[wordEnd] != ' ' && text[wordEnd] != '\t')
                ++wordEnd;
            std::string word = text.substr(i, wordEnd - i);
            i = wordEnd;
            for (;;) {
                const double w = TextWidth(word);
                // True when nothing has been placed and no tab has moved the start. Only then can
                // wrapping not help, so a word that is still too wide must be broken.
                const bool fresh = line.empty() && x == 0;
                double at = x + pending;
                if (fresh && at + w > width)
                    at = 0; // leading blanks give way to the word
                if (at + w <= width) {
                    line.push_back({word, at});
                    x = at + w;
                    pending = 0;
                    break;
                }
                if (!fresh) {
                    // Wrap: the word starts the next line; the blanks before it go.
                    lines.push_back(std::move(line));
                    // A moved-from vector has no specified content, so it is emptied before it is
                    // used again.
                    line.clear();
                    x = 0;
                    pending = 0;
                    continue;
                }
                // A word longer than a whole line is broken where the line is full.
                const size_t head = fittingHead(word, width);
                line.push_back({word.substr(0, head), 0});
                // The whole rest was taken although it is too wide, as with a single character
                // wider than the line. It stays and overflows.
                if (head >= word.size()) {
                    x = TextWidth(word);
                    break;
                }
                lines.push_back(std::move(line));
                line.clear();
                // The rest goes round again and may be broken several times; each turn removes at
                // least one character, so the loop ends.
                word.erase(0, head);
            }
        }
        // Pushed even when empty, so blank lines keep their height: "a\n\nb" gives three lines,
        // "a\n" two and an empty text one.
        lines.push_back(std::move(line));
        if (end >= text.size())
            break;
        start = end + 1;
    }
    return lines;
}

std::recursive_mutex& CairoLock() {
    static std::recursive_mutex lock;
    return lock;
}

// Holds the cairo lock for the whole drawing and takes the dialog's lock inside it. Code that
// holds a dialog's mutex_ must therefore not measure or render text, or the two threads could wait
// for each other.
RenderedImage RenderDialogImage(const CDialog& dialog, bool caption) {
    std::lock_guard lock(CairoLock());
    const double top = caption ? kCaptionHeight : 0;
    // The dialog's size is rounded to the nearest pixel before the caption is added. An empty
    // dialog still gets a surface of at least one pixel each way.
    const int w = int(dialog.width() * kDluX + 0.5), h = int(dialog.height() * kDluY + 0.5) + int(top);
    RenderedImage out;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, std::max(w, 1), std::max(h, 1));
    cairo_t* cr = cairo_create(surface);
    grey(cr, 0.94);
    cairo_paint(cr);
    if (caption) {
        cairo_set_source_rgb(cr, 0.2, 0.35, 0.6);
        cairo_rectangle(cr, 0, 0, w, kCaptionHeight);
        cairo_fill(cr);
        cairo_set_source_rgb(cr, 1, 1, 1);
        drawLines(cr, {TextLine{{dialog.GetWindowText(), 0}}}, 6, 3);
    }
    drawDialog(cr, dialog, top);
    cairo_destroy(cr);
    // Cairo may hold back drawing until a flush, so the pixels are read only after it.
    cairo_surface_flush(surface);
    out.width = cairo_image_surface_get_width(surface);
    out.height = cairo_image_surface_get_height(surface);
    out.rgb.resize(size_t(out.width) * size_t(out.height));
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < out.height; ++y) {
        // Rows are found by the stride, which may be larger than the width times four.
        const auto* row = reinterpret_cast<const uint32_t*>(data + size_t(y) * size_t(stride));
        for (int x = 0; x < out.width; ++x)
            out.rgb[size_t(y) * size_t(out.width) + size_t(x)] = row[x] & 0xFFFFFF;
    }
    cairo_surface_destroy(surface);
    return out;
}

// Renders with the caption and copies the pixels to a second surface for writing. False means
// cairo could not write the file, for example because the path cannot be opened.
bool RenderDialogPng(const CDialog& dialog, const char* path) {
    const RenderedImage img = RenderDialogImage(dialog, true);
    std::lock_guard lock(CairoLock());
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, img.width, img.height);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    // Flushed before the pixels are written directly and marked dirty after, as cairo requires
    // when its buffer is changed from outside.
    cairo_surface_flush(surface);
    for (int y = 0; y < img.height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(data + size_t(y) * size_t(stride));
        for (int x = 0; x < img.width; ++x)
            row[x] = img.at(x, y);
    }
    cairo_surface_mark_dirty(surface);
    const bool ok = cairo_surface_write_to_png(surface, path) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return ok;
}

} // namespace mfc
