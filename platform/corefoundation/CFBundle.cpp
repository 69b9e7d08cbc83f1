/*
 * Locates resource bundles on disk and answers questions about them: identifier, Info.plist
 * values, resource URLs and localized strings. A bundle reads its Info.plist once, while it is
 * built, and is then reached either through a process-wide registry keyed by identifier or as the
 * lazily created main bundle. Resource and string lookups go through one shared list of candidate
 * folders under Resources. String tables are parsed on first use and cached in the bundle, with
 * failed loads cached too. The registry has its own mutex, and each bundle has another that guards
 * its table cache.
 */
#include "platform/corefoundation/CFInternal.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <map>
#include <memory>

// Apart from the table cache, the fields are set during construction and not changed afterwards,
// so the getters below read them without taking the mutex.
struct __CFBundle : cf::Object {
    __CFBundle(std::string r, CFStringRef id) : cf::Object(CFBundleGetTypeID(), false), root(std::move(r)) {
        makeImmortal();
        // Runs in the constructor body because it reads root and may overwrite region, and both
        // must already be initialized by then.
        loadInfo(id);
    }
    const std::string root;
    CFStringRef identifier = nullptr;     // owned
    CFDictionaryRef info = nullptr;       // owned
    std::string region = "en";            // the development region's folder name, without ".lproj"
    std::mutex mutex;
    // Keyed by table name without ".strings". A null value means the table was looked for and
    // could not be loaded, so the disk is not searched again.
    std::map<std::string, CFDictionaryRef> tables; // owned; guarded by mutex

    // An id passed in wins over CFBundleIdentifier from the plist; the main bundle passes null and
    // relies on the plist alone. Whatever happens to the file, info ends up as a dictionary, so
    // lookups need no separate case for a bundle without a readable Info.plist.
    void loadInfo(CFStringRef id) {
        CFURLRef u = cf::makeURL(root + "/Info.plist", false);
        CFDataRef data = nullptr;
        SInt32 err = 0;
        if (u && CFURLCreateDataAndPropertiesFromResource(nullptr, u, &data, nullptr, nullptr, &err)) {
            CFIndex code = 0;
            info = static_cast<CFDictionaryRef>(CFStandInPropertyListCreateFromBytes(
                CFDataGetBytePtr(data), CFDataGetLength(data), CFDictionaryGetTypeID(), &code));
        }
        CFRelease(data);
        CFRelease(u);
        if (!info)
            info = CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                             &kCFTypeDictionaryValueCallBacks);
        // CFBundleGetInfoDictionary and CFBundleGetValueForInfoDictionaryKey hand out this
        // dictionary and its values without retaining them, so the whole tree has to outlive its
        // callers.
        cf::makeResident(info);
        CFTypeRef named = CFDictionaryGetValue(info, CFSTR("CFBundleIdentifier"));
        identifier = id ? CFStringCreateCopy(nullptr, id)
                        : CFGetTypeID(named) == CFStringGetTypeID() ? CFStringCreateCopy(nullptr, static_cast<CFStringRef>(named))
                                                                    : nullptr;
        // The identifier may be null here, which makeResident ignores.
        cf::makeResident(identifier);
        CFTypeRef dev = CFDictionaryGetValue(info, CFSTR("CFBundleDevelopmentRegion"));
        if (CFGetTypeID(dev) == CFStringGetTypeID()) {
            const std::string r = cf::stringUtf8(dev);
            // The region becomes a folder name inside a path, so a value with a slash, or one that
            // is "." or "..", is dropped and the default "en" stays.
            if (!r.empty() && r.find('/') == std::string::npos && r != "." && r != "..")
                region = r;
        }
    }
};

namespace {

// The mutex covers all three members. The main bundle is kept apart from the registered ones, and
// replaced only keeps hold of bundles that lookups must no longer return.
struct Registry {
    std::mutex mutex;
    std::vector<__CFBundle*> bundles; // never freed: references handed out are not retained
    std::vector<__CFBundle*> replaced;
    __CFBundle* main = nullptr;
};
Registry& registry() {
    // Allocated once and not deleted, so the registry can still be used while other static objects
    // are being destroyed.
    static Registry* r = new Registry;
    return *r;
}

// Follows symbolic links, so a dangling link counts as missing. isDir is written only when the
// path exists; callers should initialize it.
bool exists(const std::string& p, bool* isDir = nullptr) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0)
        return false;
    if (isDir)
        *isDir = S_ISDIR(st.st_mode);
    return true;
}

