// The text view and its text object: UTF-16 text with bold and italic runs, a selection, the lines
// wrapped at the view's width and the first shown one, and a scroll bar of its own.

#include "platform/carbon/MacTextEditor.h"
#include "platform/carbon/Rendering.h"
#include "platform/carbon/RtfReader.h"
#include "platform/carbon/TextRuns.h"
#include "platform/carbon/ToolboxInternal.h"
#include "platform/quartz/HITheme.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <set>
#include <string>
#include <vector>

// Keeps an editable styled text, lays it out in wrapped lines and serves both the view that shows
// it and the C calls that load, read and select it. The view's handler enters through hitTest,
// track, wheel and draw, while the C functions check the handle against a registry and then work
// on the same object. Text edits go through replace, which marks the layout stale; layOut rebuilds
// it when a line, thumb or offset is next needed. The thumb and scroll sums read the lines as last
// laid out, so layOut has to run before them.
struct OpaqueTXNObject : carbon::ViewExtension {
    std::u16string text;
    // Kept exactly as long as the text; replace edits both with the same range.
    std::vector<uint8_t> styles; // per unit: carbon::text::kBold | kItalic
    // Offsets count UTF-16 units, with selStart not above selEnd; equal values are an insertion
    // point.
    size_t selStart = 0, selEnd = 0;
    UInt32 topLine = 0; // the first shown line of the wrapped layout
    // Not owned. It stays null until the object is fetched through its view or the view is
    // tracked, wheeled or drawn; until then changes ask for no redraw.
    ControlRef view = nullptr;

    // The wrapped layout, kept until the text or the width changes.
    std::vector<carbon::text::Line> lines;
    // The styles folded into runs by layOut, so they are as old as the lines are.
    std::vector<carbon::text::Span> spans;
    double laidOutWidth = -1;
    bool stale = true;

    ~OpaqueTXNObject() override;
    ControlPartCode hitTest(ControlRef v, HIPoint p) override;
    ControlPartCode track(ControlRef v, HIPoint p, ControlPartCode part, UInt32 clicks) override;
    void draw(ControlRef v, CGContextRef c) override;
    bool wheel(ControlRef v, SInt32 delta) override;

    // Only marks the layout; the wrapping itself waits until somebody needs lines, so several
    // edits in a row cost one layout.
    void changed() {
        stale = true;
        if (view)
            carbon::invalidate(view);
    }
    void layOut(double width);
    // Lines that fit in the view's height (at least one), and the last top line that still fills it.
    UInt32 shownLines() const;
    UInt32 maxTop() const;
    void scrollTo(long line);
    UInt32 lineOfOffset(size_t offset) const;
    // The text's box and the scroll bar's in the view's coordinates.
    HIRect textBox(ControlRef v) const;
    HIRect barBox(ControlRef v) const;
    HIRect thumbBox(ControlRef v) const;
    size_t offsetAt(ControlRef v, HIPoint p);
};

