/*
 * Turns property-list object trees into XML text, and XML text back into objects. Writing walks
 * the tree recursively and passes text through a block buffer to a sink, which either appends to a
 * CFData or writes to a file descriptor. Reading hands the whole input to expat in one call; the
 * callbacks drive a stack of open elements, and a finished value joins its parent when its element
 * closes. The first error stops the parse, and the objects built until then are released. Two
 * process-wide limits, on input size and on nesting, can be changed at run time and are loaded
 * once per call.
 */
#include "platform/corefoundation/CFInternal.h"

#include <expat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>

namespace {

// 64 * 2^20 = 67108864 bytes. Checked against input by readPlist; the writer does not consult it.
std::atomic<CFIndex> gMaxBytes{CFIndex(64) << 20};
// Bounds the recursion of writeValue and the element stack of Reader. Atomic because a thread may
// change it while others read or write; a call in progress keeps the value it loaded.
std::atomic<CFIndex> gMaxDepth{512};

// ---- Writer ----

const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Collects output in blocks and hands each full block to the sink.
class Out {
public:
    // Reserving a full block up front means appends do not reallocate, since put stops at kBlock
    // and flushes.
    explicit Out(std::function<bool(const char*, size_t)> sink) : sink_(std::move(sink)) { buf_.reserve(kBlock); }
    void put(const char* p, size_t n) {
        // Fills the block, flushes, and goes on with the rest: 70000 bytes put into an empty
        // buffer send 65536 and leave 4464 waiting. Once ok_ is false the remainder is dropped, so
        // callers may keep putting without checking.
        while (n && ok_) {
            const size_t take = std::min(n, kBlock - buf_.size());
            buf_.append(p, take);
            p += take;
            n -= take;
            if (buf_.size() == kBlock)
                flush();
        }
    }
    void put(const std::string& s) { put(s.data(), s.size()); }
    void put(const char* s) { put(s, std::strlen(s)); }
    // Sends the last, partly filled block. The destructor does not do this, so a writer that skips
    // finish loses up to 65535 bytes.
    bool finish() {
        flush();
        return ok_;
    }
    // Marks the output bad for a reason the sink cannot know. What is still buffered is then
    // discarded, but blocks already handed over cannot be called back.
    void fail() { ok_ = false; }
    bool ok() const { return ok_; }

private:
    static constexpr size_t kBlock = 64 * 1024;
    void flush() {
        // A sink is not called with zero bytes, and not called again after it has refused a block
        // or fail has been called.
        if (ok_ && !buf_.empty() && !sink_(buf_.data(), buf_.size()))
            ok_ = false;
        buf_.clear();
    }
    std::function<bool(const char*, size_t)> sink_;
    std::string buf_;
    bool ok_ = true;
};

void indent(Out& o, int depth) {
    static const char tabs[] = "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t";
    // Deep levels are put in runs of up to 16 tabs: depth 20 gives 16, then 4.
    while (depth > 0) {
        const int n = std::min(depth, 16);
        o.put(tabs, size_t(n));
        depth -= n;
    }
}

// Returns false at the first character XML cannot carry, with the text before it already put, so
// the caller has to give up the whole document. The unsigned loop variable matters: bytes of
// multi-byte UTF-8 sequences are 0x80 and above, and as signed values they would fall below 0x20
// and be refused.
bool putEscaped(Out& o, const std::string& s) {
    for (unsigned char c : s) {
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
            return false; // no XML 1.0 form
        switch (c) {
        case '&':
            o.put("&amp;");
            break;
        case '<':
            o.put("&lt;");
            break;
        // XML forbids a bare ]]> in text. Escaping each > covers that without looking at the
        // characters before it.
        case '>':
            o.put("&gt;");
            break;
        case '\r':
            o.put("&#13;"); // a bare CR would be read back as LF
            break;
        default: {
            const char ch = char(c);
            o.put(&ch, 1);
        }
        }
    }
    return true;
}

// The special values use spellings that Reader::real accepts.
std::string realText(double d) {
    if (std::isnan(d))
        return "nan";
    if (std::isinf(d))
        return d > 0 ? "inf" : "-inf";
    char buf[40];
    // 17 significant digits are enough to get the same double back; 0.1 becomes
    // 0.10000000000000001. The longest form, such as a negative number with a three-digit
    // exponent, takes 24 characters and fits the buffer.
    std::snprintf(buf, sizeof buf, "%.17g", d);
    return buf;
}

// Writes one value and, by recursion, what it contains; depth is both the indentation and the
// nesting count. A container that holds itself ends at the depth limit too, instead of recursing
// without end. False means null, too deep, a type or character with no XML form, a key that is not
// a string, or a sink that refused, and partial text may already be out.
bool writeValue(Out& o, CFTypeRef v, int depth, CFIndex maxDepth) {
    if (!v || depth > maxDepth)
        return false;
    const CFTypeID t = CFGetTypeID(v);
    indent(o, depth);
    if (t == CFStringGetTypeID()) {
        o.put("<string>");
        if (!putEscaped(o, cf::stringUtf8(v)))
            return false;
        o.put("</string>\n");
    } else if (t == CFBooleanGetTypeID()) {
        o.put(CFBooleanGetValue(static_cast<CFBooleanRef>(v)) ? "<true/>\n" : "<false/>\n");
    } else if (t == CFNumberGetTypeID()) {
        auto n = static_cast<CFNumberRef>(v);
        // The element name keeps the kind of number, because the digits may not: 2.0 is written as
        // 2 inside a real element, and reading it back still gives a floating-point number.
        if (CFNumberIsFloatType(n)) {
            double d = 0;
            CFNumberGetValue(n, kCFNumberFloat64Type, &d);
            o.put("<real>" + realText(d) + "</real>\n");
        } else {
            int64_t i = 0;
            CFNumberGetValue(n, kCFNumberSInt64Type, &i);
            o.put("<integer>" + std::to_string(i) + "</integer>\n");
        }
    } else if (t == CFDateGetTypeID()) {
        o.put("<date>" + cf::isoDate(CFDateGetAbsoluteTime(static_cast<CFDateRef>(v))) + "</date>\n");
    } else if (t == CFDataGetTypeID()) {
        const auto* dd = static_cast<const __CFData*>(cf::fromRef(v));
        // Held for the whole encoding, including the sink calls it sets off, because p points into
        // the live bytes. Arrays and dictionaries below are copied instead and unlocked before the
        // recursion.
        std::lock_guard lock(dd->mutex);
        const UInt8* p = dd->bytes.data();
        const size_t n = dd->bytes.size();
        o.put("<data>\n");
        // 48 bytes a line, 64 characters, encoded straight into the output blocks.
        char line[80];
        // 48 is a multiple of 3, so padding can appear on the last line only. A full line is 64
        // characters and a newline, 65 of the 80 in the buffer.
        for (size_t at = 0; at < n; at += 48) {
            indent(o, depth);
            size_t k = 0;
            const size_t end = std::min(n, at + 48);
            for (size_t i = at; i < end; i += 3) {
                const uint32_t b0 = p[i], b1 = i + 1 < end ? p[i + 1] : 0, b2 = i + 2 < end ? p[i + 2] : 0;
                // Three bytes form 24 bits, cut into four 6-bit indexes. 4D 61 6E gives 19, 22, 5,
                // 46, which is TWFu. A lone 4D is filled up with zero bits, gives 19 and 16, and
                // two padding signs complete it: TQ==.
                const uint32_t w = (b0 << 16) | (b1 << 8) | b2;
                line[k++] = kBase64[(w >> 18) & 63];
                line[k++] = kBase64[(w >> 12) & 63];
                line[k++] = i + 1 < end ? kBase64[(w >> 6) & 63] : '=';
                line[k++] = i + 2 < end ? kBase64[w & 63] : '=';
            }
            line[k++] = '\n';
            o.put(line, k);
            // Asked after each line so that a refused write ends the encoding of large data early.
            if (!o.ok())
                return false;
        }
        indent(o, depth);
        o.put("</data>\n");
    } else if (t == CFArrayGetTypeID()) {
        const auto* a = static_cast<const __CFArray*>(cf::fromRef(v));
        std::vector<CFTypeRef> values;
        {
            std::lock_guard lock(a->mutex);
            // Copying the list frees the mutex before nested values are written, which matters if
            // the array is reached again further down.
            values = a->values;
        }
        // True speaks for the value alone; a refusal by the sink stays recorded in Out and comes
        // back from finish.
        if (values.empty()) {
            o.put("<array/>\n");
            return true;
        }
        for (CFTypeRef e : values)
            CFRetain(e);
        // Gives back the retains on each way out, including the early return when an element
        // cannot be written.
        struct Held {
            std::vector<CFTypeRef>& s;
            ~Held() {
                for (CFTypeRef e : s)
                    CFRelease(e);
            }
        } held{values};
        o.put("<array>\n");
        for (CFTypeRef e : values)
            if (!writeValue(o, e, depth + 1, maxDepth))
                return false;
        indent(o, depth);
        o.put("</array>\n");
    } else if (t == CFDictionaryGetTypeID()) {
        // A snapshot, each entry held, so another thread's edit cannot pull a value away mid-write.
        const auto* d = static_cast<const __CFDictionary*>(cf::fromRef(v));
        std::vector<std::pair<CFTypeRef, CFTypeRef>> entries;
        {
            std::lock_guard lock(d->mutex);
            entries = d->entries;
        }
        if (entries.empty()) {
            o.put("<dict/>\n");
            return true;
        }
        std::vector<std::pair<std::string, CFTypeRef>> sorted;
        for (const auto& [k, val] : entries) {
            // The key element holds text, so other key types have no form. This check comes before
            // the retains below, so returning here leaves nothing to release.
            if (CFGetTypeID(k) != CFStringGetTypeID())
                return false;
            sorted.emplace_back(cf::stringUtf8(k), val);
        }
        for (auto& e : sorted)
            CFRetain(e.second);
        // Refers to sorted itself, so the sort below changes the order of the releases but not
        // which values are released.
        struct Held {
            std::vector<std::pair<std::string, CFTypeRef>>& s;
            ~Held() {
                for (auto& e : s)
                    CFRelease(e.second);
            }
        } held{sorted};
        // Byte order of UTF-8 is code point order: stable files, whatever the insertion order.
        std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        o.put("<dict>\n");
        for (const auto& [k, val] : sorted) {
            indent(o, depth + 1);
            o.put("<key>");
            if (!putEscaped(o, k))
                return false;
            o.put("</key>\n");
            if (!writeValue(o, val, depth + 1, maxDepth))
                return false;
        }
        indent(o, depth);
        o.put("</dict>\n");
    } else {
        // Reached by types without a property-list element. The indentation is already in the
        // buffer, but writePlist discards the output.
        return false;
    }
    return o.ok();
}

// Full blocks go to the sink while the tree is still being walked, so on false the receiver may
// hold the beginning of a document and has to discard it.
bool writePlist(CFTypeRef plist, const std::function<bool(const char*, size_t)>& sink) {
    Out o(sink);
    o.put("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
          "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
          "<plist version=\"1.0\">\n");
    if (!writeValue(o, plist, 0, gMaxDepth.load()))
        o.fail();
    // Does nothing after a failure, because put checks the flag that fail cleared.
    o.put("</plist>\n");
    return o.finish();
}

// ---- Reader ----

enum class Kind { Plist, Dict, Array, Key, String, Integer, Real, True, False, Data, Date };

// An open element. It is copied as plain pointers and has no destructor, so at each moment one
// copy counts as the owner: the one on the stack, or the one end has just popped.
struct Frame {
    Kind kind;
    CFTypeRef container = nullptr; // owned: dict or array
    CFStringRef pendingKey = nullptr; // owned: a dict's key waiting for its value
    bool hasValue = false;            // the plist element holds its one value
};

// Builds the tree from expat's events: start checks the position and pushes a frame, chars
// collects text, end pops the frame and makes the value, add gives it to the frame now on top. One
// text buffer is enough because a leaf element cannot contain other elements.
struct Reader {
    XML_Parser parser = nullptr;
    std::vector<Frame> stack;
    std::string text;
    CFTypeRef result = nullptr;
    CFIndex error = 0;
    std::string why;
    CFIndex maxDepth = 0;

