// The text view and its text object: plain UTF-16 text, a selection and the first shown line.

#include "platform/carbon/MacTextEditor.h"
#include "platform/carbon/Rendering.h"
#include "platform/carbon/RtfReader.h"
#include "platform/carbon/ToolboxInternal.h"
#include "platform/quartz/HITheme.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

struct OpaqueTXNObject : carbon::ViewExtension {
    std::u16string text;
    size_t selStart = 0, selEnd = 0;
    UInt32 topLine = 0;
    ControlRef view = nullptr;

    ~OpaqueTXNObject() override;
    ControlPartCode hitTest(ControlRef v, HIPoint p) override {
        const HIRect b{v->boundsOrigin, v->frame.size};
        return CGRectContainsPoint(b, p) ? ControlPartCode(kControlEditTextPart) : ControlPartCode(kControlNoPart);
    }
    ControlPartCode track(ControlRef, HIPoint, ControlPartCode part, UInt32) override {
        HIPoint p;
        bool released = false;
        while (carbon::nextPointerPoint(&p, &released) && !released) {
        }
        return part;
    }
    void draw(ControlRef v, CGContextRef c) override;
};

namespace {

constexpr double kLine = kCarbonStandInTextViewLineHeight;

std::set<OpaqueTXNObject*>& objects() {
    static std::set<OpaqueTXNObject*> o;
    return o;
}

OpaqueTXNObject* objectOf(TXNObject t) {
    return objects().count(t) ? t : nullptr;
}

bool lineEnd(char16_t c) {
    return c == u'\r' || c == u'\n';
}

// The line holding offset (a CR LF pair ends one line).
UInt32 lineOf(const std::u16string& s, size_t offset) {
    UInt32 line = 0;
    for (size_t i = 0; i < std::min(offset, s.size()); ++i)
        if (lineEnd(s[i]) && !(s[i] == u'\r' && i + 1 < s.size() && s[i + 1] == u'\n'))
            ++line;
    return line;
}

void order(OpaqueTXNObject* t, TXNOffset* a, TXNOffset* b) {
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

OSStatus replace(OpaqueTXNObject* t, const std::u16string& with, TXNOffset a, TXNOffset b) {
    order(t, &a, &b);
    t->text.replace(a, b - a, with);
    t->selStart = t->selEnd = a + with.size();
    if (t->view)
        t->view->needsDisplay = true;
    return noErr;
}

std::u16string fromCF(CFStringRef s) {
    std::u16string out(size_t(CFStringGetLength(s)), u'\0');
    CFStringGetCharacters(s, CFRangeMake(0, CFIndex(out.size())), reinterpret_cast<UniChar*>(out.data()));
    return out;
}

// Plain bytes: UTF-8 when they are, else Mac Roman.
bool plainText(const std::vector<uint8_t>& bytes, std::u16string* out) {
    CFStringRef s = CFStringCreateWithBytes(nullptr, bytes.data(), CFIndex(bytes.size()), kCFStringEncodingUTF8, false);
    if (!s)
        s = CFStringCreateWithBytes(nullptr, bytes.data(), CFIndex(bytes.size()), kCFStringEncodingMacRoman, false);
    if (!s)
        return false;
    *out = fromCF(s);
    CFRelease(s);
    return true;
}

} // namespace

OpaqueTXNObject::~OpaqueTXNObject() {
    objects().erase(this);
}

void OpaqueTXNObject::draw(ControlRef v, CGContextRef c) {
    const HIRect b{v->boundsOrigin, v->frame.size};
    const UInt32 field = kCarbonStandInRenderField, ink = kCarbonStandInRenderText;
    CGContextSetRGBFillColor(c, ((field >> 16) & 0xFF) / 255.0, ((field >> 8) & 0xFF) / 255.0, (field & 0xFF) / 255.0,
                             1);
    CGContextFillRect(c, b);
    CGContextSetRGBFillColor(c, ((ink >> 16) & 0xFF) / 255.0, ((ink >> 8) & 0xFF) / 255.0, (ink & 0xFF) / 255.0, 1);
    UInt32 line = 0;
    size_t start = 0;
    double y = b.origin.y + 2;
    for (size_t i = 0; i <= text.size() && y < b.origin.y + b.size.height; ++i) {
        if (i < text.size() && !lineEnd(text[i]))
            continue;
        if (line >= topLine) {
            CFStringRef s = CFStringCreateWithCharacters(nullptr, reinterpret_cast<const UniChar*>(text.data() + start),
                                                         CFIndex(i - start));
            HIRect box = CGRectMake(b.origin.x + 4, y, b.size.width - 8, kLine);
            HIThemeTextInfo info{};
            info.fontID = kThemeSmallSystemFont;
            info.horizontalFlushness = kHIThemeTextHorizontalFlushLeft;
            info.verticalFlushness = kHIThemeTextVerticalFlushTop;
            info.truncationPosition = kHIThemeTextTruncationEnd;
            info.truncationMaxLines = 1;
            if (s && CFStringGetLength(s) > 0)
                HIThemeDrawTextBox(s, &box, &info, c, kHIThemeOrientationNormal);
            if (s)
                CFRelease(s);
            y += kLine;
        }
        if (i < text.size() && text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
        ++line;
    }
}

namespace carbon {
ViewExtension* newTextViewExtension() {
    auto* t = new OpaqueTXNObject;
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
    auto* t = static_cast<OpaqueTXNObject*>(v->ext);
    t->view = v;
    return t;
}

OSStatus TXNSetDataFromCFURLRef(TXNObject obj, CFURLRef url, TXNOffset a, TXNOffset b) {
    OpaqueTXNObject* t = objectOf(obj);
    if (!t)
        return kTXNInvalidTXNObjectErr;
    char path[4096];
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
    const bool failed = std::ferror(f) != 0 || bytes.size() >= (16u << 20);
    std::fclose(f);
    if (failed)
        return ioErr;
    std::u16string text;
    if (bytes.size() >= 5 && std::memcmp(bytes.data(), "{\\rtf", 5) == 0) {
        if (OSStatus s = carbon::readRtf(bytes.data(), bytes.size(), &text); s != noErr)
            return s;
    } else if (!plainText(bytes, &text)) {
        return kCarbonStandInRTFMalformedErr;
    }
    return replace(t, text, a, b);
}

OSStatus TXNSetData(TXNObject obj, TXNDataType type, const void* data, ByteCount size, TXNOffset a, TXNOffset b) {
    OpaqueTXNObject* t = objectOf(obj);
    if (!t)
        return kTXNInvalidTXNObjectErr;
    if (!data && size)
        return paramErr;
    std::u16string text;
    if (type == kTXNUnicodeTextData) {
        if (size % 2)
            return paramErr;
        text.resize(size / 2);
        if (size)
            std::memcpy(text.data(), data, size);
    } else if (type == kTXNTextData) {
        CFStringRef s = CFStringCreateWithBytes(nullptr, static_cast<const UInt8*>(data), CFIndex(size),
                                                kCFStringEncodingMacRoman, false);
        if (!s)
            return paramErr;
        text = fromCF(s);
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
    if (a == kTXNUseCurrentSelection)
        return noErr;
    order(t, &a, &b);
    t->selStart = a;
    t->selEnd = b;
    return noErr;
}

void TXNSelectAll(TXNObject obj) {
    if (OpaqueTXNObject* t = objectOf(obj)) {
        t->selStart = 0;
        t->selEnd = t->text.size();
    }
}

void TXNShowSelection(TXNObject obj, Boolean showEnd) {
    OpaqueTXNObject* t = objectOf(obj);
    if (!t)
        return;
    const UInt32 line = lineOf(t->text, showEnd ? t->selEnd : t->selStart);
    UInt32 shown = 1;
    if (t->view && t->view->frame.size.height > 4)
        shown = std::max<UInt32>(1, UInt32((t->view->frame.size.height - 4) / kLine));
    if (line < t->topLine)
        t->topLine = line;
    else if (line >= t->topLine + shown)
        t->topLine = line - shown + 1;
    if (t->view)
        t->view->needsDisplay = true;
}

OSStatus TXNClear(TXNObject obj) {
    OpaqueTXNObject* t = objectOf(obj);
    if (!t)
        return kTXNInvalidTXNObjectErr;
    return replace(t, u"", TXNOffset(t->selStart), TXNOffset(t->selEnd));
}

UInt32 CarbonStandInTextViewTopLine(HIViewRef v) {
    TXNObject t = HITextViewGetTXNObject(v);
    return t ? t->topLine : 0;
}

} // extern "C"