namespace {

namespace tx = carbon::text;

constexpr double kLine = kCarbonStandInTextViewLineHeight;
constexpr double kBar = kCarbonStandInTextViewScrollBarWidth;
// kInset is left free on both sides of the text, kTop above and below it.
constexpr double kInset = 4, kTop = 2;
// The least thumb height; a bar no taller than this gets no thumb.
constexpr double kMinThumb = 16;

// The live text objects, not owned: newTextViewExtension adds them and the destructor takes them
// out.
std::set<OpaqueTXNObject*>& objects() {
    static std::set<OpaqueTXNObject*> o;
    return o;
}

// Looks the handle up by address without following it, so NULL or an unregistered pointer gives
// nullptr instead of a bad read.
OpaqueTXNObject* objectOf(TXNObject t) {
    return objects().count(t) ? t : nullptr;
}

// The base face for wrapping, measuring, hit offsets and painting alike. They must share it, or
// clicks and highlights would no longer line up with the painted characters.
tx::Face face() {
    return tx::themeFace(kThemeSmallSystemFont);
}

// Takes 0xRRGGBB, opaque: 0xFF8000 becomes red 1, green 128/255 and blue 0.
void setFill(CGContextRef c, UInt32 rgb) {
    CGContextSetRGBFillColor(c, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0, 1);
}

// Turns a caller's range into a valid one: the selection marker in a stands for both ends (b is
// then ignored), ends past the text are cut to its length, and reversed ends are swapped. In a
// text of 10 units, 12 and 4 become 10 and 4, then 4 and 10.
void order(OpaqueTXNObject* t, TXNOffset* a, TXNOffset* b) {
    // Tested before the clamping, which could turn the marker into an ordinary offset.
    if (*a == kTXNUseCurrentSelection) {
        *a = TXNOffset(t->selStart);
        *b = TXNOffset(t->selEnd);
    }
    const TXNOffset n = TXNOffset(t->text.size());
    *a = std::min(*a, n);
    *b = std::min(*b, n);
    if (*a > *b)
        std::swap(*a, *b);
}

// Replaces [a, b) with `with` in the styles given (one a unit; empty: plain).
OSStatus replace(OpaqueTXNObject* t, const std::u16string& with, TXNOffset a, TXNOffset b,
                 const std::vector<uint8_t>& styles = {}) {
    order(t, &a, &b);
    t->text.replace(a, b - a, with);
    std::vector<uint8_t> inserted = styles;
    // Pads or cuts the styles to one a unit, so that an empty list means plain and the two arrays
    // stay equally long.
    inserted.resize(with.size(), 0);
    t->styles.erase(t->styles.begin() + a, t->styles.begin() + b);
    t->styles.insert(t->styles.begin() + a, inserted.begin(), inserted.end());
    // The insertion point ends up behind the new text. topLine is left as it is; draw and scrollTo
    // bring it back into range once the new lines are known.
    t->selStart = t->selEnd = a + with.size();
    t->changed();
    return noErr;
}

// Plain bytes: UTF-8 when they are, else Mac Roman.
bool plainText(const std::vector<uint8_t>& bytes, std::u16string* out) {
    // Bytes that are not valid UTF-8 make this answer NULL, which is what selects Mac Roman below.
    CFStringRef s = CFStringCreateWithBytes(nullptr, bytes.data(), CFIndex(bytes.size()), kCFStringEncodingUTF8, false);
    if (!s)
        s = CFStringCreateWithBytes(nullptr, bytes.data(), CFIndex(bytes.size()), kCFStringEncodingMacRoman, false);
    if (!s)
        return false;
    *out = tx::fromCF(s);
    CFRelease(s);
    return true;
}

} // namespace

OpaqueTXNObject::~OpaqueTXNObject() {
    objects().erase(this);
}

void OpaqueTXNObject::layOut(double width) {
    // Compares with the width asked for, so a resized view wraps again although its text is
    // unchanged.
    if (!stale && width == laidOutWidth)
        return;
    spans.clear();
    // A span starts only where the style changes, and leading plain text gets none: styles 0 0 1 1
    // 0 give spans at 2 (bold) and 4 (plain).
    for (size_t i = 0; i < styles.size(); ++i)
        if (spans.empty() ? styles[i] != 0 : styles[i] != spans.back().style)
            spans.push_back(tx::Span{i, styles[i]});
    // A view too narrow for text has width 0; it is wrapped as if unlimited, so only the text's
    // own breaks end lines.
    lines = tx::wrap(text, spans, face(), width > 0 ? width : 1e9);
    laidOutWidth = width;
    stale = false;
}

HIRect OpaqueTXNObject::textBox(ControlRef v) const {
    const HIRect b{v->boundsOrigin, v->frame.size};
    // The bar's width is always taken off, even when no thumb shows, so the wrapping does not
    // depend on whether the text needs scrolling. The size stops at 0 in a tiny view.
    return CGRectMake(b.origin.x + kInset, b.origin.y + kTop, std::max(0.0, b.size.width - 2 * kInset - kBar),
                      std::max(0.0, b.size.height - 2 * kTop));
}

HIRect OpaqueTXNObject::barBox(ControlRef v) const {
    const HIRect b{v->boundsOrigin, v->frame.size};
    // In a view narrower than the bar, the bar takes the whole width.
    return CGRectMake(b.origin.x + std::max(0.0, b.size.width - kBar), b.origin.y, std::min(kBar, b.size.width),
                      b.size.height);
}

