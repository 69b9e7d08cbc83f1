/*
 * Implements CoreFoundation strings as sequences of UTF-16 units, with a UTF-8 copy kept beside
 * the units of immutable strings. Creation functions decode their input into units and wrap them
 * in a __CFString. Searching, comparing and number reading first take a private copy through
 * cf::stringUnits and then work on that snapshot without a lock. Editing functions copy their
 * string arguments first, then change the target inside edit, which holds the target's own mutex.
 * Constant strings come from a process-wide table with a separate mutex. Indexes and ranges count
 * UTF-16 units, so a character outside the basic plane takes two.
 */
#include "platform/corefoundation/CFInternal.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace {

// Indexed by the byte minus 0x80, so the order of the entries is the mapping itself. Both
// directions use it: CFStandInMacRomanCharacter by index, macRomanByte by search.
const uint16_t kMacRomanHigh[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5,
    0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3, 0x00F2, 0x00F4,
    0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6,
    0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8, 0x221E, 0x00B1, 0x2264, 0x2265,
    0x00A5, 0x00B5, 0x2202, 0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF,
    0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB, 0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5,
    0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044,
    0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02, 0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4, 0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9,
    0x0131, 0x02C6, 0x02DC, 0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7};

// Finds the byte by linear search through the table. 0x00C4 is entry 0 and so gives 0x80. The
// result is 0 to 255, or -1 when the encoding has no such character, which is why it is an int and
// not a byte.
int macRomanByte(char16_t u) {
    if (u < 0x80)
        return u;
    for (int i = 0; i < 128; ++i)
        if (kMacRomanHigh[i] == u)
            return 0x80 + i;
    return -1;
}

// Checks the type id before the downcast. Null stands for both a null object and an object of
// another type, so callers need only one test.
const __CFString* asString(CFTypeRef ref) {
    const cf::Object* o = cf::fromRef(ref);
    return o && o->typeId() == CFStringGetTypeID() ? static_cast<const __CFString*>(o) : nullptr;
}

// The const_cast only removes what asString added; the isMutable flag decides whether the caller
// may write. Immutable strings must be refused here because they are read without a lock and have
// a cached UTF-8 form.
__CFString* asMutable(CFMutableStringRef ref) {
    auto* s = const_cast<__CFString*>(asString(ref));
    return s && s->isMutable ? s : nullptr;
}

// UTF-16 is not handled here and ends in the default branch, so a caller that accepts it must deal
// with it first, as CFStringCreateWithBytes does. After a false result, out may hold the ASCII
// characters read before the bad byte and must not be used.
bool decode(const UInt8* p, size_t n, CFStringEncoding enc, std::u16string& out) {
    out.clear();
    switch (enc) {
    case kCFStringEncodingUTF8:
        return cf::utf8ToUtf16(reinterpret_cast<const char*>(p), n, out);
    case kCFStringEncodingASCII:
        for (size_t i = 0; i < n; ++i) {
            if (p[i] > 0x7F)
                return false;
            out.push_back(char16_t(p[i]));
        }
        return true;
    // Each byte value has a character in this encoding, so decoding cannot fail.
    // __CFStringMakeConstantString relies on that for its fallback.
    case kCFStringEncodingMacRoman:
        for (size_t i = 0; i < n; ++i)
            out.push_back(char16_t(CFStandInMacRomanCharacter(p[i])));
        return true;
    default:
        return false;
    }
}

// Compares the length with the room left instead of adding it to the location, which could
// overflow. With len 5, location 3 and length 3, the test is 3 <= 2 and fails. Location 5 with
// length 0 passes, so an empty range at the very end is valid. The location test must come first
// or the subtraction could wrap.
bool validRange(size_t len, CFRange r) {
    return r.location >= 0 && r.length >= 0 && size_t(r.location) <= len &&
           size_t(r.length) <= len - size_t(r.location);
}

// Lowers A to Z only, by adding 32 ('A' 65 becomes 'a' 97). Letters outside ASCII stay as they
// are, so case-insensitive matching does not join É and é.
char16_t fold(char16_t c, bool ci) {
    return ci && c >= 'A' && c <= 'Z' ? char16_t(c + 32) : c;
}

// Does no bounds check: the caller must make sure that at + f.size() does not pass the end of s.
// findIn does so through its last candidate position.
bool matchAt(const std::u16string& s, size_t at, const std::u16string& f, bool ci) {
    for (size_t k = 0; k < f.size(); ++k)
        if (fold(s[at + k], ci) != fold(f[k], ci))
            return false;
    return true;
}

// Position of f inside s[from, from+len), or npos.
size_t findIn(const std::u16string& s, const std::u16string& f, size_t from, size_t len, CFStringCompareFlags opts) {
    // An empty f is reported as not found. The size test also keeps the subtraction for last from
    // wrapping.
    if (f.empty() || f.size() > len)
        return std::u16string::npos;
    const bool ci = opts & kCFCompareCaseInsensitive;
    const bool back = opts & kCFCompareBackwards;
    const bool anchored = opts & kCFCompareAnchored;
    // Last position where f still fits in the range: from 2, len 5 and a three-unit f give 4.
    const size_t last = from + len - f.size();
    if (back) {
        // The comparison uses the value before the decrement, so the body sees last down to from
        // and the loop ends correctly even when from is 0.
        for (size_t at = last + 1; at-- > from;) {
            if (matchAt(s, at, f, ci))
                return at;
            // An anchored search tries a single candidate: the end of the range when going
            // backwards, its start when going forwards.
            if (anchored)
                break;
        }
    } else {
        for (size_t at = from; at <= last; ++at) {
            if (matchAt(s, at, f, ci))
                return at;
            if (anchored)
                break;
        }
    }
    return std::u16string::npos;
}