    // Frees what a stopped parse leaves: containers and keys of elements still open, and a result
    // that was not handed out.
    ~Reader() {
        for (auto& f : stack) {
            CFRelease(f.container);
            CFRelease(f.pendingKey);
        }
        CFRelease(result);
    }

    void fail(CFIndex code, std::string message) {
        // The first error is kept, since later ones tend to follow from it. Expat may deliver a
        // few more events after being stopped, which is why start, end and chars return at once
        // when error is set. Needs a live parser, so it must not be called after XML_ParserFree.
        if (!error) {
            error = code;
            why = std::move(message);
        }
        XML_StopParser(parser, XML_FALSE);
    }

    // True while the innermost open element holds text instead of child elements. False with
    // nothing open.
    bool leaf() const {
        return !stack.empty() && stack.back().kind != Kind::Plist && stack.back().kind != Kind::Dict &&
               stack.back().kind != Kind::Array;
    }

    // Takes ownership of v.
    void add(CFTypeRef v) {
        // integer, real, data and the string conversion report bad input as null, so this one
        // check turns them all into a read error.
        if (!v) {
            fail(kCFPropertyListReadCorruptError, "malformed value");
            return;
        }
        // There is a parent here: end has popped the value's own frame, and start lets nothing but
        // plist open on an empty stack.
        Frame& p = stack.back();
        if (p.kind == Kind::Plist) {
            if (p.hasValue) {
                // add owns v, so each refusal has to release it.
                CFRelease(v);
                fail(kCFPropertyListReadCorruptError, "more than one top-level value");
                return;
            }
            p.hasValue = true;
            // The reference moves into result. In the container branches the container takes its
            // own reference, so the one passed in is released after the insert.
            result = v;
        } else if (p.kind == Kind::Array) {
            CFArrayAppendValue(static_cast<CFMutableArrayRef>(const_cast<void*>(p.container)), v);
            CFRelease(v);
        } else if (p.kind == Kind::Dict) {
            if (!p.pendingKey) {
                CFRelease(v);
                fail(kCFPropertyListReadCorruptError, "dictionary value without a key");
                return;
            }
            CFDictionarySetValue(static_cast<CFMutableDictionaryRef>(const_cast<void*>(p.container)), p.pendingKey,
                                 v);
            CFRelease(p.pendingKey);
            // Cleared so that the next value in this dictionary needs a key of its own.
            p.pendingKey = nullptr;
            CFRelease(v);
        } else {
            CFRelease(v);
            fail(kCFPropertyListReadCorruptError, "value inside a leaf element");
        }
    }