std::string executableFolder() {
    char buf[PATH_MAX];
    // readlink does not add a terminating zero, so the string is built from the returned length.
    // For /app/bin/tool the result is /app/bin.
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return ".";
    std::string p(buf, size_t(n));
    return p.substr(0, p.rfind('/'));
}

// The type id is compared before the downcast, so a reference to some other kind of object yields
// null instead of being read as a bundle.
__CFBundle* asBundle(CFTypeRef b) {
    const cf::Object* o = cf::fromRef(b);
    return o && o->typeId() == CFBundleGetTypeID() ? const_cast<__CFBundle*>(static_cast<const __CFBundle*>(o))
                                                   : nullptr;
}

// The folders searched, in order: Resources/<region>.lproj, Resources/Base.lproj, Resources.
std::vector<std::string> searchFolders(const __CFBundle& b, const std::string& sub) {
    const std::string res = b.root + "/Resources";
    // An empty sub must add nothing, not even a slash. With sub "img" and region "en" the region
    // folder becomes <root>/Resources/en.lproj/img.
    const std::string tail = sub.empty() ? "" : "/" + sub;
    return {res + tail, res + "/" + b.region + ".lproj" + tail, res + "/Base.lproj" + tail};
}

// A name from the caller stays inside the bundle: no ".." component.
bool safeRelative(const std::string& s) {
    // An empty string passes, since an empty subfolder is legal; callers that need a name test for
    // that themselves.
    if (!s.empty() && s[0] == '/')
        return false;
    size_t at = 0;
    // Whole components are compared, so "a..b" passes while "a/../b" fails on its second part. The
    // bound is <= because after a trailing slash at equals the size, and substr still accepts that
    // and gives an empty part.
    while (at <= s.size()) {
        const size_t slash = s.find('/', at);
        const std::string part = s.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
        if (part == "..")
            return false;
        if (slash == std::string::npos)
            break;
        at = slash + 1;
    }
    // Paths reach the system as C strings, which would end at an embedded zero, so the path opened
    // would differ from the one checked.
    return s.find('\0') == std::string::npos;
}

// ---- .strings tables ----

class StringsParser {
public:
    explicit StringsParser(std::u16string t) : t_(std::move(t)) {}

