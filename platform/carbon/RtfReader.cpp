// A small RTF reader: groups, control words and symbols, hex and Unicode escapes with their
// fallbacks, the ANSI (1252) and Mac code pages, and the destinations that hold no body text
// (font, colour and style tables, document info, pictures, headers, footers, ignorable '\*' groups).
// Bold and italic are kept; everything else about formatting is dropped. Every input byte is looked at once; the output
// is never longer than the input.

#include "platform/carbon/RtfReader.h"

#include "platform/carbon/MacTextEditor.h"
#include "platform/carbon/TextRuns.h"

#include <cstring>
#include <vector>

namespace carbon {

namespace {

// Open groups at one time: the 256th '{' is accepted, the 257th makes the document malformed.
constexpr int kMaxDepth = 256;
constexpr size_t kMaxWord = 32;

// Windows-1252 at 0x80..0x9F (0: undefined, dropped); the rest of the upper half is Latin-1.
const char16_t kCp1252High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                  0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
// Matched only against the first control word of a group. Nested groups inherit the skip, so one
// match hides the whole subtree. A field's instruction is listed but its result is not, so the
// result's text is kept.
const char* const kSkipped[] = {"fonttbl",
                                "colortbl",
                                "stylesheet",
                                "info",
                                "pict",
                                "header",
                                "headerl",
                                "headerr",
                                "headerf",
                                "footer",
                                "footerl",
                                "footerr",
                                "footerf",
                                "object",
                                "objdata",
                                "listtable",
                                "listoverridetable",
                                "revtbl",
                                "rsidtbl",
                                "filetbl",
                                "xmlnstbl",
                                "themedata",
                                "datastore",
                                "latentstyles",
                                "colorschememapping",
                                "generator",
                                "fldinst",
                                "expandedcolortbl",
                                "pgdsctbl",
                                "mmathPr",
                                "bkmkstart",
                                "bkmkend"};

// The state that ends with its group. '{' pushes a copy of the enclosing group and '}' pops it, so
// bold set inside a group is gone after it.
struct Group {
    bool skip = false;
    int unicodeSkip = 1; // \ucN: fallback characters after each \u
    uint8_t style = 0;   // text::kBold | text::kItalic
};

// Which table decodes bytes from 0x80 up. It belongs to the reader and not to the group, so a
// closing brace does not restore it.
enum class Page { Ansi, Mac };

// One pass over borrowed bytes. run() handles braces and plain bytes, control() parses what
// follows a backslash, and word_() acts on a control word. Text from all three goes through
// emit(), which alone decides whether it is kept. A Reader serves for one run, since run() moves
// the results out and does not reset the position.
class Reader {
public:
    Reader(const uint8_t* d, size_t n) : d_(d), n_(n) {}

    // Writes to out and styles only on success, so a malformed document leaves both as they were.
    // Input that does not begin with the magic gives paramErr, broken structure gives
    // kCarbonStandInRTFMalformedErr.
    OSStatus run(std::u16string* out, std::vector<uint8_t>* styles) {
        static const char kMagic[] = "{\\rtf";
        if (n_ < 5 || std::memcmp(d_, kMagic, 5) != 0)
            return paramErr;
        // The magic was compared but not consumed, so the loop opens the outermost group itself
        // and \rtf passes through word_() without effect.
        while (i_ < n_) {
            const uint8_t c = d_[i_++];
            if (c == '{') {
                if (int(groups_.size()) >= kMaxDepth)
                    return kCarbonStandInRTFMalformedErr;
                groups_.push_back(groups_.empty() ? Group{} : groups_.back());
                groupStart_ = true;
                pendingFallback_ = 0;
                continue;
            }
            if (c == '}') {
                if (groups_.empty())
                    return kCarbonStandInRTFMalformedErr;
                groups_.pop_back();
                groupStart_ = false;
                pendingFallback_ = 0;
                if (groups_.empty())
                    break; // the document's end; what follows is not RTF's
                continue;
            }
            if (groups_.empty())
                return kCarbonStandInRTFMalformedErr;
            if (c == '\\') {
                const OSStatus s = control();
                if (s != noErr)
                    return s;
                continue;
            }
            groupStart_ = false;
            // Raw line ends only wrap the source; paragraphs come from \par and its like. They
            // also do not use up a fallback character.
            if (c == '\r' || c == '\n' || c == 0)
                continue;
            if (c == '\t') {
                emit(u'\t');
                continue;
            }
            if (c < 0x20)
                continue;
            emitByte(c);
        }
        // The input ended inside a group: "{\rtf1 abc" is malformed and not a shorter text.
        if (!groups_.empty())
            return kCarbonStandInRTFMalformedErr;
        *out = std::move(text_);
        if (styles)
            *styles = std::move(styles_);
        return noErr;
    }

private:
    // Needs an open group; the loop in run() returns before emit() or control() when there is
    // none.
    Group& top() { return groups_.back(); }