    void start(const char* name, const char** attrs) {
        (void)attrs;
        // Expat can still report an element after the parse was told to stop.
        if (error)
            return;
        // Counts open elements, leaves included, before the new one is pushed. With the default
        // limit of 512, maxDepth is 513, so the plist element and 512 levels fit and a further one
        // is refused.
        if (CFIndex(stack.size()) >= maxDepth) {
            fail(kCFPropertyListReadStreamError, "nested deeper than the limit");
            return;
        }
        static const struct {
            const char* name;
            Kind kind;
        } kinds[] = {{"plist", Kind::Plist},   {"dict", Kind::Dict}, {"array", Kind::Array},
                     {"key", Kind::Key},       {"string", Kind::String}, {"integer", Kind::Integer},
                     {"real", Kind::Real},     {"true", Kind::True}, {"false", Kind::False},
                     {"data", Kind::Data},     {"date", Kind::Date}};
        const auto* k = std::find_if(std::begin(kinds), std::end(kinds),
                                     [&](const auto& e) { return std::strcmp(e.name, name) == 0; });
        if (k == std::end(kinds)) {
            fail(kCFPropertyListReadCorruptError, std::string("unknown element ") + name);
            return;
        }
        // The comparison of the two booleans makes plist the outermost element and nothing else:
        // it fails for a plist inside something and for another element at the top. leaf() refuses
        // child elements inside text elements.
        if (stack.empty() != (k->kind == Kind::Plist) || leaf()) {
            fail(kCFPropertyListReadCorruptError, std::string("misplaced element ") + name);
            return;
        }
        // stack.back() exists here, because the check above lets nothing but plist through on an
        // empty stack.
        if (k->kind == Kind::Key && stack.back().kind != Kind::Dict) {
            fail(kCFPropertyListReadCorruptError, "key outside a dictionary");
            return;
        }
        // The empty() test is for the plist element itself, which has no parent to look at.
        if (k->kind != Kind::Key && !stack.empty() && stack.back().kind == Kind::Dict && !stack.back().pendingKey) {
            fail(kCFPropertyListReadCorruptError, "dictionary value without a key");
            return;
        }
        // Two keys in a row would otherwise overwrite, and leak, the first.
        if (k->kind == Kind::Key && stack.back().pendingKey) {
            fail(kCFPropertyListReadCorruptError, "key without a value");
            return;
        }
        Frame f{k->kind};
        if (k->kind == Kind::Dict)
            f.container = CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                    &kCFTypeDictionaryValueCallBacks);
        else if (k->kind == Kind::Array)
            f.container = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
        stack.push_back(f);
        // Drops text left from before, so a leaf starts empty.
        text.clear();
    }