    // Returns a dictionary the caller owns, or null on any syntax error; every break leads to the
    // release at the end, so no partly filled table escapes. Text holding only white space and
    // comments gives an empty dictionary, not null.
    CFMutableDictionaryRef parse() {
        CFMutableDictionaryRef d =
            CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
        for (;;) {
            if (!skip())
                break;
            if (i_ >= t_.size())
                return d;
            std::u16string key, value;
            if (!token(key) || !skip())
                break;
            if (i_ < t_.size() && t_[i_] == ';') { // "key"; stands for "key" = "key";
                value = key;
            } else {
                if (i_ >= t_.size() || t_[i_] != '=')
                    break;
                ++i_;
                if (!skip() || !token(value) || !skip())
                    break;
            }
            if (i_ >= t_.size() || t_[i_] != ';')
                break;
            ++i_;
            CFStringRef k = cf::makeString(key), v = cf::makeString(value);
            CFDictionarySetValue(d, k, v);
            CFRelease(k);
            CFRelease(v);
        }
        CFRelease(d);
        return nullptr;
    }

private:
    // Skips white space and comments; false on an unclosed comment.
    bool skip() {
        while (i_ < t_.size()) {
            const char16_t c = t_[i_];
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == 0xFEFF) {
                ++i_;
            } else if (c == '/' && i_ + 1 < t_.size() && t_[i_ + 1] == '*') {
                const size_t end = t_.find(u"*/", i_ + 2);
                if (end == std::u16string::npos)
                    return false;
                i_ = end + 2;
            } else if (c == '/' && i_ + 1 < t_.size() && t_[i_ + 1] == '/') {
                // Stops at the newline and leaves it to the white space branch. A line comment
                // that runs to the end of the text is accepted.
                while (i_ < t_.size() && t_[i_] != '\n')
                    ++i_;
            } else {
                break;
            }
        }
        return true;
    }

    // A quoted string with escapes, or a bare word of letters, digits and "_.-".
    bool token(std::u16string& out) {
        if (i_ >= t_.size())
            return false;
        if (t_[i_] != '"') {
            const size_t start = i_;
            // isalnum is only defined for unsigned char values and EOF, so units from 0x80 up are
            // mapped to 0, which ends the word. Besides the characters listed above, '$' and ':'
            // are accepted too.
            while (i_ < t_.size() && (std::isalnum(t_[i_] < 0x80 ? int(t_[i_]) : 0) || t_[i_] == '_' ||
                                      t_[i_] == '.' || t_[i_] == '-' || t_[i_] == '$' || t_[i_] == ':'))
                ++i_;
            out = t_.substr(start, i_ - start);
            return !out.empty();
        }
        ++i_;
        while (i_ < t_.size() && t_[i_] != '"') {
            char16_t c = t_[i_++];
            if (c == '\\') {
                if (i_ >= t_.size())
                    return false;
                const char16_t e = t_[i_++];
                switch (e) {
                case 'n': c = '\n'; break;
                case 't': c = '\t'; break;
                case 'r': c = '\r'; break;
                case 'a': c = 7; break;
                case 'b': c = 8; break;
                case 'f': c = 12; break;
                case 'v': c = 11; break;
                case 'U':
                case 'u': {
                    unsigned v = 0;
                    // Exactly four hex digits are required. \U00e9 goes 0, 0, 14, 14 * 16 + 9 =
                    // 233, which is U+00E9. Each escape gives one UTF-16 unit, so a character
                    // beyond U+FFFF takes two escapes, one per surrogate.
                    for (int k = 0; k < 4; ++k) {
                        if (i_ >= t_.size())
                            return false;
                        const char16_t h = t_[i_++];
                        const int d = h >= '0' && h <= '9' ? h - '0'
                                      : h >= 'a' && h <= 'f' ? h - 'a' + 10
                                      : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                                             : -1;
                        if (d < 0)
                            return false;
                        v = v * 16 + unsigned(d);
                    }
                    c = char16_t(v);
                    break;
                }
                default:
                    if (e >= '0' && e <= '7') { // up to three octal digits
                        unsigned v = unsigned(e - '0');
                        // The first digit is already in v, so at most two more are read. \101 goes
                        // 1, 8, 65, the letter A; in \18 the 8 is not octal and stays as ordinary
                        // text.
                        for (int k = 0; k < 2 && i_ < t_.size() && t_[i_] >= '0' && t_[i_] <= '7'; ++k)
                            v = v * 8 + unsigned(t_[i_++] - '0');
                        c = char16_t(v);
                    } else {
                        c = e; // \" \\ \' and any other character stand for themselves
                    }
                }
            }
            out.push_back(c);
        }
        // The loop ends at a closing quote or at the end of the text; the latter means the string
        // was never closed.
        if (i_ >= t_.size())
            return false;
        ++i_;
        return true;
    }

    std::u16string t_;
    size_t i_ = 0;
};

// The first folder whose file can be read and parsed supplies the whole table; tables from several
// folders are not merged. A malformed file does not end the search. The caller owns the result.
CFDictionaryRef loadTable(const __CFBundle& b, const std::string& table) {
    for (const std::string& folder : searchFolders(b, "")) {
        CFURLRef u = cf::makeURL(folder + "/" + table + ".strings", false);
        CFDataRef data = nullptr;
        SInt32 err = 0;
        const bool read = u && CFURLCreateDataAndPropertiesFromResource(nullptr, u, &data, nullptr, nullptr, &err);
        CFRelease(u);
        if (!read)
            continue;
        CFDictionaryRef d = CFStandInCreateStringsTable(CFDataGetBytePtr(data), CFDataGetLength(data));
        CFRelease(data);
        if (d)
            return d;
    }
    return nullptr;
}

} // namespace

