/*
 * Keeps Apple event descriptors as trees of owned storage, converts them between types, builds
 * events from a format string and sends them through a replaceable transport. The public calls
 * check their arguments and then share a few helpers: duplicate for deep copies, coerce for typed
 * reads, findKey and putKey for keyed items. Puts and gets copy, so the caller still disposes of
 * what it passed in and of each descriptor it receives. AESend delivers an event and, if a reply
 * is wanted, polls the transport between idle calls until an answer, a cancel or a timeout.
 */
#include "platform/carbon/AppleEvents.h"

#include "platform/carbon/AppleEventTransport.h"
#include "platform/carbon/EventsInternal.h"
#include "platform/carbon/Timing.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

// A descriptor's storage: bytes for plain types; keyed items for lists (key 0), records,
// object specifiers and events, which also have attributes. Items are owned descriptors.
struct OpaqueAEDataStorageType {
    // Copying an Item copies only the pointer to its storage, so just one copy may end up in a
    // list that will be disposed.
    struct Item {
        AEKeyword key;
        AEDesc desc;
    };
    OpaqueAEDataStorageType();
    ~OpaqueAEDataStorageType();
    std::vector<UInt8> bytes;
    std::vector<Item> items;
    std::vector<Item> attrs;
};

namespace {

// Counts each storage, nested ones included; a descriptor with a null dataHandle adds nothing.
// CarbonStandInLiveAEDescCount reports it.
std::atomic<long> liveStorages{0};

bool isComposite(DescType t) {
    return t == typeAEList || t == typeAERecord || t == typeObjectSpecifier || t == typeAppleEvent;
}
// The composites whose items are found by keyword; a plain list is left out because its items are
// known by position.
bool isKeyed(DescType t) {
    return t == typeAERecord || t == typeObjectSpecifier || t == typeAppleEvent;
}

void nullDesc(AEDesc* d) {
    d->descriptorType = typeNull;
    d->dataHandle = nullptr;
}

// Clears out before any check, so a failed call still leaves a descriptor that can be disposed.
// The bytes are copied. Only typeNull without data goes without storage; another type of size 0
// gets an empty one.
OSErr makePlain(DescType type, const void* data, Size size, AEDesc* out) {
    nullDesc(out);
    if (size < 0 || (size > 0 && !data))
        return paramErr;
    if (type == typeNull && size == 0)
        return noErr;
    auto* s = new OpaqueAEDataStorageType;
    s->bytes.assign(static_cast<const UInt8*>(data), static_cast<const UInt8*>(data) + size);
    out->descriptorType = type;
    out->dataHandle = s;
    return noErr;
}

// Allocates storage even for an empty composite, because the valid checks below treat a null
// dataHandle as no list at all.
AEDesc makeComposite(DescType type) {
    AEDesc d{type, new OpaqueAEDataStorageType};
    return d;
}

// Copies the whole tree, so either copy can be changed or disposed without touching the other. out
// is overwritten, not disposed, and must not own storage on entry.
OSErr duplicate(const AEDesc& in, AEDesc* out) {
    nullDesc(out);
    if (!in.dataHandle) {
        // The type survives without storage, so a null descriptor duplicates as a null descriptor.
        out->descriptorType = in.descriptorType;
        return noErr;
    }
    auto* s = new OpaqueAEDataStorageType;
    s->bytes = in.dataHandle->bytes;
    for (const auto& it : in.dataHandle->items) {
        OpaqueAEDataStorageType::Item c{it.key, {}};
        duplicate(it.desc, &c.desc);
        s->items.push_back(c);
    }
    for (const auto& it : in.dataHandle->attrs) {
        OpaqueAEDataStorageType::Item c{it.key, {}};
        duplicate(it.desc, &c.desc);
        s->attrs.push_back(c);
    }
    out->descriptorType = in.descriptorType;
    out->dataHandle = s;
    return noErr;
}

// The reference lasts only as long as the descriptor's storage. A descriptor without storage reads
// as empty.
const std::vector<UInt8>& bytesOf(const AEDesc& d) {
    static const std::vector<UInt8> none;
    return d.dataHandle ? d.dataHandle->bytes : none;
}

// ---- Coercion ----

enum class Num { None, Signed, Unsigned, Real };
Num numKind(DescType t) {
    switch (t) {
    case typeSInt16:
    case typeSInt32:
    case typeSInt64:
        return Num::Signed;
    case typeUInt16:
    case typeUInt32:
    case typeUInt64:
        return Num::Unsigned;
    case typeIEEE32BitFloatingPoint:
    case typeIEEE64BitFloatingPoint:
        return Num::Real;
    default:
        return Num::None;
    }
}

// Widens a stored number to long double, the common form between any two numeric types. It fails
// when the byte count is not exactly the type's size, or when a real is infinite or not a number.
bool readNumber(const AEDesc& d, long double& v) {
    const auto& b = bytesOf(d);
    // The argument's value does not matter; its type gives the width to check and the way to read
    // the bytes.
    auto get = [&](auto x) {
        if (b.size() != sizeof x)
            return false;
        std::memcpy(&x, b.data(), sizeof x);
        v = static_cast<long double>(x);
        return true;
    };
    switch (d.descriptorType) {
    case typeSInt16:
        return get(SInt16{});
    case typeSInt32:
        return get(SInt32{});
    case typeSInt64:
        return get(SInt64{});
    case typeUInt16:
        return get(UInt16{});
    case typeUInt32:
        return get(UInt32{});
    case typeUInt64:
        return get(UInt64{});
    case typeIEEE32BitFloatingPoint:
        return get(Float32{}) && std::isfinite(v);
    case typeIEEE64BitFloatingPoint:
        return get(Float64{}) && std::isfinite(v);
    default:
        return false;
    }
}

// Refuses instead of rounding or clipping: 3.0 becomes 3, but 3.5 fails, as do 70000 for SInt16
// (at most 32767) and -1 for an unsigned type. The range test must come before the cast, whose
// result is undefined for a value that does not fit.
template <typename T> OSErr writeInteger(long double v, DescType to, AEDesc* out) {
    if (v != std::floor(v) || v < static_cast<long double>(std::numeric_limits<T>::min()) ||
        v > static_cast<long double>(std::numeric_limits<T>::max()))
        return errAECoercionFail;
    const T x = static_cast<T>(v);
    return makePlain(to, &x, sizeof x, out);
}

OSErr writeNumber(long double v, DescType to, AEDesc* out) {
    switch (to) {
    case typeSInt16:
        return writeInteger<SInt16>(v, to, out);
    case typeSInt32:
        return writeInteger<SInt32>(v, to, out);
    case typeSInt64:
        return writeInteger<SInt64>(v, to, out);
    case typeUInt16:
        return writeInteger<UInt16>(v, to, out);
    case typeUInt32:
        return writeInteger<UInt32>(v, to, out);
    case typeUInt64:
        return writeInteger<UInt64>(v, to, out);
    case typeIEEE32BitFloatingPoint: {
        const Float32 x = static_cast<Float32>(v);
        // A finite double can be too large for a Float32: 1e300 turns infinite and is refused.
        return std::isfinite(x) ? makePlain(to, &x, sizeof x, out) : OSErr(errAECoercionFail);
    }
    case typeIEEE64BitFloatingPoint: {
        // Needs no range check, because readNumber gives at most a finite double or a 64-bit
        // integer.
        const Float64 x = static_cast<Float64>(v);
        return makePlain(to, &x, sizeof x, out);
    }
    default:
        return errAECoercionFail;
    }
}

// These types all hold one four-byte code, so coerce converts among them by changing the label
// alone.
bool isFourCharType(DescType t) {
    return t == typeType || t == typeEnumerated || t == typeApplSignature;
}
bool isFileType(DescType t) {
    return t == typeAlias || t == typeFSS || t == typeFSRef;
}

// Turns any of the three file types into an FSRef, the middle form for file coercions; refToFile
// goes the other way.
OSErr fileToRef(const AEDesc& d, FSRef* ref) {
    const auto& b = bytesOf(d);
    switch (d.descriptorType) {
    case typeFSRef:
        if (b.size() != sizeof(FSRef))
            return errAECorruptData;
        std::memcpy(ref, b.data(), sizeof(FSRef));
        {
            // The ref must still find its item.
            UInt8 probe[2];
            // Only the status matters here, not the path, hence the tiny buffer. paramErr is
            // accepted along with noErr; any other status is returned as the failure.
            const OSStatus e = FSRefMakePath(ref, probe, sizeof probe);
            return (e == noErr || e == paramErr) ? OSErr(noErr) : OSErr(e);
        }
    case typeFSS: {
        if (b.size() != sizeof(FSSpec))
            return errAECorruptData;
        FSSpec spec;
        std::memcpy(&spec, b.data(), sizeof spec);
        // The name is a Pascal string whose first byte is its length, and an FSSpec has room for
        // 63 characters after it.
        if (spec.name[0] > 63)
            return bdNamErr;
        return FSpMakeFSRef(&spec, ref);
    }
    case typeAlias: {
        Handle h = nullptr;
        // The resolver takes a handle, so the bytes go into a temporary one, which is disposed
        // whether or not the alias resolves.
        if (b.empty() || PtrToHand(b.data(), &h, static_cast<long>(b.size())) != noErr)
            return errAECorruptData;
        const OSErr e = FSResolveAlias(nullptr, reinterpret_cast<AliasHandle>(h), ref, nullptr);
        DisposeHandle(h);
        return e == paramErr ? OSErr(errAECorruptData) : e;
    }
    default:
        return errAECoercionFail;
    }
}

OSErr refToFile(const FSRef& ref, DescType to, AEDesc* out) {
    switch (to) {
    case typeFSRef:
        return makePlain(to, &ref, sizeof ref, out);
    case typeFSS: {
        FSSpec spec;
        const OSErr e = FSGetCatalogInfo(&ref, kFSCatInfoNone, nullptr, nullptr, &spec, nullptr);
        return e != noErr ? e : makePlain(to, &spec, sizeof spec, out);
    }
    case typeAlias: {
        AliasHandle alias = nullptr;
        const OSErr e = FSNewAlias(nullptr, &ref, &alias);
        if (e != noErr)
            return e;
        Handle h = reinterpret_cast<Handle>(alias);
        // makePlain copies the alias bytes, so the handle can be disposed straight after.
        const OSErr r = makePlain(to, *h, GetHandleSize(h), out);
        DisposeHandle(h);
        return r;
    }
    default:
        return errAECoercionFail;
    }
}

// Tries the conversions from most to least specific and always gives out a descriptor independent
// of in. On failure out is a null descriptor. Error codes differ: errAECorruptData means the
// stored bytes do not fit their own type, errAECoercionFail that the value or type cannot be
// converted.
OSErr coerce(const AEDesc& in, DescType to, AEDesc* out) {
    nullDesc(out);
    const DescType from = in.descriptorType;
    // Must come first: it is the only way composites of the same type pass, and it keeps a list
    // asked for as a list from being wrapped in another.
    if (to == typeWildCard || to == from)
        return duplicate(in, out);
    // An SInt32 of 5 asked for as a Float64 is read as 5.0 and written as an eight-byte real;
    // asked for as an SInt16 it passes the range check and shrinks to two bytes.
    if (numKind(from) != Num::None && numKind(to) != Num::None) {
        long double v;
        if (!readNumber(in, v))
            return errAECorruptData;
        return writeNumber(v, to, out);
    }
    if (isFourCharType(from) && isFourCharType(to)) {
        if (bytesOf(in).size() != 4)
            return errAECorruptData;
        return makePlain(to, bytesOf(in).data(), 4, out);
    }
    if (isFileType(from) && isFileType(to)) {
        FSRef ref;
        const OSErr e = fileToRef(in, &ref);
        return e != noErr ? e : refToFile(ref, to, out);
    }
    // Both keep the same keyed items, so a deep copy with its type changed is enough.
    if ((from == typeAERecord && to == typeObjectSpecifier) || (from == typeObjectSpecifier && to == typeAERecord)) {
        const OSErr e = duplicate(in, out);
        if (e == noErr)
            out->descriptorType = to;
        return e;
    }
    // Anything else asked for as a list becomes a list of one item, with a copy of the value and
    // key 0.
    if (to == typeAEList) {
        AEDesc list = makeComposite(typeAEList);
        OpaqueAEDataStorageType::Item item{0, {}};
        duplicate(in, &item.desc);
        list.dataHandle->items.push_back(item);
        *out = list;
        return noErr;
    }
    return errAECoercionFail;
}

// Copies a coerced value out (plain values only).
OSErr copyOut(const AEDesc& value, DescType desired, DescType* typeCode, void* data, Size max, Size* actual) {
    // The coerced copy is temporary, so every path after a successful coerce has to dispose of it.
    // The outputs are written only once the value is known to be plain.
    AEDesc c;
    OSErr e = coerce(value, desired, &c);
    if (e != noErr)
        return e;
    if (isComposite(c.descriptorType)) {
        AEDisposeDesc(&c);
        return errAECoercionFail;
    }
    const auto& b = bytesOf(c);
    if (typeCode)
        *typeCode = c.descriptorType;
    // Reports the full length even if max cuts the copy or data is NULL, so a caller can ask for
    // the size first.
    if (actual)
        *actual = static_cast<Size>(b.size());
    const size_t n = (data && max > 0) ? std::min(static_cast<size_t>(max), b.size()) : 0;
    if (n > 0)
        std::memcpy(data, b.data(), n);
    AEDisposeDesc(&c);
    return noErr;
}

using Items = std::vector<OpaqueAEDataStorageType::Item>;

// The pointer leads into the vector and is good only until its items change.
const AEDesc* findKey(const Items& items, AEKeyword key) {
    for (const auto& it : items)
        if (it.key == key)
            return &it.desc;
    return nullptr;
}

// Keeps keys unique: a second put under the same key replaces the value in place and keeps its
// position.
OSErr putKey(Items& items, AEKeyword key, const AEDesc& desc) {
    AEDesc copy;
    // Copied before the old value is disposed, so desc may be the very descriptor stored under
    // this key.
    const OSErr e = duplicate(desc, &copy);
    if (e != noErr)
        return e;
    for (auto& it : items)
        if (it.key == key) {
            AEDisposeDesc(&it.desc);
            it.desc = copy;
            return noErr;
        }
    items.push_back({key, copy});
    return noErr;
}

OSErr putKeyPtr(Items& items, AEKeyword key, DescType type, const void* data, Size size) {
    AEDesc d;
    OSErr e = makePlain(type, data, size, &d);
    if (e != noErr)
        return e;
    e = putKey(items, key, d);
    // putKey made its own copy, so the temporary goes whether or not the put succeeded.
    AEDisposeDesc(&d);
    return e;
}

// Records, object specifiers and events pass too, so their items can be counted, read and deleted
// by position.
bool validList(const AEDesc* d) {
    return d && d->dataHandle && (d->descriptorType == typeAEList || isKeyed(d->descriptorType));
}
bool validRecord(const AEDesc* d) {
    return d && d->dataHandle && isKeyed(d->descriptorType);
}
bool validEvent(const AEDesc* d) {
    return d && d->dataHandle && d->descriptorType == typeAppleEvent;
}

// The next automatic return ID; AECreateAppleEvent keeps the IDs it hands out positive.
std::atomic<SInt16> nextReturnID{1};
// A count, not a flag: if an idle procedure sends and waits in turn, the outer send still counts
// as waiting when the inner one ends.
std::atomic<int> waitingSends{0};

// Pairs the increment with a decrement on whichever return AESend takes out of its wait.
struct WaitingSend {
    WaitingSend() { ++waitingSends; }
    ~WaitingSend() { --waitingSends; }
};

// ---- Idle events ----
struct IdleQueue {
    std::mutex mutex;
    std::deque<EventRecord> events; // guarded by mutex
};
IdleQueue& idleQueue() {
    static IdleQueue q;
    return q;
}
// Takes the oldest posted event; with none posted, gives a null event stamped with the current
// tick count.
EventRecord nextIdleEvent() {
    IdleQueue& q = idleQueue();
    std::lock_guard lock(q.mutex);
    if (q.events.empty())
        return EventRecord{nullEvent, 0, TickCount(), {0, 0}, 0};
    EventRecord e = q.events.front();
    q.events.pop_front();
    return e;
}

// ---- AEBuildAppleEvent ----

class Builder {
public:
    // The argument list comes by pointer because nested values pull from it: each placeholder
    // takes the next argument, in the order of the format. The caller keeps both the format and
    // the list alive while parsing.
    Builder(const char* fmt, va_list* ap) : fmt_(fmt), ap_(ap) {}