    // Needs no element name: expat has already checked that the tags match, and the frame knows
    // its kind.
    void end() {
        if (error || stack.empty())
            return;
        Frame f = stack.back();
        // Popped before the value is made, so that add finds the parent on top.
        stack.pop_back();
        switch (f.kind) {
        case Kind::Plist:
            stack.push_back(f); // stays until the end: the document is complete
            if (!f.hasValue)
                fail(kCFPropertyListReadCorruptError, "no value");
            break;
        case Kind::Dict:
            // The frame is off the stack, so the destructor will not see its references and they
            // are released here.
            if (f.pendingKey) {
                CFRelease(f.pendingKey);
                CFRelease(f.container);
                fail(kCFPropertyListReadCorruptError, "key without a value");
                return;
            }
            add(f.container);
            break;
        case Kind::Array:
            add(f.container);
            break;
        case Kind::Key: {
            CFStringRef k = cf::makeStringUtf8(text);
            if (!k) {
                fail(kCFPropertyListReadCorruptError, "key is not UTF-8");
                return;
            }
            // The parent is a dictionary without a pending key, as start checked both, so nothing
            // is overwritten.
            stack.back().pendingKey = k;
            break;
        }
        case Kind::String:
            // Not trimmed: spaces and line breaks in a string are content, unlike around numbers
            // and dates.
            add(cf::makeStringUtf8(text));
            break;
        case Kind::True:
        case Kind::False:
            // A boolean may be written as an open and close pair with white space between, but not
            // with other text.
            if (!isBlank(text)) {
                fail(kCFPropertyListReadCorruptError, "text inside a boolean");
                return;
            }
            add(f.kind == Kind::True ? kCFBooleanTrue : kCFBooleanFalse);
            break;
        case Kind::Integer:
            add(integer(trim(text)));
            break;
        case Kind::Real:
            add(real(trim(text)));
            break;
        case Kind::Data:
            add(data(text));
            break;
        case Kind::Date: {
            double at = 0;
            if (!cf::parseIsoDate(trim(text), at)) {
                fail(kCFPropertyListReadCorruptError, "malformed date");
                return;
            }
            add(CFDateCreate(nullptr, at));
            break;
        }
        }
        text.clear();
    }