UInt32 OpaqueTXNObject::shownLines() const {
    const double h = view ? view->frame.size.height - 2 * kTop : kLine;
    // The division drops a partly visible last line, so scrolling to the end shows the last line
    // whole. Without a view it counts one line.
    return std::max<UInt32>(1, UInt32(h / kLine));
}

UInt32 OpaqueTXNObject::maxTop() const {
    const UInt32 n = UInt32(lines.size()), shown = shownLines();
    // With 40 lines and 10 shown the last top line is 30. The test also keeps the unsigned
    // subtraction from wrapping.
    return n > shown ? n - shown : 0;
}

void OpaqueTXNObject::scrollTo(long line) {
    // maxTop reads the lines, so they are brought up to date before the clamp.
    if (view)
        layOut(textBox(view).size.width);
    const UInt32 top = UInt32(std::clamp<long>(line, 0, long(maxTop())));
    // A scroll that ends where it began asks for no redraw.
    if (top != topLine) {
        topLine = top;
        if (view)
            carbon::invalidate(view);
    }
}

// The thumb spans the shown part of the lines; no thumb when they all show.
HIRect OpaqueTXNObject::thumbBox(ControlRef v) const {
    const HIRect bar = barBox(v);
    const UInt32 n = UInt32(lines.size()), top = maxTop();
    if (top == 0 || bar.size.height <= kMinThumb)
        return CGRectMake(bar.origin.x, bar.origin.y, 0, 0);
    // With a bar 200 high, 40 lines and 10 shown, the thumb is 50 long and has 150 to move in;
    // topLine 15 of at most 30 puts it 75 down.
    const double length = std::max(kMinThumb, bar.size.height * double(shownLines()) / double(n));
    const double y = bar.origin.y + (bar.size.height - length) * double(topLine) / double(top);
    return CGRectMake(bar.origin.x + 2, y, bar.size.width - 4, length);
}

UInt32 OpaqueTXNObject::lineOfOffset(size_t offset) const {
    UInt32 found = 0;
    for (UInt32 i = 0; i < lines.size(); ++i) {
        // Line starts ascend, so the last one not past the offset wins. An offset on a break
        // therefore belongs to the line the break ends.
        if (lines[i].start > offset)
            break;
        found = i;
    }
    return found;
}

size_t OpaqueTXNObject::offsetAt(ControlRef v, HIPoint p) {
    const HIRect box = textBox(v);
    layOut(box.size.width);
    if (lines.empty())
        return 0;
    const long row = long(std::floor((p.y - box.origin.y) / kLine)) + long(topLine);
    if (row < 0)
        return lines.front().start;
    if (row >= long(lines.size()))
        return lines.back().end;
    const tx::Line& l = lines[size_t(row)];
    return tx::offsetAt(text, spans, face(), l.start, l.end, p.x - box.origin.x);
}

ControlPartCode OpaqueTXNObject::hitTest(ControlRef v, HIPoint p) {
    const HIRect b{v->boundsOrigin, v->frame.size};
    if (!CGRectContainsPoint(b, p))
        return kControlNoPart;
    const HIRect bar = barBox(v);
    if (!CGRectContainsPoint(bar, p))
        return kControlEditTextPart;
    // The thumb's place depends on the line count, so the layout comes first.
    layOut(textBox(v).size.width);
    const HIRect thumb = thumbBox(v);
    if (thumb.size.height <= 0)
        return kControlNoPart; // nothing to scroll
    if (p.y < thumb.origin.y)
        return kControlPageUpPart;
    if (p.y >= thumb.origin.y + thumb.size.height)
        return kControlPageDownPart;
    return kControlIndicatorPart;
}