    // Reads key:value pairs separated by commas up to the end of the string, as in "'----':@,
    // kind:type(@@)". A blank format is valid and adds nothing, but a trailing comma fails for
    // want of a key. Pairs read before an error stay in out, and the caller disposes of them.
    OSErr params(Items& out) {
        skip();
        if (!*p())
            return noErr;
        for (;;) {
            AEKeyword key;
            if (!keyword(key))
                return fail(aeBuildSyntaxNoKey);
            skip();
            if (*p() != ':')
                return fail(aeBuildSyntaxNoColon);
            ++pos_;
            AEDesc v;
            OSErr e = value(v);
            if (e != noErr)
                return e;
            // putKey stores a copy, so the parsed value is disposed either way. A key given twice
            // keeps the later value.
            e = putKey(out, key, v);
            AEDisposeDesc(&v);
            if (e != noErr)
                return e;
            skip();
            if (*p() == ',') {
                ++pos_;
                skip();
                continue;
            }
            if (*p())
                return fail(aeBuildSyntaxNoEOF);
            return noErr;
        }
    }
    UInt32 errorCode() const { return code_; }
    // The offset in the format where parsing stopped, as fail does not move it.
    UInt32 errorPos() const { return static_cast<UInt32>(pos_); }

private:
    const char* p() const { return fmt_ + pos_; }
    void skip() {
        while (*p() == ' ' || *p() == '\t' || *p() == '\n' || *p() == '\r')
            ++pos_;
    }
    // Its status marks a mistake in the format, as against paramErr for a NULL argument;
    // AEBuildAppleEvent fills in its error record only for the former.
    OSErr fail(UInt32 code) {
        code_ = code;
        return errAEBuildSyntaxError;
    }
    // 'abcd' (exactly four characters) or up to four letters, padded with spaces.
    bool keyword(OSType& k) {
        skip();
        char c[4] = {' ', ' ', ' ', ' '};
        if (*p() == '\'') {
            for (int i = 0; i < 4; ++i) {
                // Stops at the terminator before looking further, so a quoted key cut short is
                // never read past the string's end.
                if (!fmt_[pos_ + 1 + i])
                    return false;
                c[i] = fmt_[pos_ + 1 + i];
            }
            if (fmt_[pos_ + 5] != '\'')
                return false;
            // Four characters and two quotes.
            pos_ += 6;
        } else {
            int n = 0;
            while (n < 4 && ((*p() >= 'a' && *p() <= 'z') || (*p() >= 'A' && *p() <= 'Z'))) {
                c[n++] = *p();
                ++pos_;
            }
            // A letter still waiting after four means the word is too long: "abcde" is refused,
            // not cut to "abcd".
            if (n == 0 || (*p() >= 'a' && *p() <= 'z') || (*p() >= 'A' && *p() <= 'Z'))
                return false;
        }
        // The first character goes into the top byte, so obj, padded with a space, gives
        // 0x6F626A20. The UInt8 casts keep characters above 127 from spreading their sign into the
        // other bytes.
        k = (OSType(UInt8(c[0])) << 24) | (OSType(UInt8(c[1])) << 16) | (OSType(UInt8(c[2])) << 8) | UInt8(c[3]);
        return true;
    }
    // Moves on only when the whole of s matches, so a failed try leaves the position for the next
    // one.
    bool take(const char* s) {
        const size_t n = std::strlen(s);
        if (std::strncmp(p(), s, n) != 0)
            return false;
        pos_ += n;
        return true;
    }
    // Duplicates the descriptor, so the caller of AEBuildAppleEvent still owns its argument.
    OSErr descArg(AEDesc& out) {
        const AEDesc* d = va_arg(*ap_, const AEDesc*);
        if (!d)
            return paramErr;
        return duplicate(*d, &out);
    }
    // Parses one value: a bracketed list of values, @ or (@) for a descriptor argument, or a type
    // followed by (@@) for a handle argument. Lists may nest, through recursion. On failure out
    // holds nothing that needs disposing.
    OSErr value(AEDesc& out) {
        nullDesc(&out);
        skip();
        if (*p() == '[') {
            ++pos_;
            out = makeComposite(typeAEList);
            skip();
            if (*p() == ']') {
                ++pos_;
                return noErr;
            }
            for (;;) {
                AEDesc item;
                OSErr e = value(item);
                if (e != noErr) {
                    // Frees the items gathered so far; the item that failed has already cleaned up
                    // after itself.
                    AEDisposeDesc(&out);
                    return e;
                }
                // The list takes over the item's storage without a copy, so item must not be
                // disposed here.
                out.dataHandle->items.push_back({0, item});
                skip();
                if (*p() == ',') {
                    ++pos_;
                    continue;
                }
                if (*p() == ']') {
                    ++pos_;
                    return noErr;
                }
                AEDisposeDesc(&out);
                return fail(*p() ? aeBuildSyntaxNoCloseBracket : aeBuildSyntaxBadEOF);
            }
        }
        if (take("(@)"))
            return descArg(out);
        if (*p() == '@') {
            // Tested before the single @, which would otherwise match first: a handle carries no
            // type of its own, so @@ needs one in front.
            if (take("@@"))
                return fail(aeBuildSyntaxUncoercedDoubleAt);
            ++pos_;
            return descArg(out);
        }
        const size_t start = pos_;
        OSType type;
        if (!keyword(type)) {
            // keyword may have passed some letters before failing; going back makes the reported
            // position the start of the token.
            pos_ = start;
            return fail(*p() ? aeBuildSyntaxBadToken : aeBuildSyntaxBadEOF);
        }
        skip();
        if (!take("(@@)"))
            return fail(*p() == '(' ? aeBuildSyntaxBadDesc : aeBuildSyntaxBadToken);
        Handle h = va_arg(*ap_, Handle);
        if (!h)
            return paramErr;
        const Size n = GetHandleSize(h);
        // GetHandleSize can report a bad handle only through MemError.
        if (MemError() != noErr)
            return paramErr;
        // The block must not move while its bytes are copied. Restoring the saved state, not just
        // unlocking, leaves a handle locked if the caller had it locked.
        const SInt8 state = HGetState(h);
        HLock(h);
        const OSErr e = makePlain(type, *h, n, &out);
        HSetState(h, state);
        return e;
    }

