#include "platform/mfc/afxwin.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <cstdlib>
#include <mutex>

namespace mfc {

namespace {

// Dialog units to pixels for the 8-point dialog font (base units 6 x 13).
constexpr double kDluX = 6.0 / 4.0, kDluY = 13.0 / 8.0;

void text(cairo_t* cr, const std::string& s, double x, double y, double width, bool dim) {
    cairo_set_source_rgb(cr, dim ? 0.55 : 0.0, dim ? 0.55 : 0.0, dim ? 0.55 : 0.0);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 11);
    // One line per text line; what does not fit the control is clipped by the caller.
    size_t start = 0;
    double line = y + 11;
    while (start <= s.size()) {
        const size_t end = s.find('\n', start);
        const std::string part = s.substr(start, end == std::string::npos ? std::string::npos : end - start);
        cairo_move_to(cr, x, line);
        cairo_show_text(cr, part.c_str());
        line += 13;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    (void)width;
}

} // namespace

bool RenderDialogPng(const CDialog& dialog, const char* path) {
    // Text drawing fills cairo's and fontconfig's process-wide caches; they are given back at exit.
    static std::once_flag cleanup;
    std::call_once(cleanup, [] {
        std::atexit([] {
            cairo_debug_reset_static_data();
            FcFini();
        });
    });
    const int w = int(dialog.width() * kDluX + 0.5), h = int(dialog.height() * kDluY + 0.5) + 20;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 0.94, 0.94, 0.94);
    cairo_paint(cr);
    // Caption bar.
    cairo_set_source_rgb(cr, 0.2, 0.35, 0.6);
    cairo_rectangle(cr, 0, 0, w, 20);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_set_font_size(cr, 12);
    cairo_move_to(cr, 6, 15);
    cairo_show_text(cr, dialog.GetWindowText().c_str());
    for (int id : dialog.controlIds()) {
        const ControlState c = dialog.control(id);
        if (!c.visible)
            continue;
        const double x = c.x * kDluX, y = 20 + c.y * kDluY, cw = c.cx * kDluX, ch = c.cy * kDluY;
        cairo_save(cr);
        cairo_rectangle(cr, x, y, cw, ch);
        cairo_clip(cr);
        switch (c.kind) {
        case ControlKind::Static:
            text(cr, c.text, x, y, cw, false);
            break;
        case ControlKind::Progress: {
            cairo_set_source_rgb(cr, 1, 1, 1);
            cairo_rectangle(cr, x, y, cw, ch);
            cairo_fill(cr);
            const double span = double(c.rangeHigh) - c.rangeLow;
            const double part = span > 0 ? (double(c.pos) - c.rangeLow) / span : 0;
            cairo_set_source_rgb(cr, 0.1, 0.7, 0.2);
            cairo_rectangle(cr, x, y, cw * part, ch);
            cairo_fill(cr);
            break;
        }
        case ControlKind::PushButton:
        case ControlKind::DefaultPushButton:
            cairo_set_source_rgb(cr, 0.85, 0.85, 0.85);
            cairo_rectangle(cr, x, y, cw, ch);
            cairo_fill(cr);
            cairo_set_source_rgb(cr, c.kind == ControlKind::DefaultPushButton ? 0.1 : 0.5, 0.5, 0.5);
            cairo_set_line_width(cr, c.kind == ControlKind::DefaultPushButton ? 2 : 1);
            cairo_rectangle(cr, x + 0.5, y + 0.5, cw - 1, ch - 1);
            cairo_stroke(cr);
            text(cr, c.text, x + 6, y + 4, cw, !c.enabled);
            break;
        }
        cairo_restore(cr);
    }
    cairo_destroy(cr);
    const bool ok = cairo_surface_write_to_png(surface, path) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return ok;
}

} // namespace mfc