    void chars(const char* s, int len) {
        if (error)
            return;
        // Expat may deliver one run of text in several pieces, so they are appended. Between
        // elements, white space such as indentation is dropped and other text is an error.
        if (leaf()) {
            text.append(s, size_t(len));
            return;
        }
        if (!isBlank(std::string(s, size_t(len))))
            fail(kCFPropertyListReadCorruptError, "text outside a value");
    }

    static bool isBlank(const std::string& s) {
        return s.find_first_not_of(" \t\r\n") == std::string::npos;
    }
    // Text that is all white space gives an empty string, which integer and real refuse.
    static std::string trim(const std::string& s) {
        const size_t b = s.find_first_not_of(" \t\r\n");
        if (b == std::string::npos)
            return {};
        return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
    }

    static CFTypeRef integer(const std::string& t) {
        int64_t v = 0;
        const char* b = t.data();
        const char* e = t.data() + t.size();
        // std::from_chars does not take a leading plus sign, so it is skipped.
        if (b != e && *b == '+')
            ++b;
        const auto r = std::from_chars(b, e, v, 10);
        // Parsing has to reach the end: 12abc stops at the a and is refused, and so is 0x10 at the
        // x. 9223372036854775808 is one past the 64-bit range and is refused as well.
        if (b == e || r.ec != std::errc() || r.ptr != e)
            return nullptr; // also out of 64-bit range
        return CFNumberCreate(nullptr, kCFNumberSInt64Type, &v);
    }