ControlPartCode OpaqueTXNObject::track(ControlRef v, HIPoint start, ControlPartCode part, UInt32 clicks) {
    view = v;
    HIPoint p = start;
    bool released = false;
    if (part == kControlPageUpPart || part == kControlPageDownPart) {
        // A page a press (less one line, so the reader keeps their place).
        const long page = std::max<long>(1, long(shownLines()) - 1);
        scrollTo(long(topLine) + (part == kControlPageUpPart ? -page : page));
        // Takes the remaining pointer points up to the release; holding the button does not page
        // again.
        while (carbon::nextPointerPoint(&p, &released) && !released) {
        }
        return part;
    }
    if (part == kControlIndicatorPart) {
        // The drag is measured from the press and the top line at that time, not from step to
        // step, so rounding does not add up. With 30 lines to scroll and 150 of travel, 25 down
        // moves 5 lines. The lines read here are those hitTest laid out.
        const UInt32 from = topLine, top = maxTop();
        const double travel = barBox(v).size.height - thumbBox(v).size.height;
        while (carbon::nextPointerPoint(&p, &released)) {
            if (travel > 0)
                scrollTo(long(from) + std::lround((p.y - start.y) * double(top) / travel));
            if (released)
                break;
        }
        return part;
    }
    // The text: a click puts the insertion point there, a drag selects, a double click a word.
    const size_t anchor = offsetAt(v, start);
    size_t a = anchor, b = anchor;
    if (clicks >= 2) {
        // Letters, digits and underscore make a word, judged one UTF-16 unit at a time. A double
        // click with no such unit on either side leaves an empty selection.
        auto word = [&](size_t i) { return i < text.size() && (std::iswalnum(wint_t(text[i])) || text[i] == u'_'); };
        while (a > 0 && word(a - 1))
            --a;
        while (word(b))
            ++b;
    }
    selStart = a;
    selEnd = b;
    carbon::invalidate(v);
    while (carbon::nextPointerPoint(&p, &released) && clicks < 2) {
        const size_t at = offsetAt(v, p);
        // The anchor stays put and may become either end, so dragging back past it keeps the ends
        // in order. The release point still counts, since the loop is left only afterwards.
        selStart = std::min(anchor, at);
        selEnd = std::max(anchor, at);
        carbon::invalidate(v);
        if (released)
            break;
    }
    return part;
}

bool OpaqueTXNObject::wheel(ControlRef v, SInt32 delta) {
    view = v;
    layOut(textBox(v).size.width);
    // When everything fits, the turn is left to the superview; at the first or last line of a
    // longer text it is still taken.
    if (maxTop() == 0)
        return false;
    // Three lines a notch; a positive delta is upwards, hence the minus.
    scrollTo(long(topLine) - 3 * long(delta));
    return true;
}

void OpaqueTXNObject::draw(ControlRef v, CGContextRef c) {
    view = v;
    const HIRect b{v->boundsOrigin, v->frame.size};
    setFill(c, kCarbonStandInRenderField);
    CGContextFillRect(c, b);
    const HIRect box = textBox(v);
    layOut(box.size.width);
    // Shorter text or a wider view can leave topLine too far down, so it is clamped against the
    // fresh layout before the loop starts from it.
    topLine = std::min(topLine, maxTop());
    const tx::Face f = face();
    const tx::Metrics m = tx::metrics(f);
    // Centres the face's height in the line: a face 12 high in a line of 16 would start 2 down.
    const double lead = std::max(0.0, (kLine - m.height()) / 2);
    CGContextSaveGState(c);
    // Cuts the partly visible last line at the box's bottom and keeps text off the scroll bar. The
    // bar is drawn after the restore, as it lies outside this clip.
    CGContextClipToRect(c, CGRectMake(b.origin.x, box.origin.y, box.size.width + 2 * kInset, box.size.height));
    double y = box.origin.y;
    for (size_t i = topLine; i < lines.size() && y < box.origin.y + box.size.height; ++i, y += kLine) {
        const tx::Line& l = lines[i];
        // The part of the selection on this line: 15 to 30 on a line from 10 to 20 gives 15 to 20.
        // It is filled before the text, which would otherwise be covered.
        const size_t s0 = std::max(selStart, l.start), s1 = std::min(selEnd, l.end);
        if (selStart != selEnd && s0 < s1) {
            const double x0 = tx::rangeWidth(text, spans, f, l.start, s0);
            const double x1 = tx::rangeWidth(text, spans, f, l.start, s1);
            setFill(c, kCarbonStandInRenderHilite);
            CGContextFillRect(c, CGRectMake(box.origin.x + x0, y, x1 - x0, kLine));
        }
        tx::paintRange(c, text, spans, f, l.start, l.end, box.origin.x, y + lead + m.ascent, kCarbonStandInRenderText);
    }
    CGContextRestoreGState(c);
    // The scroll bar: a track with a frame on its left, the thumb over it when the lines do not all show.
    const HIRect bar = barBox(v);
    setFill(c, kCarbonStandInRenderBackground);
    CGContextFillRect(c, bar);
    setFill(c, kCarbonStandInRenderFrame);
    CGContextFillRect(c, CGRectMake(bar.origin.x, bar.origin.y, 1, bar.size.height));
    const HIRect thumb = thumbBox(v);
    if (thumb.size.height > 0) {
        // Still in the frame colour set for the track's edge; the inset fill after it leaves a
        // border one unit wide.
        CGContextFillRect(c, thumb);
        setFill(c, kCarbonStandInRenderButtonFace);
        CGContextFillRect(c, CGRectInset(thumb, 1, 1));
    }
}