// Shared by trimming and number reading, so a change here affects both. Besides ASCII whitespace
// it covers the no-break space, the line and paragraph separators and several wide spaces.
bool isSpace(char16_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f' || c == 0xA0 || c == 0x2028 ||
           c == 0x2029 || c == 0x3000 || (c >= 0x2000 && c <= 0x200A);
}

// ASCII form of the start of a number, for the numeric readers.
std::string asciiPrefix(const std::u16string& u) {
    // Leading whitespace is skipped, then copying stops at the first non-ASCII unit or after 400
    // characters. The text after the number may still be included; the readers stop at it
    // themselves.
    std::string out;
    size_t i = 0;
    while (i < u.size() && isSpace(u[i]))
        ++i;
    for (; i < u.size() && u[i] < 0x80 && out.size() < 400; ++i)
        out.push_back(char(u[i]));
    return out;
}

// printf with %@; the arguments are taken one conversion at a time.
std::string formatText(const std::string& fmt, va_list ap) {
    // Works on UTF-8 bytes. Multibyte characters in the format pass through unchanged, since none
    // of their bytes equals '%'. Each conversion is rebuilt in pattern and handed to snprintf with
    // one argument of a known type.
    std::string out;
    char buf[512];
    size_t i = 0;
    while (i < fmt.size()) {
        const char c = fmt[i];
        if (c != '%') {
            out.push_back(c);
            ++i;
            continue;
        }
        const size_t start = i;
        size_t j = i + 1;
        std::string pattern = "%";
        while (j < fmt.size() && std::strchr("-+ #0'", fmt[j]))
            pattern.push_back(fmt[j++]);
        int star[2] = {0, 0};
        int stars = 0;
        // Takes a '*' argument from the list at the moment it is met, because width, precision and
        // value must be read in that order. It runs at most twice per conversion, which fits star.
        // For "%*.*f" with 8, 2 and 3.14159, star holds 8 and 2 and the result is "3.14" after
        // four spaces.
        auto numberOrStar = [&]() {
            if (j < fmt.size() && fmt[j] == '*') {
                star[stars++] = va_arg(ap, int);
                pattern.push_back('*');
                ++j;
            } else {
                while (j < fmt.size() && std::isdigit(static_cast<unsigned char>(fmt[j])))
                    pattern.push_back(fmt[j++]);
            }
        };
        numberOrStar();
        if (j < fmt.size() && fmt[j] == '.') {
            pattern.push_back(fmt[j++]);
            numberOrStar();
        }
        // The length modifier is kept out of pattern. The integer and long double branches add the
        // modifier that matches the type they really pass to put.
        std::string len;
        while (j < fmt.size() && std::strchr("hlqLzjt", fmt[j]))
            len.push_back(fmt[j++]);
        if (j >= fmt.size()) { // a lone '%' at the end stays as it is
            out += fmt.substr(i);
            break;
        }
        const char conv = fmt[j++];
        i = j;
        int n = -1;
        // Prints one value, passing any star arguments ahead of it. D, U and O are rewritten as d,
        // u and o. snprintf returns the full length needed, so a field 600 wide does not fit buf
        // and is printed again into 601 bytes, after which the terminator is dropped.
        auto put = [&](auto value) {
            const std::string f = pattern + (conv == 'D' ? 'd' : conv == 'U' ? 'u' : conv == 'O' ? 'o' : conv);
            if (stars == 2)
                n = std::snprintf(buf, sizeof buf, f.c_str(), star[0], star[1], value);
            else if (stars == 1)
                n = std::snprintf(buf, sizeof buf, f.c_str(), star[0], value);
            else
                n = std::snprintf(buf, sizeof buf, f.c_str(), value);
            if (n > 0 && size_t(n) >= sizeof buf) { // a very wide field: print into its own buffer
                std::string big(size_t(n) + 1, '\0');
                if (stars == 2)
                    std::snprintf(big.data(), big.size(), f.c_str(), star[0], star[1], value);
                else if (stars == 1)
                    std::snprintf(big.data(), big.size(), f.c_str(), star[0], value);
                else
                    std::snprintf(big.data(), big.size(), f.c_str(), value);
                big.pop_back();
                out += big;
            } else if (n > 0) {
                out.append(buf, size_t(n));
            }
        };
        const bool wide = len == "l" || len == "q" || len == "ll" || len == "z" || len == "j" || len == "t" ||
                          conv == 'D' || conv == 'U' || conv == 'O';
        switch (conv) {
        case '%':
            out.push_back('%');
            break;
        // Flags, width and precision have no effect on %@, since the description is appended
        // without going through put.
        case '@': {
            CFTypeRef o = va_arg(ap, CFTypeRef);
            out += o ? cf::describe(o) : "(null)";
            break;
        }
        case 'd':
        case 'i':
        case 'D':
            if (wide)
                pattern += "ll", put((long long)(len == "l" || len == "D" ? va_arg(ap, long) : va_arg(ap, long long)));
            else
                put(va_arg(ap, int));
            break;
        case 'u':
        case 'x':
        case 'X':
        case 'o':
        case 'U':
        case 'O':
            // The comma operator runs its left side first, so pattern already ends in "ll" when
            // put formats the widened value.
            if (wide)
                pattern += "ll", put((unsigned long long)(len == "l" || conv == 'U' || conv == 'O'
                                                              ? va_arg(ap, unsigned long)
                                                              : va_arg(ap, unsigned long long)));
            else
                put(va_arg(ap, unsigned));
            break;
        case 'c':
            put(va_arg(ap, int));
            break;
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
            if (len == "L")
                pattern += 'L', put(va_arg(ap, long double));
            else
                put(va_arg(ap, double));
            break;
        case 's': {
            // A null pointer is replaced by text because passing null for %s to snprintf is
            // undefined.
            const char* p = va_arg(ap, const char*);
            put(p ? p : "(null)");
            break;
        }
        case 'p':
            put(va_arg(ap, void*));
            break;
        default: // unknown conversion: kept as text, no argument taken
            out += fmt.substr(start, j - start);
            break;
        }
    }
    return out;
}