    static CFTypeRef real(const std::string& t) {
        std::string l = t;
        // Lower case lets one comparison serve each spelling of the special values, and lets the
        // search for the exponent below look for e alone.
        for (auto& c : l)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        double v = 0;
        if (l == "nan" || l == "+nan" || l == "-nan")
            v = std::nan("");
        else if (l == "inf" || l == "+inf" || l == "infinity" || l == "+infinity")
            v = HUGE_VAL;
        else if (l == "-inf" || l == "-infinity")
            v = -HUGE_VAL;
        else {
            const char* b = l.data();
            const char* e = l.data() + l.size();
            if (b != e && *b == '+')
                ++b;
            const auto r = std::from_chars(b, e, v, std::chars_format::general);
            // Tested before the range error because from_chars reports the end of the number even
            // when its value does not fit; malformed text still fails here.
            if (b == e || r.ptr != e)
                return nullptr;
            // from_chars leaves v unchanged when out of range, so the result is chosen from the
            // exponent's sign: 1e400 becomes infinity, 1e-400 zero, and -1e-400 negative zero.
            if (r.ec == std::errc::result_out_of_range) {
                const size_t x = l.find('e');
                v = x != std::string::npos && x + 1 < l.size() && l[x + 1] == '-' ? 0.0 : HUGE_VAL;
                if (l[0] == '-')
                    v = -v;
            }
        }
        return CFNumberCreate(nullptr, kCFNumberFloat64Type, &v);
    }

    // Decodes base64, skipping white space. acc holds bits not yet written out, bits says how
    // many. For TQ==: T gives 19 with 6 bits; Q makes 19 * 64 + 16 = 1232 with 12 bits; 1232 >> 4
    // = 77 is the byte, and 4 bits stay over.
    static CFTypeRef data(const std::string& t) {
        std::vector<uint8_t> out;
        out.reserve(t.size() / 4 * 3);
        uint32_t acc = 0;
        int bits = 0, pad = 0;
        for (unsigned char c : t) {
            int v;
            if (c >= 'A' && c <= 'Z')
                v = c - 'A';
            else if (c >= 'a' && c <= 'z')
                v = c - 'a' + 26;
            else if (c >= '0' && c <= '9')
                v = c - '0' + 52;
            else if (c == '+')
                v = 62;
            else if (c == '/')
                v = 63;
            else if (c == '=') {
                ++pad;
                continue;
            } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
                continue;
            else
                return nullptr;
            if (pad)
                return nullptr; // data after padding
            acc = (acc << 6) | uint32_t(v);
            bits += 6;
            if (bits >= 8) {
                bits -= 8;
                out.push_back(uint8_t(acc >> bits));
                // Cuts off the bits just written, so acc stays small and the shift by 6 cannot
                // overflow.
                acc &= (1u << bits) - 1;
            }
        }
        // Six bits left over mean a single trailing character, too little for a byte. Leftovers of
        // 2 or 4 bits are the filling of a short last group.
        if (pad > 2 || bits >= 6)
            return nullptr;
        return CFDataCreate(nullptr, out.data(), CFIndex(out.size()));
    }
};