extern "C" {

CFTypeID CFBundleGetTypeID(void) {
    static const CFTypeID id = cf::registerType("CFBundle");
    return id;
}

CFDictionaryRef CFStandInCreateStringsTable(const UInt8* bytes, CFIndex length) {
    if (length < 0 || (!bytes && length > 0))
        return nullptr;
    std::u16string text;
    // A byte order mark selects UTF-16 and its byte order; anything else is read as UTF-8. After
    // FF FE the bytes 41 00 give 0x41, and after FE FF the same unit is written 00 41. An odd
    // length cannot be whole UTF-16 units and is refused.
    if (length >= 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF))) {
        if (length % 2)
            return nullptr;
        const bool little = bytes[0] == 0xFF;
        for (CFIndex i = 2; i < length; i += 2)
            text.push_back(char16_t(little ? bytes[i] | (bytes[i + 1] << 8) : (bytes[i] << 8) | bytes[i + 1]));
    } else {
        const size_t skipBom = length >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF ? 3 : 0;
        if (!cf::utf8ToUtf16(reinterpret_cast<const char*>(bytes) + skipBom, size_t(length) - skipBom, text))
            return nullptr;
    }
    return StringsParser(std::move(text)).parse();
}

// Registers a root for an identifier, first taking out any bundle already registered under it, so
// at most one is found per identifier. A null rootPath only removes.
void CFStandInSetBundleRoot(CFStringRef bundleID, const char* rootPath) {
    if (CFGetTypeID(bundleID) != CFStringGetTypeID())
        return;
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    // Replaced bundles stay allocated (callers may still hold the reference) but are no longer found.
    for (auto it = r.bundles.begin(); it != r.bundles.end();) {
        if (CFEqual((*it)->identifier, bundleID)) {
            r.replaced.push_back(*it);
            it = r.bundles.erase(it);
        } else {
            ++it;
        }
    }
    if (rootPath)
        r.bundles.push_back(new __CFBundle(rootPath, bundleID));
}

// Built on the first call and reused afterwards. For /app/bin/tool the root is /app/bin, unless
// Info.plist is missing there and present in /app. If neither has one, the executable's folder is
// kept and info is empty.
CFBundleRef CFBundleGetMainBundle(void) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    if (!r.main) {
        std::string root = executableFolder();
        const std::string parent = root.substr(0, root.rfind('/'));
        if (!exists(root + "/Info.plist") && exists(parent + "/Info.plist"))
            root = parent;
        r.main = new __CFBundle(root, nullptr);
    }
    return r.main;
}

CFBundleRef CFBundleGetBundleWithIdentifier(CFStringRef bundleID) {
    if (CFGetTypeID(bundleID) != CFStringGetTypeID())
        return nullptr;
    {
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        for (auto it = r.bundles.rbegin(); it != r.bundles.rend(); ++it)
            if (CFEqual((*it)->identifier, bundleID))
                return *it;
    }
    CFBundleRef main = CFBundleGetMainBundle();
    return CFEqual(asBundle(main)->identifier, bundleID) ? main : nullptr;
}

CFStringRef CFBundleGetIdentifier(CFBundleRef bundle) {
    const __CFBundle* b = asBundle(bundle);
    return b ? b->identifier : nullptr;
}

CFDictionaryRef CFBundleGetInfoDictionary(CFBundleRef bundle) {
    const __CFBundle* b = asBundle(bundle);
    return b ? b->info : nullptr;
}

CFTypeRef CFBundleGetValueForInfoDictionaryKey(CFBundleRef bundle, CFStringRef key) {
    const __CFBundle* b = asBundle(bundle);
    return b ? CFDictionaryGetValue(b->info, key) : nullptr;
}

CFURLRef CFBundleCopyBundleURL(CFBundleRef bundle) {
    const __CFBundle* b = asBundle(bundle);
    return b ? cf::makeURL(b->root, true) : nullptr;
}

CFURLRef CFBundleCopyResourcesDirectoryURL(CFBundleRef bundle) {
    const __CFBundle* b = asBundle(bundle);
    return b ? cf::makeURL(b->root + "/Resources", true) : nullptr;
}