    // The fallback count comes first, so a swallowed character is counted even in a skipped group.
    // Text and style grow together, which keeps one style byte for each UTF-16 unit.
    void emit(char16_t u) {
        if (pendingFallback_ > 0) {
            --pendingFallback_;
            return;
        }
        if (!top().skip) {
            text_.push_back(u);
            styles_.push_back(top().style);
        }
    }

    // Bytes below 0x80 stand for themselves. In the Ansi page 0x93 takes entry 0x13 of the table,
    // U+201C, while 0xE9 is U+00E9 directly.
    void emitByte(uint8_t b) {
        char16_t u = b;
        if (b >= 0x80)
            u = page_ == Page::Mac ? char16_t(CFStandInMacRomanCharacter(UInt8(b)))
                                   : (b < 0xA0 ? kCp1252High[b - 0x80] : char16_t(b));
        // An undefined byte yields no text but still counts as a fallback character; otherwise the
        // next real character would be swallowed in its place.
        if (u == 0) {
            if (pendingFallback_ > 0)
                --pendingFallback_;
            return;
        }
        emit(u);
    }

    static int hexValue(uint8_t c) {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    // After a backslash.
    OSStatus control() {
        if (i_ >= n_)
            return kCarbonStandInRTFMalformedErr;
        const uint8_t c = d_[i_];
        // Saved before the flag is cleared: only the first control after '{' can name a
        // destination.
        const bool atStart = groupStart_;
        groupStart_ = false;
        // A control symbol is a single character with no number and no delimiter, so a space after
        // it remains text.
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) {
            ++i_;
            switch (c) {
            case '\\':
            case '{':
            case '}':
                emit(char16_t(c));
                break;
            case '\'': {
                if (n_ - i_ < 2)
                    return kCarbonStandInRTFMalformedErr;
                const int hi = hexValue(d_[i_]), lo = hexValue(d_[i_ + 1]);
                if (hi < 0 || lo < 0)
                    return kCarbonStandInRTFMalformedErr;
                i_ += 2;
                emitByte(uint8_t(hi * 16 + lo));
                break;
            }
            case '~':
                emit(u'\u00A0');
                break;
            case '_':
                emit(u'\u2011');
                break;
            case '*':
                // Hides the group whatever destination follows, known or not. Elsewhere than at a
                // group's start the symbol does nothing.
                if (atStart)
                    top().skip = true;
                break;
            case '\r':
            case '\n':
                emit(u'\r'); // an escaped line end is a paragraph
                break;
            default: // \- (optional hyphen), \: and the rest: nothing to show
                break;
            }
            return noErr;
        }
        std::string word;
        while (i_ < n_ && ((d_[i_] >= 'a' && d_[i_] <= 'z') || (d_[i_] >= 'A' && d_[i_] <= 'Z'))) {
            if (word.size() >= kMaxWord)
                return kCarbonStandInRTFMalformedErr;
            word.push_back(char(d_[i_++]));
        }
        bool hasParam = false, negative = false;
        long long param = 0;
        if (i_ < n_ && d_[i_] == '-') {
            negative = true;
            ++i_;
        }
        int digits = 0;
        while (i_ < n_ && d_[i_] >= '0' && d_[i_] <= '9') {
            // At most ten digits, so the value stays far inside long long before the sign is
            // applied and the callers' range checks run.
            if (++digits > 10)
                return kCarbonStandInRTFMalformedErr;
            param = param * 10 + (d_[i_++] - '0');
            hasParam = true;
        }
        if (negative && !hasParam)
            return kCarbonStandInRTFMalformedErr;
        if (negative)
            param = -param;
        if (i_ < n_ && d_[i_] == ' ')
            ++i_;
        return word_(word, hasParam, param, atStart);
    }