void XMLCALL onStart(void* u, const XML_Char* name, const XML_Char** attrs) {
    static_cast<Reader*>(u)->start(name, attrs);
}
void XMLCALL onEnd(void* u, const XML_Char*) {
    static_cast<Reader*>(u)->end();
}
void XMLCALL onChars(void* u, const XML_Char* s, int len) {
    static_cast<Reader*>(u)->chars(s, len);
}
// A document type naming an outside DTD is the standard header and is never loaded; one with declarations of
// its own is refused before any of them is read.
void XMLCALL onDoctype(void* u, const XML_Char*, const XML_Char*, const XML_Char*, int hasInternalSubset) {
    if (hasInternalSubset)
        static_cast<Reader*>(u)->fail(kCFPropertyListReadUnknownVersionError, "document type with declarations");
}
// Stops the parse should an entity declaration be reported despite the doctype check.
void XMLCALL onEntityDecl(void* u, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*,
                          const XML_Char*, const XML_Char*) {
    static_cast<Reader*>(u)->fail(kCFPropertyListReadUnknownVersionError, "entity declaration");
}
int XMLCALL onExternalEntity(XML_Parser, const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*) {
    // This status is zero, which expat takes as a failure of the handler, ending the parse with an
    // error.
    return XML_STATUS_ERROR; // nothing is ever read from outside the bytes given
}
// When the header names a DTD that was not loaded, expat reports an undeclared entity here instead
// of failing by itself. Without this handler the reference would vanish from the text unnoticed.
void XMLCALL onSkippedEntity(void* u, const XML_Char*, int) {
    static_cast<Reader*>(u)->fail(kCFPropertyListReadUnknownVersionError, "undeclared entity");
}

// Returns a reference the caller owns, or null with the reason in code and why, both optional. An
// expected type of 0 accepts any top-level value.
CFTypeRef readPlist(const UInt8* bytes, CFIndex length, CFTypeID expected, CFIndex* code, std::string* why) {
    auto answer = [&](CFIndex c, const char* w) -> CFTypeRef {
        if (code)
            *code = c;
        if (why)
            *why = w;
        return nullptr;
    };
    if (length < 0 || (!bytes && length > 0))
        return answer(kCFPropertyListReadCorruptError, "no bytes");
    if (length > gMaxBytes.load())
        return answer(kCFPropertyListReadStreamError, "larger than the size limit");
    // XML_Parse takes its length as an int, and the configurable limit can be raised beyond that.
    if (length > INT32_MAX)
        return answer(kCFPropertyListReadStreamError, "larger than the size limit");
    Reader r;
    r.maxDepth = gMaxDepth.load() + 1; // the plist element itself is not a level
    r.parser = XML_ParserCreate(nullptr);
    if (!r.parser)
        return answer(kCFPropertyListReadStreamError, "out of memory");
    XML_SetUserData(r.parser, &r);
    XML_SetElementHandler(r.parser, onStart, onEnd);
    XML_SetCharacterDataHandler(r.parser, onChars);
    XML_SetStartDoctypeDeclHandler(r.parser, onDoctype);
    XML_SetEntityDeclHandler(r.parser, onEntityDecl);
    XML_SetExternalEntityRefHandler(r.parser, onExternalEntity);
    XML_SetSkippedEntityHandler(r.parser, onSkippedEntity);
    XML_SetParamEntityParsing(r.parser, XML_PARAM_ENTITY_PARSING_NEVER);
    // The input is complete and marked final, so a document that breaks off is reported as an
    // error by this call.
    const XML_Status st = XML_Parse(r.parser, reinterpret_cast<const char*>(bytes), int(length), XML_TRUE);
    // If Reader stopped the parse, its own reason is already recorded. The error text has to be
    // fetched before the parser is freed.
    if (st != XML_STATUS_OK && !r.error)
        r.fail(kCFPropertyListReadCorruptError, XML_ErrorString(XML_GetErrorCode(r.parser)));
    XML_ParserFree(r.parser);
    r.parser = nullptr;
    // Success leaves exactly the plist frame, which end pushed back. From here on errors are set
    // directly, since fail would use the freed parser.
    if (!r.error && (r.stack.size() != 1 || !r.result))
        r.error = kCFPropertyListReadCorruptError, r.why = "incomplete";
    if (!r.error && expected && CFGetTypeID(r.result) != expected)
        r.error = kCFPropertyListReadCorruptError, r.why = "top level of another kind";
    if (r.error)
        return answer(r.error, r.why.c_str());
    if (code)
        *code = 0;
    CFTypeRef out = r.result;
    // Takes the result away from Reader, whose destructor would release it.
    r.result = nullptr;
    return out;
}

} // namespace