CFURLRef CFBundleCopyResourceURL(CFBundleRef bundle, CFStringRef name, CFStringRef type, CFStringRef subDir) {
    const __CFBundle* b = asBundle(bundle);
    if (!b || CFGetTypeID(name) != CFStringGetTypeID())
        return nullptr;
    std::string file = cf::stringUtf8(name);
    const std::string ext = cf::stringUtf8(type);
    // The type may be given with or without its dot: "icon" with "png" or ".png" both give
    // "icon.png". The name itself may contain subfolders.
    if (!ext.empty())
        file += (ext[0] == '.' ? "" : ".") + ext;
    const std::string sub = cf::stringUtf8(subDir);
    if (file.empty() || !safeRelative(file) || !safeRelative(sub))
        return nullptr;
    for (const std::string& folder : searchFolders(*b, sub)) {
        bool dir = false;
        if (exists(folder + "/" + file, &dir))
            return cf::makeURL(folder + "/" + file, dir);
    }
    return nullptr;
}

// Returns an array the caller owns, empty rather than null when the bundle or subfolder is
// unusable or nothing matches. An empty type matches all names.
CFArrayRef CFBundleCopyResourceURLsOfType(CFBundleRef bundle, CFStringRef type, CFStringRef subDir) {
    CFMutableArrayRef out = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    const __CFBundle* b = asBundle(bundle);
    const std::string sub = cf::stringUtf8(subDir);
    std::string ext = cf::stringUtf8(type);
    if (!ext.empty() && ext[0] != '.')
        ext = "." + ext;
    if (!b || !safeRelative(sub))
        return out;
    // Directory order is not stable: names are sorted, and a name found in two folders counts once.
    std::map<std::string, std::string> found; // name -> folder
    for (const std::string& folder : searchFolders(*b, sub)) {
        DIR* dir = ::opendir(folder.c_str());
        if (!dir)
            continue;
        while (const dirent* e = ::readdir(dir)) {
            const std::string n = e->d_name;
            // The size test requires something before the extension, so a file called just ".png"
            // is not listed for type "png". A nonzero compare means the ending differs.
            if (n == "." || n == ".." || n.size() <= ext.size() || n.compare(n.size() - ext.size(), ext.size(), ext))
                continue;
            // emplace leaves an existing entry alone, so the folder searched first keeps the name.
            found.emplace(n, folder);
        }
        ::closedir(dir);
    }
    for (const auto& [n, folder] : found) {
        bool isDir = false;
        if (!exists(folder + "/" + n, &isDir))
            continue;
        CFURLRef u = cf::makeURL(folder + "/" + n, isDir);
        CFArrayAppendValue(out, u);
        CFRelease(u);
    }
    return out;
}

CFStringRef CFBundleCopyLocalizedString(CFBundleRef bundle, CFStringRef key, CFStringRef value, CFStringRef table) {
    // Picks value if it has characters, otherwise key, and returns a copy, so the caller owns the
    // result here just as on the success path.
    auto fallback = [&]() -> CFStringRef {
        CFStringRef s = CFStringGetLength(value) > 0 ? value : key;
        return s ? CFStringCreateCopy(nullptr, s) : nullptr;
    };
    __CFBundle* b = asBundle(bundle);
    if (!b || CFGetTypeID(key) != CFStringGetTypeID())
        return fallback();
    std::string name = table && CFStringGetLength(table) > 0 ? cf::stringUtf8(table) : "Localizable";
    if (name.find('/') != std::string::npos || name == "..")
        return fallback();
    CFDictionaryRef d;
    {
        // Held while loading, so two threads asking for the same table do not both parse it.
        // Cached tables are resident and not erased, which is why d can be used after unlocking.
        std::lock_guard lock(b->mutex);
        auto it = b->tables.find(name);
        if (it == b->tables.end()) {
            CFDictionaryRef loaded = loadTable(*b, name); // a missing table is remembered as NULL
            cf::makeResident(loaded);
            it = b->tables.emplace(name, loaded).first;
        }
        d = it->second;
    }
    CFTypeRef v = d ? CFDictionaryGetValue(d, key) : nullptr;
    if (CFGetTypeID(v) != CFStringGetTypeID())
        return fallback();
    return CFStringCreateCopy(nullptr, static_cast<CFStringRef>(v));
}

} // extern "C"