// Maps the bytes of a literal to its one string object. The table owns the objects while callers
// hold plain pointers to them, so an entry must not be erased or replaced. The mutex guards the
// map, not the strings.
struct ConstantStrings {
    std::mutex mutex;
    std::map<std::string, std::unique_ptr<__CFString>> strings;
};
ConstantStrings& constantStrings() {
    // Never destroyed: constants may be used from other static destructors.
    static ConstantStrings* c = new ConstantStrings;
    return *c;
}

} // namespace

// The UTF-8 form is made from units because u has already been moved from. Mutable strings get
// none, since each edit would leave it out of date.
__CFString::__CFString(std::u16string u, bool mut, bool counted)
    : cf::Object(CFStringGetTypeID(), counted), units(std::move(u)), isMutable(mut) {
    if (!isMutable)
        utf8 = cf::utf16ToUtf8(units);
}

// Compares units only, so a mutable and an immutable string with the same text are equal. Each
// stringUnits call releases its lock before the next begins, so comparing a string with itself, or
// two strings in opposite orders on two threads, cannot deadlock.
bool __CFString::equals(const cf::Object& o) const {
    if (o.typeId() != typeId())
        return false;
    return cf::stringUnits(this) == cf::stringUnits(&o);
}

// Built from the same units that equals compares, so equal strings have equal hashes. Editing a
// mutable string changes its hash. The multiplication wraps in unsigned 64-bit arithmetic, which
// is well defined.
CFHashCode __CFString::hash() const {
    const std::u16string u = cf::stringUnits(this);
    uint64_t h = 1469598103934665603ull;
    for (char16_t c : u)
        h = (h ^ uint64_t(c)) * 1099511628211ull;
    return CFHashCode(h);
}