    OSStatus word_(const std::string& w, bool hasParam, long long p, bool atStart) {
        // No fallback can be pending here, because the '{' just before cleared it.
        if (atStart)
            for (const char* s : kSkipped)
                if (w == s) {
                    top().skip = true;
                    return noErr;
                }
        // Handled ahead of the fallback count and in skipped groups too: the bytes must be jumped
        // over, or a brace or backslash among them would be read as RTF.
        if (w == "bin") {
            // Binary data: skipped, never text.
            if (!hasParam || p < 0 || size_t(p) > n_ - i_)
                return kCarbonStandInRTFMalformedErr;
            i_ += size_t(p);
            return noErr;
        }
        if (w == "u") {
            if (!hasParam || p < -32768 || p > 65535)
                return kCarbonStandInRTFMalformedErr;
            pendingFallback_ = 0;
            emit(char16_t(p < 0 ? p + 65536 : p));
            pendingFallback_ = top().unicodeSkip;
            return noErr;
        }
        if (pendingFallback_ > 0) {
            // A control word counts as one fallback character.
            --pendingFallback_;
            return noErr;
        }
        if (w == "b" || w == "i") {
            const uint8_t bit = w == "b" ? text::kBold : text::kItalic;
            // A missing number switches the style on, as does any number but 0; only \b0 or \i0
            // switches it off. The other style's bit is left alone.
            top().style = hasParam && p == 0 ? uint8_t(top().style & ~bit) : uint8_t(top().style | bit);
        } else if (w == "plain") {
            top().style = 0;
        } else if (w == "uc") {
            top().unicodeSkip = hasParam && p >= 0 && p <= 16 ? int(p) : 1;
        } else if (w == "par" || w == "line" || w == "sect" || w == "page") {
            emit(u'\r');
        } else if (w == "tab") {
            emit(u'\t');
        } else if (w == "mac") {
            page_ = Page::Mac;
        } else if (w == "ansi" || w == "pc" || w == "pca") {
            page_ = Page::Ansi;
        } else if (w == "ansicpg") {
            // Only 10000 selects the Mac table; every other number, or none, selects the 1252
            // table. The last such word read decides.
            page_ = hasParam && p == 10000 ? Page::Mac : Page::Ansi;
        } else if (w == "emdash") {
            emit(u'\u2014');
        } else if (w == "endash") {
            emit(u'\u2013');
        } else if (w == "bullet") {
            emit(u'\u2022');
        } else if (w == "lquote") {
            emit(u'\u2018');
        } else if (w == "rquote") {
            emit(u'\u2019');
        } else if (w == "ldblquote") {
            emit(u'\u201C');
        } else if (w == "rdblquote") {
            emit(u'\u201D');
        }
        return noErr;
    }

    const uint8_t* d_;
    size_t n_;
    // Next byte to read. It never passes n_, so n_ - i_ is the count of bytes left and cannot
    // wrap.
    size_t i_ = 0;
    std::vector<Group> groups_;
    // True from a '{' until the next byte or control is taken.
    bool groupStart_ = false;
    int pendingFallback_ = 0;
    Page page_ = Page::Ansi;
    std::u16string text_;
    std::vector<uint8_t> styles_;
};

} // namespace

OSStatus readRtf(const uint8_t* data, size_t size, std::u16string* out) {
    if (!data || !out)
        return paramErr;
    return Reader(data, size).run(out, nullptr);
}

// On success styles has as many bytes as out has UTF-16 units. All three pointers are required,
// even for a size of 0.
OSStatus readRtf(const uint8_t* data, size_t size, std::u16string* out, std::vector<uint8_t>* styles) {
    if (!data || !out || !styles)
        return paramErr;
    return Reader(data, size).run(out, styles);
}

} // namespace carbon

// The caller owns the string and releases it. On failure *outText is NULL; NULL bytes give
// paramErr through readRtf.
extern "C" OSStatus CarbonStandInReadRTF(const void* bytes, size_t size, CFStringRef* outText) {
    if (!outText)
        return paramErr;
    *outText = nullptr;
    std::u16string text;
    const OSStatus s = carbon::readRtf(static_cast<const uint8_t*>(bytes), size, &text);
    if (s != noErr)
        return s;
    *outText =
        CFStringCreateWithCharacters(nullptr, reinterpret_cast<const UniChar*>(text.data()), CFIndex(text.size()));
    return *outText ? noErr : memFullErr;
}