namespace carbon {
ViewExtension* newTextViewExtension() {
    auto* t = new OpaqueTXNObject;
    // Without this entry objectOf would refuse the object and the TXN calls would answer with an
    // error or do nothing.
    objects().insert(t);
    return t;
}
} // namespace carbon

extern "C" {

OSStatus HITextViewCreate(const HIRect* bounds, OptionBits, TXNFrameOptions, HIViewRef* out) {
    if (!out)
        return paramErr;
    ControlRef v = carbon::newView(carbon::Kind::TextView, bounds ? *bounds : CGRectMake(0, 0, 0, 0));
    *out = v;
    return noErr;
}

TXNObject HITextViewGetTXNObject(HIViewRef v) {
    if (!carbon::isView(v) || v->kind != carbon::Kind::TextView)
        return nullptr;
    // The cast relies on a TextView's extension being the one made by newTextViewExtension.
    auto* t = static_cast<OpaqueTXNObject*>(v->ext);
    // Ties the object to its view, so that edits made before the first drawing already know the
    // width and can ask for a redraw.
    t->view = v;
    return t;
}

OSStatus TXNSetDataFromCFURLRef(TXNObject obj, CFURLRef url, TXNOffset a, TXNOffset b) {
    OpaqueTXNObject* t = objectOf(obj);
    if (!t)
        return kTXNInvalidTXNObjectErr;
    char path[4096];
    // A path that does not fit the buffer is refused as well.
    if (!url || !CFURLGetFileSystemRepresentation(url, true, reinterpret_cast<UInt8*>(path), sizeof(path)))
        return paramErr;
    FILE* f = std::fopen(path, "rb");
    if (!f)
        return fnfErr;
    std::vector<uint8_t> bytes;
    uint8_t buffer[65536];
    size_t n = 0;
    // Help texts are small; a file over 16 MB is not one.
    while ((n = std::fread(buffer, 1, sizeof(buffer), f)) > 0 && bytes.size() < (16u << 20))
        bytes.insert(bytes.end(), buffer, buffer + n);
    // Reaching the limit counts as failure, so a long file is refused rather than loaded in part.
    const bool failed = std::ferror(f) != 0 || bytes.size() >= (16u << 20);
    std::fclose(f);
    if (failed)
        return ioErr;
    std::u16string text;
    std::vector<uint8_t> styles;
    // The opening bytes decide the format, not the file's name.
    if (bytes.size() >= 5 && std::memcmp(bytes.data(), "{\\rtf", 5) == 0) {
        if (OSStatus s = carbon::readRtf(bytes.data(), bytes.size(), &text, &styles); s != noErr)
            return s;
    } else if (!plainText(bytes, &text)) {
        return kCarbonStandInRTFMalformedErr;
    }
    // Reached only after reading and parsing succeeded, so a failed load leaves the old text and
    // selection alone.
    return replace(t, text, a, b, styles);
}

OSStatus TXNSetData(TXNObject obj, TXNDataType type, const void* data, ByteCount size, TXNOffset a, TXNOffset b) {
    OpaqueTXNObject* t = objectOf(obj);
    if (!t)
        return kTXNInvalidTXNObjectErr;
    if (!data && size)
        return paramErr;
    std::u16string text;
    if (type == kTXNUnicodeTextData) {
        // Two bytes a unit, so an odd size cannot be whole text. The units are taken in the
        // machine's own byte order.
        if (size % 2)
            return paramErr;
        text.resize(size / 2);
        if (size)
            std::memcpy(text.data(), data, size);
    } else if (type == kTXNTextData) {
        // Read as Mac Roman without trying UTF-8 first, unlike a plain file.
        CFStringRef s = CFStringCreateWithBytes(nullptr, static_cast<const UInt8*>(data), CFIndex(size),
                                                kCFStringEncodingMacRoman, false);
        if (!s)
            return paramErr;
        text = tx::fromCF(s);
        CFRelease(s);
    } else {
        return paramErr;
    }
    return replace(t, text, a, b);
}

OSStatus TXNGetData(TXNObject obj, TXNOffset a, TXNOffset b, Handle* out) {
    OpaqueTXNObject* t = objectOf(obj);
    if (!t)
        return kTXNInvalidTXNObjectErr;
    if (!out)
        return paramErr;
    order(t, &a, &b);
    // Offsets are units and the handle's size is bytes: 3 to 7 gives 8 bytes. No terminator is
    // added, and an empty range asks for a handle of size 0.
    Handle h = NewHandle(Size(b - a) * 2);
    if (!h)
        return memFullErr;
    if (b > a)
        std::memcpy(*h, t->text.data() + a, size_t(b - a) * 2);
    *out = h;
    return noErr;
}

ByteCount TXNDataSize(TXNObject obj) {
    OpaqueTXNObject* t = objectOf(obj);
    return t ? ByteCount(t->text.size() * 2) : 0;
}

void TXNGetSelection(TXNObject obj, TXNOffset* a, TXNOffset* b) {
    OpaqueTXNObject* t = objectOf(obj);
    if (a)
        *a = t ? TXNOffset(t->selStart) : 0;
    if (b)
        *b = t ? TXNOffset(t->selEnd) : 0;
}

OSStatus TXNSetSelection(TXNObject obj, TXNOffset a, TXNOffset b) {
    OpaqueTXNObject* t = objectOf(obj);
    if (!t)
        return kTXNInvalidTXNObjectErr;
    // The marker means the selection as it stands, so there is nothing to set or redraw.
    if (a == kTXNUseCurrentSelection)
        return noErr;
    order(t, &a, &b);
    t->selStart = a;
    t->selEnd = b;
    if (t->view)
        carbon::invalidate(t->view);
    return noErr;
}

void TXNSelectAll(TXNObject obj) {
    if (OpaqueTXNObject* t = objectOf(obj)) {
        t->selStart = 0;
        t->selEnd = t->text.size();
        if (t->view)
            carbon::invalidate(t->view);
    }
}

void TXNShowSelection(TXNObject obj, Boolean showEnd) {
    OpaqueTXNObject* t = objectOf(obj);
    if (!t)
        return;
    // Without a view the lines are as wide as the text's own breaks make them.
    t->layOut(t->view ? t->textBox(t->view).size.width : 1e9);
    const UInt32 line = t->lineOfOffset(showEnd ? t->selEnd : t->selStart);
    const UInt32 shown = t->shownLines();
    if (line < t->topLine)
        t->scrollTo(line);
    else if (line >= t->topLine + shown)
        t->scrollTo(long(line) - long(shown) + 1);
}

OSStatus TXNClear(TXNObject obj) {
    OpaqueTXNObject* t = objectOf(obj);
    if (!t)
        return kTXNInvalidTXNObjectErr;
    return replace(t, u"", TXNOffset(t->selStart), TXNOffset(t->selEnd));
}

UInt32 CarbonStandInTextViewTopLine(HIViewRef v) {
    TXNObject t = HITextViewGetTXNObject(v);
    // The stored value, without a layout or a clamp of its own.
    return t ? t->topLine : 0;
}

UInt32 CarbonStandInTextViewLineCount(HIViewRef v) {
    TXNObject t = HITextViewGetTXNObject(v);
    if (!t)
        return 0;
    // Lays out first, so the count is right straight after a change, before any drawing.
    t->layOut(t->textBox(v).size.width);
    return UInt32(t->lines.size());
}

} // extern "C"