namespace cf {

// Strict decoder: one bad sequence makes the whole call fail. The result is built in r and moved
// to out only at the end, so out keeps its old value on failure.
bool utf8ToUtf16(const char* s, size_t n, std::u16string& out) {
    std::u16string r;
    r.reserve(n);
    const auto* p = reinterpret_cast<const unsigned char*>(s);
    for (size_t i = 0; i < n;) {
        const unsigned c = p[i];
        uint32_t cp;
        size_t extra;
        // The first byte gives the number of continuation bytes. Stray continuation bytes, 0xC0
        // and 0xC1 (which could only start overlong forms) and anything from 0xF5 up are refused.
        if (c < 0x80)
            cp = c, extra = 0;
        else if (c >= 0xC2 && c < 0xE0)
            cp = c & 0x1F, extra = 1;
        else if (c >= 0xE0 && c < 0xF0)
            cp = c & 0x0F, extra = 2;
        else if (c >= 0xF0 && c < 0xF5)
            cp = c & 0x07, extra = 3;
        else
            return false;
        // Must precede the loop below, which would otherwise read past the end for a sequence cut
        // short. Since i < n, the subtraction cannot wrap.
        if (extra > n - i - 1)
            return false;
        for (size_t k = 1; k <= extra; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                return false;
            // Each continuation byte adds six bits: for C3 A9, 0x03 shifted is 0xC0, and with 0x29
            // it becomes 0xE9.
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        // Refuses overlong three- and four-byte forms, such as E0 80 80 for zero, values above
        // U+10FFFF and encoded surrogates.
        if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        // Splits the 20 bits left after the subtraction into a surrogate pair. U+1F600 leaves
        // 0xF600, whose upper part 0x3D gives D83D and whose lower ten bits 0x200 give DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            r.push_back(char16_t(0xD800 + (cp >> 10)));
            r.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
        } else {
            r.push_back(char16_t(cp));
        }
        i += extra + 1;
    }
    out = std::move(r);
    return true;
}

// Cannot fail: a surrogate without its partner becomes U+FFFD. Text with such units therefore does
// not survive a round trip through UTF-8.
std::string utf16ToUtf8(const std::u16string& u) {
    std::string r;
    r.reserve(u.size());
    for (size_t i = 0; i < u.size(); ++i) {
        uint32_t cp = u[i];
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < u.size() && u[i + 1] >= 0xDC00 && u[i + 1] < 0xE000) {
            // Reverses the split in utf8ToUtf16: D83D DE00 gives 0x10000 + 0xF400 + 0x200, which
            // is 0x1F600. The extra increment skips the second half.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (u[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp < 0xE000) {
            cp = 0xFFFD;
        }
        // Uses one to four bytes, the shortest form that holds the value. For example, 0x20AC
        // takes the three-byte branch and becomes E2 82 AC.
        if (cp < 0x80) {
            r.push_back(char(cp));
        } else if (cp < 0x800) {
            r.push_back(char(0xC0 | (cp >> 6)));
            r.push_back(char(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            r.push_back(char(0xE0 | (cp >> 12)));
            r.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            r.push_back(char(0x80 | (cp & 0x3F)));
        } else {
            r.push_back(char(0xF0 | (cp >> 18)));
            r.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
            r.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            r.push_back(char(0x80 | (cp & 0x3F)));
        }
    }
    return r;
}

// Returns a copy so that no caller keeps the lock or a reference into text that may change.
// Immutable units are fixed after construction and need no lock. Anything that is not a string
// reads as empty, so a caller that must tell the two apart has to check with asString.
std::u16string stringUnits(CFTypeRef ref) {
    const __CFString* s = asString(ref);
    if (!s)
        return {};
    if (!s->isMutable)
        return s->units;
    std::lock_guard lock(s->mutex);
    return s->units;
}

std::string stringUtf8(CFTypeRef ref) {
    const __CFString* s = asString(ref);
    if (!s)
        return {};
    // A mutable string is converted afresh on each call; an immutable one already carries the
    // result.
    return s->isMutable ? utf16ToUtf8(stringUnits(ref)) : s->utf8;
}

CFStringRef makeString(std::u16string u) {
    return new __CFString(std::move(u), false);
}

// Gives null for invalid UTF-8, so the result needs a check even though s is a reference.
CFStringRef makeStringUtf8(const std::string& s) {
    std::u16string u;
    if (!utf8ToUtf16(s.data(), s.size(), u))
        return nullptr;
    return makeString(std::move(u));
}

} // namespace cf

extern "C" {

UniChar CFStandInMacRomanCharacter(UInt8 b) {
    return b < 0x80 ? UniChar(b) : UniChar(kMacRomanHigh[b - 0x80]);
}

CFTypeID CFStringGetTypeID(void) {
    // Registration happens once, on the first call. The constructor and asString both use this id,
    // so they agree on it.
    static const CFTypeID id = cf::registerType("CFString");
    return id;
}

CFStringRef CFStringCreateWithCString(CFAllocatorRef, const char* cStr, CFStringEncoding encoding) {
    // The length comes from strlen, so the text ends at the first zero byte. UTF-16 input is
    // refused by decode; it has to go through CFStringCreateWithBytes.
    if (!cStr)
        return nullptr;
    std::u16string u;
    if (!decode(reinterpret_cast<const UInt8*>(cStr), std::strlen(cStr), encoding, u))
        return nullptr;
    return cf::makeString(std::move(u));
}

CFStringRef CFStringCreateWithBytes(CFAllocatorRef, const UInt8* bytes, CFIndex numBytes, CFStringEncoding encoding,
                                    Boolean) {
    if (numBytes < 0 || (!bytes && numBytes > 0))
        return nullptr;
    std::u16string u;
    if (encoding == kCFStringEncodingUTF16) {
        // Units are copied in the platform's byte order, and an odd byte count cannot form whole
        // units.
        if (numBytes % 2)
            return nullptr;
        u.resize(size_t(numBytes) / 2);
        if (numBytes)
            std::memcpy(u.data(), bytes, size_t(numBytes));
        // A leading byte order mark is not part of the text. On a little-endian machine, the bytes
        // FF FE 41 00 become FEFF 0041 and leave just "A".
        if (!u.empty() && u[0] == 0xFEFF)
            u.erase(0, 1);
    } else if (!decode(bytes, size_t(numBytes), encoding, u)) {
        return nullptr;
    }
    return cf::makeString(std::move(u));
}

CFStringRef CFStringCreateWithCharacters(CFAllocatorRef, const UniChar* chars, CFIndex numChars) {
    if (numChars < 0 || (!chars && numChars > 0))
        return nullptr;
    return cf::makeString(numChars ? std::u16string(reinterpret_cast<const char16_t*>(chars), size_t(numChars))
                                   : std::u16string());
}

CFStringRef CFStringCreateWithPascalString(CFAllocatorRef alloc, ConstStringPtr pStr, CFStringEncoding encoding) {
    // The first byte holds the length, so the text has at most 255 bytes and may contain zeros.
    if (!pStr)
        return nullptr;
    return CFStringCreateWithBytes(alloc, pStr + 1, pStr[0], encoding, false);
}

CFStringRef CFStringCreateWithFormatAndArguments(CFAllocatorRef, CFDictionaryRef, CFStringRef format,
                                                 va_list arguments) {
    if (!asString(format))
        return nullptr;
    va_list ap;
    // Formatting consumes a copy, so the caller's list is not advanced and the caller still ends
    // its own.
    va_copy(ap, arguments);
    std::string text = formatText(cf::stringUtf8(format), ap);
    va_end(ap);
    // When the formatted bytes are not valid UTF-8, the single replacement character stands for
    // the whole text, not just for the bad part.
    std::u16string u;
    if (!cf::utf8ToUtf16(text.data(), text.size(), u))
        u = u"\uFFFD"; // a %s of bytes that are not UTF-8
    return cf::makeString(std::move(u));
}

CFStringRef CFStringCreateWithFormat(CFAllocatorRef alloc, CFDictionaryRef options, CFStringRef format, ...) {
    va_list ap;
    va_start(ap, format);
    CFStringRef s = CFStringCreateWithFormatAndArguments(alloc, options, format, ap);
    va_end(ap);
    return s;
}

CFStringRef CFStringCreateCopy(CFAllocatorRef, CFStringRef s) {
    const __CFString* str = asString(s);
    if (!str)
        return nullptr;
    // An immutable string can be shared, so the copy is the same object with one more reference.
    // The caller must release it just like a new one. A mutable string needs a real snapshot.
    if (!str->isMutable) {
        CFRetain(s);
        return s;
    }
    return cf::makeString(cf::stringUnits(s));
}

CFStringRef CFStringCreateWithSubstring(CFAllocatorRef, CFStringRef s, CFRange range) {
    if (!asString(s))
        return nullptr;
    // The range is checked against the same snapshot that is cut, so an edit on another thread
    // cannot come between the two steps.
    const std::u16string u = cf::stringUnits(s);
    if (!validRange(u.size(), range))
        return nullptr;
    return cf::makeString(u.substr(size_t(range.location), size_t(range.length)));
}

CFMutableStringRef CFStringCreateMutable(CFAllocatorRef, CFIndex) {
    // The capacity argument is ignored; the string grows as needed.
    return new __CFString(std::u16string(), true);
}

CFMutableStringRef CFStringCreateMutableCopy(CFAllocatorRef, CFIndex, CFStringRef s) {
    // A source that is not a string gives an empty mutable string, not null.
    return new __CFString(cf::stringUnits(s), true);
}

CFIndex CFStringGetLength(CFStringRef s) {
    const __CFString* str = asString(s);
    if (!str)
        return 0;
    if (!str->isMutable)
        return CFIndex(str->units.size());
    // Reads the size under the lock directly, which avoids the full copy made by stringUnits.
    std::lock_guard lock(str->mutex);
    return CFIndex(str->units.size());
}

UniChar CFStringGetCharacterAtIndex(CFStringRef s, CFIndex idx) {
    const std::u16string u = cf::stringUnits(s);
    // An index out of range gives 0, which looks the same as a zero unit in the text.
    return idx >= 0 && size_t(idx) < u.size() ? u[size_t(idx)] : 0;
}

void CFStringGetCharacters(CFStringRef s, CFRange range, UniChar* buffer) {
    const std::u16string u = cf::stringUnits(s);
    // The buffer must have room for range.length units. An invalid range leaves it untouched, and
    // nothing tells the caller so.
    if (!buffer || !validRange(u.size(), range))
        return;
    if (range.length)
        std::memcpy(buffer, u.data() + range.location, size_t(range.length) * 2);
}

CFIndex CFStringGetBytes(CFStringRef s, CFRange range, CFStringEncoding encoding, UInt8 lossByte, Boolean,
                         UInt8* buffer, CFIndex maxBufLen, CFIndex* usedBufLen) {
    // Cleared first so that each early return reports zero bytes.
    if (usedBufLen)
        *usedBufLen = 0;
    const std::u16string all = cf::stringUnits(s);
    if (!asString(s) || !validRange(all.size(), range) || (buffer && maxBufLen < 0))
        return 0;
    const std::u16string u = all.substr(size_t(range.location), size_t(range.length));
    size_t used = 0, done = 0;
    // With a null buffer there is always room, so the call only measures. Otherwise conversion
    // stops before the first character that does not fit: "aé" as UTF-8 into two bytes stores only
    // "a", with one unit done and one byte used.
    auto room = [&](size_t n) { return !buffer || used + n <= size_t(maxBufLen); };
    for (size_t i = 0; i < u.size();) {
        std::string bytes;
        size_t take = 1;
        if (encoding == kCFStringEncodingUTF8) {
            // A surrogate pair is converted in one step, because each half alone would turn into
            // U+FFFD.
            if (u[i] >= 0xD800 && u[i] < 0xDC00 && i + 1 < u.size())
                take = 2;
            bytes = cf::utf16ToUtf8(u.substr(i, take));
        } else if (encoding == kCFStringEncodingUTF16) {
            // Platform order, as CFStringCreateWithBytes reads it.
            uint8_t two[2];
            std::memcpy(two, &u[i], 2);
            bytes.push_back(char(two[0]));
            bytes.push_back(char(two[1]));
        } else {
            int b = encoding == kCFStringEncodingMacRoman ? macRomanByte(u[i])
                    : encoding == kCFStringEncodingASCII  ? (u[i] < 0x80 ? int(u[i]) : -1)
                                                          : -1;
            // Without a loss byte, conversion ends at the first character the encoding lacks, and
            // the short return value tells the caller where.
            if (b < 0) {
                if (!lossByte)
                    break;
                b = lossByte;
            }
            bytes.push_back(char(b));
        }
        if (!room(bytes.size()))
            break;
        if (buffer)
            std::memcpy(buffer + used, bytes.data(), bytes.size());
        used += bytes.size();
        done += take;
        i += take;
    }
    if (usedBufLen)
        *usedBufLen = CFIndex(used);
    // The return value counts UTF-16 units converted, while usedBufLen counts bytes.
    return CFIndex(done);
}

CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding encoding) {
    // The limit keeps the multiplications below from overflowing.
    if (length < 0 || length > LONG_MAX / 4)
        return kCFNotFound;
    // Three bytes per unit is the UTF-8 worst case: a surrogate pair needs four bytes but counts
    // as two units, for which six are allowed. Room for a terminator is not included.
    return encoding == kCFStringEncodingUTF8 ? length * 3 : encoding == kCFStringEncodingUTF16 ? length * 2 : length;
}

Boolean CFStringGetCString(CFStringRef s, char* buffer, CFIndex bufferSize, CFStringEncoding encoding) {
    if (!asString(s) || !buffer || bufferSize <= 0)
        return false;
    if (encoding != kCFStringEncodingUTF8 && encoding != kCFStringEncodingASCII &&
        encoding != kCFStringEncodingMacRoman)
        return false;
    // Succeeds only if the whole string fits with its terminator; one byte is held back for that.
    // The loss byte is 0, so a character the encoding lacks also means failure. The second length
    // check catches a mutable string that grew during the call. On failure the buffer may hold
    // partial, unterminated text.
    const CFIndex len = CFStringGetLength(s);
    CFIndex used = 0;
    if (CFStringGetBytes(s, CFRangeMake(0, len), encoding, 0, false, reinterpret_cast<UInt8*>(buffer), bufferSize - 1,
                         &used) != len ||
        CFStringGetLength(s) != len)
        return false;
    buffer[used] = '\0';
    return true;
}

const char* CFStringGetCStringPtr(CFStringRef s, CFStringEncoding encoding) {
    const __CFString* str = asString(s);
    // The pointer refers to the string's own cached UTF-8 and is valid only while the string
    // lives. Mutable strings have no such cache and give null.
    if (!str || str->isMutable)
        return nullptr;
    if (encoding == kCFStringEncodingUTF8)
        return str->utf8.c_str();
    // Pure ASCII has the same bytes in all three encodings, so the UTF-8 copy can serve for each.
    // One byte above 0x7F rules that out.
    for (unsigned char c : str->utf8)
        if (c > 0x7F)
            return nullptr;
    return encoding == kCFStringEncodingASCII || encoding == kCFStringEncodingMacRoman ? str->utf8.c_str() : nullptr;
}

// ---- Editing ----

static void edit(CFMutableStringRef s, const std::function<void(std::u16string&)>& f) {
    // Runs f on the units with the lock held, and does nothing if s is not a mutable string. Since
    // f must not lock the same string again, callers copy other strings before entering; the other
    // string may be s itself.
    __CFString* str = asMutable(s);
    if (!str)
        return;
    std::lock_guard lock(str->mutex);
    f(str->units);
}

void CFStringAppend(CFMutableStringRef s, CFStringRef appended) {
    const std::u16string a = cf::stringUnits(appended); // read first: appended may be s itself
    edit(s, [&](std::u16string& u) { u += a; });
}

void CFStringAppendCString(CFMutableStringRef s, const char* cStr, CFStringEncoding encoding) {
    std::u16string a;
    // Decoding comes first, so invalid bytes leave the string unchanged.
    if (cStr && decode(reinterpret_cast<const UInt8*>(cStr), std::strlen(cStr), encoding, a))
        edit(s, [&](std::u16string& u) { u += a; });
}

void CFStringAppendCharacters(CFMutableStringRef s, const UniChar* chars, CFIndex numChars) {
    if (!chars || numChars <= 0)
        return;
    edit(s, [&](std::u16string& u) { u.append(reinterpret_cast<const char16_t*>(chars), size_t(numChars)); });
}

void CFStringAppendPascalString(CFMutableStringRef s, ConstStringPtr pStr, CFStringEncoding encoding) {
    std::u16string a;
    if (pStr && decode(pStr + 1, pStr[0], encoding, a))
        edit(s, [&](std::u16string& u) { u += a; });
}

void CFStringAppendFormat(CFMutableStringRef s, CFDictionaryRef options, CFStringRef format, ...) {
    va_list ap;
    va_start(ap, format);
    // The text is complete before s is locked for the append, so s may itself be among the
    // arguments.
    CFStringRef t = CFStringCreateWithFormatAndArguments(nullptr, options, format, ap);
    va_end(ap);
    CFStringAppend(s, t);
    CFRelease(t);
}

void CFStringInsert(CFMutableStringRef s, CFIndex idx, CFStringRef inserted) {
    const std::u16string a = cf::stringUnits(inserted);
    edit(s, [&](std::u16string& u) {
        // An index equal to the length appends. The check runs inside the lock, so it sees the
        // size that the insertion uses.
        if (idx >= 0 && size_t(idx) <= u.size())
            u.insert(size_t(idx), a);
    });
}

void CFStringDelete(CFMutableStringRef s, CFRange range) {
    edit(s, [&](std::u16string& u) {
        if (validRange(u.size(), range))
            u.erase(size_t(range.location), size_t(range.length));
    });
}

void CFStringReplace(CFMutableStringRef s, CFRange range, CFStringRef replacement) {
    const std::u16string a = cf::stringUnits(replacement);
    edit(s, [&](std::u16string& u) {
        // An empty range makes this an insertion, and an empty replacement makes it a deletion.
        if (validRange(u.size(), range))
            u.replace(size_t(range.location), size_t(range.length), a);
    });
}

void CFStringReplaceAll(CFMutableStringRef s, CFStringRef replacement) {
    const std::u16string a = cf::stringUnits(replacement);
    edit(s, [&](std::u16string& u) { u = a; });
}

CFIndex CFStringFindAndReplace(CFMutableStringRef s, CFStringRef find, CFStringRef replace, CFRange range,
                               CFStringCompareFlags options) {
    const std::u16string f = cf::stringUnits(find), r = cf::stringUnits(replace);
    CFIndex count = 0;
    edit(s, [&](std::u16string& u) {
        if (f.empty() || !validRange(u.size(), range))
            return;
        // Positions are collected before anything changes, so replaced text is not searched again.
        // Hits do not overlap: "aa" in "aaa" is found once, at 0, and the search goes on from 2.
        std::vector<size_t> hits;
        size_t from = size_t(range.location);
        const size_t end = from + size_t(range.length);
        const CFStringCompareFlags fwd = options & ~CFStringCompareFlags(kCFCompareBackwards);
        while (from < end) {
            const size_t at = findIn(u, f, from, end - from, fwd);
            if (at == std::u16string::npos)
                break;
            hits.push_back(at);
            from = at + f.size();
            if (options & kCFCompareAnchored)
                break;
        }
        // Going from the last hit to the first keeps the earlier positions valid. Replacing X by
        // YY in "aXbX" has hits 1 and 3: first "aXbYY", then "aYYbYY".
        for (size_t k = hits.size(); k-- > 0;)
            u.replace(hits[k], f.size(), r);
        count = CFIndex(hits.size());
    });
    return count;
}

void CFStringTrimWhitespace(CFMutableStringRef s) {
    edit(s, [](std::u16string& u) {
        size_t b = 0, e = u.size();
        while (b < e && isSpace(u[b]))
            ++b;
        while (e > b && isSpace(u[e - 1]))
            --e;
        // For text that is all whitespace, b and e meet at the end and the result is empty.
        u = u.substr(b, e - b);
    });
}

void CFStringLowercase(CFMutableStringRef s, const void*) {
    // Changes ASCII letters only, in place, so the length stays the same. The locale argument is
    // ignored.
    edit(s, [](std::u16string& u) {
        for (auto& c : u)
            c = fold(c, true);
    });
}

void CFStringUppercase(CFMutableStringRef s, const void*) {
    edit(s, [](std::u16string& u) {
        for (auto& c : u)
            if (c >= 'a' && c <= 'z')
                c = char16_t(c - 32);
    });
}

// ---- Searching and comparing ----

Boolean CFStringFindWithOptions(CFStringRef s, CFStringRef find, CFRange rangeToSearch, CFStringCompareFlags options,
                                CFRange* result) {
    const std::u16string u = cf::stringUnits(s), f = cf::stringUnits(find);
    // result is written only when a match is found. Its location counts from the start of the
    // string, not from the start of the searched range.
    if (!validRange(u.size(), rangeToSearch))
        return false;
    const size_t at = findIn(u, f, size_t(rangeToSearch.location), size_t(rangeToSearch.length), options);
    if (at == std::u16string::npos)
        return false;
    if (result)
        *result = CFRangeMake(CFIndex(at), CFIndex(f.size()));
    return true;
}

CFRange CFStringFind(CFStringRef s, CFStringRef find, CFStringCompareFlags options) {
    CFRange r = CFRangeMake(kCFNotFound, 0);
    // If another thread shortens s after its length is read, the range no longer fits and the
    // answer is not found.
    if (!CFStringFindWithOptions(s, find, CFRangeMake(0, CFStringGetLength(s)), options, &r))
        return CFRangeMake(kCFNotFound, 0);
    return r;
}

Boolean CFStringHasPrefix(CFStringRef s, CFStringRef prefix) {
    const std::u16string u = cf::stringUnits(s), p = cf::stringUnits(prefix);
    // An empty prefix does not match, unlike in many string libraries.
    return !p.empty() && u.size() >= p.size() && u.compare(0, p.size(), p) == 0;
}

Boolean CFStringHasSuffix(CFStringRef s, CFStringRef suffix) {
    const std::u16string u = cf::stringUnits(s), p = cf::stringUnits(suffix);
    // The size test must come before compare, because the start position would wrap for a suffix
    // longer than the string.
    return !p.empty() && u.size() >= p.size() && u.compare(u.size() - p.size(), p.size(), p) == 0;
}

CFComparisonResult CFStringCompare(CFStringRef a, CFStringRef b, CFStringCompareFlags options) {
    const std::u16string x = cf::stringUnits(a), y = cf::stringUnits(b);
    const bool ci = options & kCFCompareCaseInsensitive;
    // Orders by unit value at the first difference; if one string is a prefix of the other, the
    // shorter comes first. Folding is to lower case, which affects the order too: "Z" sorts before
    // "_" normally (90 < 95) but after it when case is ignored (122 > 95).
    const size_t n = std::min(x.size(), y.size());
    for (size_t i = 0; i < n; ++i) {
        const char16_t p = fold(x[i], ci), q = fold(y[i], ci);
        if (p != q)
            return p < q ? kCFCompareLessThan : kCFCompareGreaterThan;
    }
    return x.size() == y.size() ? kCFCompareEqualTo : x.size() < y.size() ? kCFCompareLessThan : kCFCompareGreaterThan;
}

double CFStringGetDoubleValue(CFStringRef s) {
    const std::string t = asciiPrefix(cf::stringUnits(s));
    size_t i = 0;
    bool neg = false;
    // The sign is taken off here because from_chars does not accept a leading plus.
    if (i < t.size() && (t[i] == '+' || t[i] == '-'))
        neg = t[i++] == '-';
    // Only decimal digits, a point and an exponent belong to the number (no hex, no "inf" or "nan").
    size_t j = i;
    while (j < t.size() && std::isdigit(static_cast<unsigned char>(t[j])))
        ++j;
    if (j < t.size() && t[j] == '.') {
        ++j;
        while (j < t.size() && std::isdigit(static_cast<unsigned char>(t[j])))
            ++j;
    }
    // Requires at least one digit: "." gives 0, while ".5" and "5." go on.
    if (j == i || (j == i + 1 && t[i] == '.'))
        return 0;
    // The exponent counts only if a digit follows. "2e" is read as 2, while "-1.5e3xyz" gives
    // -1500.
    if (j < t.size() && (t[j] == 'e' || t[j] == 'E')) {
        size_t k = j + 1;
        if (k < t.size() && (t[k] == '+' || t[k] == '-'))
            ++k;
        if (k < t.size() && std::isdigit(static_cast<unsigned char>(t[k]))) {
            while (k < t.size() && std::isdigit(static_cast<unsigned char>(t[k])))
                ++k;
            j = k;
        }
    }
    double v = 0;
    // from_chars ignores the locale, so the decimal separator is a point everywhere.
    const auto res = std::from_chars(t.data() + i, t.data() + j, v, std::chars_format::general);
    if (res.ec == std::errc::result_out_of_range) {
        // Too small reads as 0, too large as infinity.
        const std::string num = t.substr(i, j - i);
        const size_t e = num.find_first_of("eE");
        v = e != std::string::npos && e + 1 < num.size() && num[e + 1] == '-' ? 0.0 : HUGE_VAL;
    }
    return neg ? -v : v;
}

SInt32 CFStringGetIntValue(CFStringRef s) {
    const std::string t = asciiPrefix(cf::stringUnits(s));
    size_t i = 0;
    bool neg = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-'))
        neg = t[i++] == '-';
    int64_t v = 0;
    // Capping at each step keeps v from overflowing on long digit runs. The cap is one above
    // INT32_MAX so that -2147483648 can still be reached; the final clamp turns a positive
    // 2147483648 into 2147483647.
    for (; i < t.size() && std::isdigit(static_cast<unsigned char>(t[i])); ++i)
        v = std::min<int64_t>(v * 10 + (t[i] - '0'), int64_t(INT32_MAX) + 1);
    v = neg ? -v : v;
    return SInt32(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

CFStringRef __CFStringMakeConstantString(const char* cStr) {
    if (!cStr)
        return nullptr;
    auto& c = constantStrings();
    // The lock is held through lookup and creation, so threads asking for the same text at once
    // get the same object.
    std::lock_guard lock(c.mutex);
    auto& slot = c.strings[cStr];
    if (!slot) {
        std::u16string u;
        // Bytes that are not valid UTF-8 are read as Mac Roman instead, so a constant is made for
        // any non-null input.
        if (!cf::utf8ToUtf16(cStr, std::strlen(cStr), u))
            decode(reinterpret_cast<const UInt8*>(cStr), std::strlen(cStr), kCFStringEncodingMacRoman, u);
        slot = std::make_unique<__CFString>(std::move(u), false, false);
        slot->makeImmortal();
    }
    return slot.get();
}

} // extern "C"