    const char* fmt_;
    va_list* ap_;
    size_t pos_ = 0;
    UInt32 code_ = aeBuildSyntaxNoErr;
};

} // namespace

OpaqueAEDataStorageType::OpaqueAEDataStorageType() {
    ++liveStorages;
}
// Frees the tree below this storage: each AEDisposeDesc deletes a child's storage, which runs this
// destructor again one level down.
OpaqueAEDataStorageType::~OpaqueAEDataStorageType() {
    for (auto& it : items)
        AEDisposeDesc(&it.desc);
    for (auto& it : attrs)
        AEDisposeDesc(&it.desc);
    --liveStorages;
}

extern "C" {

// The UPP is the procedure pointer itself; nothing is allocated, so its dispose call has nothing
// to do.
AEIdleUPP NewAEIdleUPP(AEIdleProcPtr proc) {
    return proc;
}
void DisposeAEIdleUPP(AEIdleUPP) {}

OSErr AECreateDesc(DescType typeCode, const void* dataPtr, Size dataSize, AEDesc* result) {
    if (!result)
        return paramErr;
    if (isComposite(typeCode)) {
        nullDesc(result);
        // Composites can only be created empty; their contents come through the put calls.
        if (dataSize != 0)
            return errAEWrongDataType;
        *result = makeComposite(typeCode);
        return noErr;
    }
    return makePlain(typeCode, dataPtr, dataSize, result);
}

void AEInitializeDesc(AEDesc* desc) {
    if (desc)
        nullDesc(desc);
}

// Deletes the storage with everything nested in it and resets the descriptor, so disposing the
// same variable twice does no harm. A plain struct copy of it still points to the deleted storage.
OSErr AEDisposeDesc(AEDesc* desc) {
    if (!desc)
        return paramErr;
    delete desc->dataHandle;
    nullDesc(desc);
    return noErr;
}

OSErr AEDuplicateDesc(const AEDesc* source, AEDesc* result) {
    if (!source || !result)
        return paramErr;
    return duplicate(*source, result);
}

// Composites answer 0 because their contents are items, not bytes.
Size AEGetDescDataSize(const AEDesc* desc) {
    if (!desc || isComposite(desc->descriptorType))
        return 0;
    return static_cast<Size>(bytesOf(*desc).size());
}

OSErr AEGetDescData(const AEDesc* desc, void* dataPtr, Size maximumSize) {
    if (!desc || (!dataPtr && maximumSize > 0) || maximumSize < 0)
        return paramErr;
    if (isComposite(desc->descriptorType))
        return errAEWrongDataType;
    const auto& b = bytesOf(*desc);
    // A short buffer gets the leading bytes and still noErr; AEGetDescDataSize gives the length to
    // allow for.
    const size_t n = maximumSize > 0 ? std::min(static_cast<size_t>(maximumSize), b.size()) : 0;
    if (n > 0)
        std::memcpy(dataPtr, b.data(), n);
    return noErr;
}

OSErr AECoerceDesc(const AEDesc* desc, DescType toType, AEDesc* result) {
    if (!desc || !result)
        return paramErr;
    return coerce(*desc, toType, result);
}

// The factoring arguments are ignored; items are stored whole.
OSErr AECreateList(const void*, Size, Boolean isRecord, AEDescList* resultList) {
    if (!resultList)
        return paramErr;
    *resultList = makeComposite(isRecord ? typeAERecord : typeAEList);
    return noErr;
}

// For an event this counts the parameters, not the attributes.
OSErr AECountItems(const AEDescList* list, long* count) {
    if (!count)
        return paramErr;
    if (!validList(list))
        return errAEWrongDataType;
    *count = static_cast<long>(list->dataHandle->items.size());
    return noErr;
}

// For plain lists only; keyed composites take their items by keyword. With two items, index 0 or 3
// appends, 1 or 2 replaces, and 4 is illegal.
OSErr AEPutDesc(AEDescList* list, long index, const AEDesc* desc) {
    if (!desc)
        return paramErr;
    if (!list || !list->dataHandle || list->descriptorType != typeAEList)
        return errAEWrongDataType;
    Items& items = list->dataHandle->items;
    if (index < 0 || index > static_cast<long>(items.size()) + 1)
        return errAEIllegalIndex;
    // Copied before the list changes, so desc may be one of the list's own items or the list
    // itself.
    AEDesc copy;
    const OSErr e = duplicate(*desc, &copy);
    if (e != noErr)
        return e;
    if (index == 0 || index == static_cast<long>(items.size()) + 1) {
        items.push_back({0, copy});
    } else {
        AEDisposeDesc(&items[index - 1].desc);
        items[index - 1].desc = copy;
    }
    return noErr;
}

OSErr AEPutPtr(AEDescList* list, long index, DescType typeCode, const void* dataPtr, Size dataSize) {
    AEDesc d;
    OSErr e = makePlain(typeCode, dataPtr, dataSize, &d);
    if (e != noErr)
        return e;
    e = AEPutDesc(list, index, &d);
    AEDisposeDesc(&d);
    return e;
}

// Gives a coerced copy that the caller disposes of. The keyword is written before the coercion and
// so is set even if that fails; items of a plain list give 0.
OSErr AEGetNthDesc(const AEDescList* list, long index, DescType desiredType, AEKeyword* keyword, AEDesc* result) {
    if (!result)
        return paramErr;
    nullDesc(result);
    if (!validList(list))
        return errAEWrongDataType;
    const Items& items = list->dataHandle->items;
    if (index < 1 || index > static_cast<long>(items.size()))
        return errAEIllegalIndex;
    if (keyword)
        *keyword = items[index - 1].key;
    return coerce(items[index - 1].desc, desiredType, result);
}

OSErr AEGetNthPtr(const AEDescList* list, long index, DescType desiredType, AEKeyword* keyword, DescType* typeCode,
                  void* dataPtr, Size maximumSize, Size* actualSize) {
    if (!validList(list))
        return errAEWrongDataType;
    const Items& items = list->dataHandle->items;
    if (index < 1 || index > static_cast<long>(items.size()))
        return errAEIllegalIndex;
    if (keyword)
        *keyword = items[index - 1].key;
    return copyOut(items[index - 1].desc, desiredType, typeCode, dataPtr, maximumSize, actualSize);
}

OSErr AEDeleteItem(AEDescList* list, long index) {
    if (!validList(list))
        return errAEWrongDataType;
    Items& items = list->dataHandle->items;
    if (index < 1 || index > static_cast<long>(items.size()))
        return errAEIllegalIndex;
    // Erasing an Item does not free its descriptor, so that comes first. Later items move down by
    // one index.
    AEDisposeDesc(&items[index - 1].desc);
    items.erase(items.begin() + (index - 1));
    return noErr;
}

// An event passes as a record here, and the key then lands among its parameters.
OSErr AEPutKeyDesc(AERecord* record, AEKeyword keyword, const AEDesc* desc) {
    if (!desc)
        return paramErr;
    if (!validRecord(record))
        return errAEWrongDataType;
    return putKey(record->dataHandle->items, keyword, *desc);
}

OSErr AEPutKeyPtr(AERecord* record, AEKeyword keyword, DescType typeCode, const void* dataPtr, Size dataSize) {
    if (!validRecord(record))
        return errAEWrongDataType;
    return putKeyPtr(record->dataHandle->items, keyword, typeCode, dataPtr, dataSize);
}

OSErr AEGetKeyDesc(const AERecord* record, AEKeyword keyword, DescType desiredType, AEDesc* result) {
    if (!result)
        return paramErr;
    nullDesc(result);
    if (!validRecord(record))
        return errAEWrongDataType;
    const AEDesc* d = findKey(record->dataHandle->items, keyword);
    // A missing key has its own error, so callers can tell it from a value that is there but will
    // not coerce.
    if (!d)
        return errAEDescNotFound;
    return coerce(*d, desiredType, result);
}

OSErr AEGetKeyPtr(const AERecord* record, AEKeyword keyword, DescType desiredType, DescType* typeCode, void* dataPtr,
                  Size maximumSize, Size* actualSize) {
    if (!validRecord(record))
        return errAEWrongDataType;
    const AEDesc* d = findKey(record->dataHandle->items, keyword);
    if (!d)
        return errAEDescNotFound;
    return copyOut(*d, desiredType, typeCode, dataPtr, maximumSize, actualSize);
}

// Makes an event with its five standard attributes and no parameters. The target is copied, so the
// caller keeps its own.
OSErr AECreateAppleEvent(AEEventClass theAEEventClass, AEEventID theAEEventID, const AEAddressDesc* target,
                         AEReturnID returnID, AETransactionID transactionID, AppleEvent* result) {
    if (!result)
        return paramErr;
    nullDesc(result);
    AEDesc ev = makeComposite(typeAppleEvent);
    Items& a = ev.dataHandle->attrs;
    // After handing out 32767 the counter wraps to -32768; the next event then gets 1 and the
    // counter goes on from 2.
    if (returnID == kAutoGenerateReturnID) {
        returnID = nextReturnID.fetch_add(1);
        if (returnID <= 0) { // skip the reserved values once the count wraps
            nextReturnID = 2;
            returnID = 1;
        }
    }
    putKeyPtr(a, keyEventClassAttr, typeType, &theAEEventClass, sizeof theAEEventClass);
    putKeyPtr(a, keyEventIDAttr, typeType, &theAEEventID, sizeof theAEEventID);
    AEDesc none;
    nullDesc(&none);
    // The address attribute exists even without a target, as a null descriptor, so reading it does
    // not give errAEDescNotFound.
    putKey(a, keyAddressAttr, target ? *target : none);
    putKeyPtr(a, keyReturnIDAttr, typeSInt16, &returnID, sizeof returnID);
    putKeyPtr(a, keyTransactionIDAttr, typeSInt32, &transactionID, sizeof transactionID);
    *result = ev;
    return noErr;
}

// Parameters live in items and attributes in attrs, so a parameter never replaces an attribute
// with the same keyword.
OSErr AEPutParamDesc(AppleEvent* theAppleEvent, AEKeyword theAEKeyword, const AEDesc* theAEDesc) {
    if (!theAEDesc)
        return paramErr;
    if (!validEvent(theAppleEvent))
        return errAENotAppleEvent;
    return putKey(theAppleEvent->dataHandle->items, theAEKeyword, *theAEDesc);
}

OSErr AEPutParamPtr(AppleEvent* theAppleEvent, AEKeyword theAEKeyword, DescType typeCode, const void* dataPtr,
                    Size dataSize) {
    if (!validEvent(theAppleEvent))
        return errAENotAppleEvent;
    return putKeyPtr(theAppleEvent->dataHandle->items, theAEKeyword, typeCode, dataPtr, dataSize);
}

OSErr AEGetParamDesc(const AppleEvent* theAppleEvent, AEKeyword theAEKeyword, DescType desiredType, AEDesc* result) {
    if (!result)
        return paramErr;
    nullDesc(result);
    if (!validEvent(theAppleEvent))
        return errAENotAppleEvent;
    const AEDesc* d = findKey(theAppleEvent->dataHandle->items, theAEKeyword);
    if (!d)
        return errAEDescNotFound;
    return coerce(*d, desiredType, result);
}

OSErr AEGetParamPtr(const AppleEvent* theAppleEvent, AEKeyword theAEKeyword, DescType desiredType, DescType* typeCode,
                    void* dataPtr, Size maximumSize, Size* actualSize) {
    if (!validEvent(theAppleEvent))
        return errAENotAppleEvent;
    const AEDesc* d = findKey(theAppleEvent->dataHandle->items, theAEKeyword);
    if (!d)
        return errAEDescNotFound;
    return copyOut(*d, desiredType, typeCode, dataPtr, maximumSize, actualSize);
}

// Looks among the attributes only; a parameter's keyword is not found here.
OSErr AEGetAttributeDesc(const AppleEvent* theAppleEvent, AEKeyword theAEKeyword, DescType desiredType,
                         AEDesc* result) {
    if (!result)
        return paramErr;
    nullDesc(result);
    if (!validEvent(theAppleEvent))
        return errAENotAppleEvent;
    const AEDesc* d = findKey(theAppleEvent->dataHandle->attrs, theAEKeyword);
    if (!d)
        return errAEDescNotFound;
    return coerce(*d, desiredType, result);
}

OSErr AEGetAttributePtr(const AppleEvent* theAppleEvent, AEKeyword theAEKeyword, DescType desiredType,
                        DescType* typeCode, void* dataPtr, Size maximumSize, Size* actualSize) {
    if (!validEvent(theAppleEvent))
        return errAENotAppleEvent;
    const AEDesc* d = findKey(theAppleEvent->dataHandle->attrs, theAEKeyword);
    if (!d)
        return errAEDescNotFound;
    return copyOut(*d, desiredType, typeCode, dataPtr, maximumSize, actualSize);
}

// Builds the event's attributes first, then parses the format into its parameters. result receives
// the event only when everything succeeded and is a null descriptor after a failed build.
OSStatus AEBuildAppleEvent(AEEventClass theClass, AEEventID theID, DescType addressType, const void* addressData,
                           Size addressLength, SInt16 returnID, SInt32 transactionID, AppleEvent* result,
                           AEBuildError* error, const char* paramsFmt, ...) {
    if (error)
        *error = AEBuildError{aeBuildSyntaxNoErr, 0};
    if (!result || !paramsFmt)
        return paramErr;
    nullDesc(result);
    AEDesc target;
    OSErr e = makePlain(addressType, addressData, addressLength, &target);
    if (e != noErr)
        return e;
    AppleEvent ev;
    e = AECreateAppleEvent(theClass, theID, &target, returnID, transactionID, &ev);
    AEDisposeDesc(&target);
    if (e != noErr)
        return e;
    va_list ap;
    va_start(ap, paramsFmt);
    Builder b(paramsFmt, &ap);
    e = b.params(ev.dataHandle->items);
    va_end(ap);
    if (e != noErr) {
        // An argument error leaves the record at aeBuildSyntaxNoErr, since no place in the format
        // is to blame.
        if (error && e == errAEBuildSyntaxError)
            *error = AEBuildError{b.errorCode(), b.errorPos()};
        AEDisposeDesc(&ev);
        return e;
    }
    *result = ev;
    return noErr;
}

// Packs class, container, key form and key data into the four keyed items of an object specifier.
// The inputs are copied, so disposing of them afterwards is up to disposeInputs.
OSErr CreateObjSpecifier(DescType desiredClass, AEDesc* theContainer, DescType keyForm, AEDesc* keyData,
                         Boolean disposeInputs, AEDesc* objSpecifier) {
    // Every return goes through here, so with disposeInputs set the inputs are gone after a
    // failure too, and the caller must not dispose of them again.
    auto done = [&](OSErr e) {
        if (disposeInputs) {
            if (theContainer)
                AEDisposeDesc(theContainer);
            if (keyData)
                AEDisposeDesc(keyData);
        }
        return e;
    };
    if (!objSpecifier || !keyData)
        return done(paramErr);
    AEDesc spec = makeComposite(typeObjectSpecifier);
    Items& it = spec.dataHandle->items;
    AEDesc none;
    nullDesc(&none);
    putKeyPtr(it, keyAEDesiredClass, typeType, &desiredClass, sizeof desiredClass);
    // Without a container a null descriptor takes its place, so the key is always there.
    putKey(it, keyAEContainer, theContainer ? *theContainer : none);
    putKeyPtr(it, keyAEKeyForm, typeEnumerated, &keyForm, sizeof keyForm);
    putKey(it, keyAEKeyData, *keyData);
    *objSpecifier = spec;
    return done(noErr);
}

// Delivers the event and, for kAEWaitReply, loops until the answer comes, the idle procedure
// cancels, or time runs out. reply is a null descriptor unless an answer arrived, and the caller
// disposes of it.
OSErr AESend(const AppleEvent* theAppleEvent, AppleEvent* reply, AESendMode sendMode, AESendPriority sendPriority,
             SInt32 timeOutInTicks, AEIdleUPP idleProc, AEFilterUPP) {
    if (!reply)
        return paramErr;
    nullDesc(reply);
    if (!validEvent(theAppleEvent))
        return errAENotAppleEvent;
    // The low two bits carry the reply mode; the other mode bits reach the transport unchanged in
    // opts.
    const AESendMode replyMode = sendMode & 0x3;
    if (replyMode != kAENoReply && replyMode != kAEWaitReply)
        return errAEUnknownSendMode;
    const bool wait = replyMode == kAEWaitReply;
    carbon::ae::SendOptions opts{sendMode, sendPriority, timeOutInTicks, idleProc != nullptr};
    // Holding a reference keeps this transport alive for the whole wait, even if setTransport
    // installs another meanwhile.
    std::shared_ptr<carbon::ae::Transport> t = carbon::ae::transport();

    AppleEvent answer;
    nullDesc(&answer);
    if (wait) {
        // The answer carries the return ID of the event it belongs to, or 0 if that attribute
        // cannot be read.
        SInt16 rid = 0;
        AEGetAttributePtr(theAppleEvent, keyReturnIDAttr, typeSInt16, nullptr, &rid, sizeof rid, nullptr);
        AECreateAppleEvent(kCoreEventClass, kAEAnswer, nullptr, rid, kAnyTransactionID, &answer);
    }
    bool replied = false;
    const OSErr e = t->deliver(*theAppleEvent, opts, wait ? &answer : nullptr, &replied);
    // A send without reply is finished once delivered; a failed delivery discards the prepared
    // answer.
    if (e != noErr || !wait) {
        AEDisposeDesc(&answer);
        return e;
    }

    const WaitingSend waiting;
    const bool limited = timeOutInTicks != kNoTimeOut;
    // The default stands for a fixed number of ticks, and other negative values count as 0, which
    // times out on the first pass unless the answer is already there. With kNoTimeOut the result
    // is not used, as limited is false.
    const UInt32 ticks = timeOutInTicks == kAEDefaultTimeout ? UInt32(kAEDefaultTimeoutTicks)
                         : timeOutInTicks < 0                ? 0u
                                                             : UInt32(timeOutInTicks);
    const UInt32 start = TickCount();
    // A second limit in real time, which also ends waits without a timeout; zero or less turns it
    // off.
    const double cap = carbon::safetyCapSeconds();
    const auto capAt = std::chrono::steady_clock::now() + std::chrono::duration<double>(cap);
    // Once the answer is complete the transport is not polled again.
    auto arrived = [&] { return replied || (replied = t->poll(&answer)); };
    for (;;) {
        // Checked ahead of both limits, so an answer that is ready when time runs out still
        // counts. Ownership of the answer passes to reply.
        if (arrived()) {
            *reply = answer;
            return noErr;
        }
        // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is
        // 32 ticks.
        const UInt32 elapsed = TickCount() - start;
        if (limited && elapsed >= ticks)
            break;
        if (cap > 0 && std::chrono::steady_clock::now() >= capAt) {
            carbon::countSafetyCapExpiry();
            break;
        }
        EventRecord er = nextIdleEvent();
        SInt32 sleep = 1;
        if (idleProc) {
            RgnHandle rgn = nullptr;
            // A true result means the user or program gave up. Otherwise the procedure may have
            // changed sleep, which sets the nap below.
            if (idleProc(&er, &sleep, &rgn)) {
                AEDisposeDesc(&answer);
                return errAEWaitCanceled;
            }
        }
        // The answer may have come while the idle procedure ran; this avoids sleeping before it is
        // returned at the top of the loop.
        if (arrived())
            continue;
        UInt32 nap = sleep < 0 ? 0u : UInt32(sleep);
        if (limited) {
            const UInt32 now = TickCount() - start;
            // Never sleeps past the deadline: with a limit of 60 ticks, 50 gone and a sleep of 30,
            // the nap is 10.
            nap = now >= ticks ? 0u : std::min(nap, ticks - now);
        }
        EventRecord ignored;
        // Called for the pause it gives; any event it returns is dropped, and the mask limits that
        // to operating-system events.
        WaitNextEvent(osMask, &ignored, nap, nullptr);
    }
    // Reached from either limit, so both give errAETimeout; only the safety cap is counted
    // separately.
    AEDisposeDesc(&answer);
    return errAETimeout;
}

// Queues a copy of the event; a waiting AESend takes one on each pass, oldest first, and shows it
// to its idle procedure.
void CarbonStandInPostIdleEvent(const EventRecord* event) {
    if (!event)
        return;
    IdleQueue& q = idleQueue();
    std::lock_guard lock(q.mutex);
    q.events.push_back(*event);
}

void CarbonStandInFlushIdleEvents(void) {
    IdleQueue& q = idleQueue();
    std::lock_guard lock(q.mutex);
    q.events.clear();
}

Boolean CarbonStandInAESendIsWaiting(void) {
    return waitingSends.load() > 0;
}

// Comparing this count before and after some work shows whether descriptors were left undisposed.
long CarbonStandInLiveAEDescCount(void) {
    return liveStorages.load();
}

} // extern "C"

namespace carbon::ae {

namespace {
struct TransportSlot {
    std::mutex mutex;
    std::shared_ptr<Transport> current; // guarded by mutex
};
// Built on first use, so static objects elsewhere can ask for the transport before main runs.
TransportSlot& slot() {
    static TransportSlot s;
    return s;
}
} // namespace

// Installs the Linux backend on first use, so the result is never null. linuxBackend runs with the
// lock held and must not call transport or setTransport, as the mutex is not recursive.
std::shared_ptr<Transport> transport() {
    TransportSlot& s = slot();
    std::lock_guard lock(s.mutex);
    if (!s.current)
        s.current = linuxBackend();
    return s.current;
}

// Affects later sends only; one already waiting keeps the transport it took at the start.
void setTransport(std::shared_ptr<Transport> t) {
    TransportSlot& s = slot();
    std::lock_guard lock(s.mutex);
    s.current = t ? std::move(t) : linuxBackend();
}

} // namespace carbon::ae