extern "C" {

CFPropertyListRef CFStandInPropertyListCreateFromBytes(const UInt8* bytes, CFIndex length, CFTypeID expectedType,
                                                       CFIndex* errorCode) {
    return readPlist(bytes, length, expectedType, errorCode, nullptr);
}

CFPropertyListRef CFPropertyListCreateFromXMLData(CFAllocatorRef, CFDataRef xmlData, CFOptionFlags,
                                                  CFStringRef* errorString) {
    // Set first, so a caller can look at it after success too. On failure it receives a new string
    // that the caller releases.
    if (errorString)
        *errorString = nullptr;
    std::string why;
    CFIndex code = 0;
    CFTypeRef r = nullptr;
    if (CFGetTypeID(xmlData) != CFDataGetTypeID()) {
        why = "no data";
    } else {
        // A copy: another thread may edit mutable data while it is read.
        std::vector<UInt8> bytes(size_t(CFDataGetLength(xmlData)));
        CFDataGetBytes(xmlData, CFRangeMake(0, CFIndex(bytes.size())), bytes.data());
        r = readPlist(bytes.data(), CFIndex(bytes.size()), 0, &code, &why);
    }
    if (!r && errorString)
        *errorString = cf::makeStringUtf8(why);
    return r;
}

// Returns data the caller owns, or null if the tree cannot be written. The sink accepts
// everything, so a failure comes from the content, and the partial data is released.
CFDataRef CFPropertyListCreateXMLData(CFAllocatorRef, CFPropertyListRef plist) {
    CFMutableDataRef d = CFDataCreateMutable(nullptr, 0);
    const bool ok = writePlist(plist, [&](const char* p, size_t n) {
        CFDataAppendBytes(d, reinterpret_cast<const UInt8*>(p), CFIndex(n));
        return true;
    });
    if (!ok) {
        CFRelease(d);
        return nullptr;
    }
    return d;
}

// Returns 0, the errno of the failed write, or the stream error when the tree itself has no XML
// form. The descriptor stays open, and blocks written before a failure remain in it.
CFIndex CFStandInPropertyListWriteToFileDescriptor(CFPropertyListRef plist, int fd) {
    int err = 0;
    const bool ok = writePlist(plist, [&](const char* p, size_t n) {
        while (n) {
            // write may take part of the block, so the loop moves on by what was taken; an
            // interrupted call is repeated.
            const ssize_t w = ::write(fd, p, n);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                // A write of zero bytes sets no errno. EIO stands in for it, so the result tells
                // it apart from a tree that cannot be written.
                err = w < 0 ? errno : EIO;
                return false;
            }
            p += w;
            n -= size_t(w);
        }
        return true;
    });
    return ok ? 0 : err ? err : kCFPropertyListWriteStreamError;
}

// Returns the previous limits so the caller can restore them. A negative size counts as 0 and a
// depth below 1 as 1. The two are swapped one after the other, so a call on another thread may see
// one new and one old value.
void CFStandInSetPropertyListLimits(CFIndex maxBytes, CFIndex maxDepth, CFIndex* oldMaxBytes, CFIndex* oldMaxDepth) {
    const CFIndex b = gMaxBytes.exchange(std::max<CFIndex>(maxBytes, 0));
    const CFIndex d = gMaxDepth.exchange(std::max<CFIndex>(maxDepth, 1));
    if (oldMaxBytes)
        *oldMaxBytes = b;
    if (oldMaxDepth)
        *oldMaxDepth = d;
}

} // extern "C"
