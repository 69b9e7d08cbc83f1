/*
 * Looks up values in the XML description by camera name and component index, and uses them to load
 * a package and copy one component out of it. getFirmwareComponent drives the longest path: the
 * description gives a file name, getBinaryDataFromFile loads that file, and wadExtractComponent
 * unscrambles the loaded bytes and points into them. The version takes the same lookup but ends in
 * parseUpdateVersion. Nothing is cached, so each lookup through getComponentFromXml opens and
 * parses the description again.
 */
#include "updater/package/UpdateInfo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "updater/log/Log.h"
#include "updater/package/Wad.h"
#include "updater/xml/XmlReader.h"

// The tag is an array of eight bytes, not a C string: a tag of eight characters would have no NUL,
// so users must add their own.
const FirmwareComponentInfo kFirmwareComponents[1] = {
    {{'C', '1', '6', '1', 0, 0, 0, 0}, "Firmware", true, "Downloading firmware", "%i.%i", 0, 22},
};

namespace {

constexpr const char* kXmlSite = "UpdateBase::getComponentFromXml";

enum class Opened { Ok, Missing, NotRegular };

// Opens a file for reading only when it is a regular file: a FIFO, a device or a folder is refused at once,
// since reading one could wait forever or never end. The open itself does not wait (O_NONBLOCK).
Opened openRegular(const char* path, FILE** file) {
    *file = nullptr;
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return Opened::Missing;
    }
    // Asks about the open descriptor, not the path, so the file tested is the file that is read
    // even if the path is replaced meanwhile.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return Opened::NotRegular;
    }
    // Only the open had to return at once; the reads that follow use the ordinary blocking mode
    // again.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) {
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    *file = ::fdopen(fd, "rb");
    // Once fdopen succeeds the FILE owns the descriptor and fclose closes both; until then it must
    // be closed here.
    if (!*file) {
        ::close(fd);
        return Opened::Missing;
    }
    return Opened::Ok;
}

// The value without surrounding double quotes; a null value stays null.
std::string unquoted(const char* value) {
    // A null comes out as an empty string, so a caller that must tell the two apart tests the
    // pointer as well.
    std::string v = value ? value : "";
    // Only the opening quote is tested; the last character is then dropped as its partner. The
    // five characters "1.6" give 1.6, and a lone quote gives an empty string.
    if (!v.empty() && v[0] == '"') {
        v = v.size() >= 2 ? v.substr(1, v.size() - 2) : std::string();
    }
    return v;
}

// The first component that matches both camera and id decides: if its attribute is absent or too
// long, the search ends with false. An update element for the camera without that component does
// not end it, so a later update element for the same camera can still supply the value.
bool findValue(XmlElement* root, const char* camera, int index, const char* attribute, std::string* out) {
    std::string cameraSeen;
    const std::string wantedId = std::to_string(index);
    int i = 0;
    while (XmlElement* update = xml_next_element(root, &i)) {
        if (!update->name || std::strcmp(update->name, "update") != 0) {
            continue;
        }
        XmlAttribute* cam = xml_find_attribute(update, "camera");
        if (!cam) {
            UPDATER_LOG(kXmlSite, kLogWarning, "Found wrong camera in xml %s", cameraSeen.c_str());
            continue;
        }
        cameraSeen = unquoted(cam->value);
        // The null test matters when the camera name is empty, since a null value would otherwise
        // compare equal to it.
        if (!cam->value || cameraSeen != camera) {
            continue;
        }
        int j = 0;
        while (XmlElement* component = xml_next_element(update, &j)) {
            if (!component->name || std::strcmp(component->name, "component") != 0) {
                continue;
            }
            XmlAttribute* id = xml_find_attribute(component, "id");
            if (!id) {
                UPDATER_LOG(kXmlSite, kLogWarning, "Found no id attribute.");
                continue;
            }
            // Ids are compared as text, not as numbers: index 0 matches "0" but not "00".
            if (!id->value || unquoted(id->value) != wantedId) {
                continue;
            }
            XmlAttribute* a = xml_find_attribute(component, attribute);
            if (!a || !a->value) {
                return false;
            }
            *out = unquoted(a->value);
            return out->size() <= kUpdateValueMax;
        }
    }
    return false;
}

}  // namespace

// Writes to `value` only on success. After the parameter check all failures run to the end of the
// function, so the tree is released and the closing "not found" line follows any more exact
// message.
bool getComponentFromXmlText(const char* text, size_t size, const char* camera, int index, const char* attribute,
                             char* value, size_t valueSize) {
    if (!value || !attribute || !camera || !text) {
        UPDATER_LOG(kXmlSite, kLogError, "Parameter error _pValue: %p, _pAttribute %p", static_cast<void*>(value),
                    static_cast<const void*>(attribute));
        return false;
    }
    bool found = false;
    if (size > kUpdateInfoMaxSize) {
        UPDATER_LOG(kXmlSite, kLogError, "The xmlfile is larger than %zu bytes", kUpdateInfoMaxSize);
    } else {
        // The reader works on a NUL-terminated copy; an embedded NUL ends the text.
        const std::string copy(text, size);
        // Found as the reader matches element names, without regard to case, so that <ROOT> is a root too.
        const char* start = strcasestr(copy.c_str(), "<root>");
        // Parsing starts at the tag itself, so anything before it, such as an XML declaration, is
        // skipped. The search text includes the closing bracket, so a root tag with attributes is
        // not found.
        XmlElement* tree = start ? xml_parse_string(start, nullptr) : nullptr;
        XmlElement* root = tree ? xml_find_element(tree, "root") : nullptr;
        if (!root) {
            UPDATER_LOG(kXmlSite, kLogError, "Could not find <root> element");
        } else {
            std::string v;
            // Strictly less, to leave room for the NUL: a value of 99 characters needs a buffer of
            // 100 bytes.
            if (findValue(root, camera, index, attribute, &v) && v.size() < valueSize) {
                std::memcpy(value, v.c_str(), v.size() + 1);
                found = true;
            }
        }
        xml_delete_root(tree);
    }
    if (!found) {
        UPDATER_LOG(kXmlSite, kLogError, "Attribute %s not found in xml", attribute);
    }
    return found;
}

bool getComponentFromXml(const char* camera, int index, const char* attribute, char* value, size_t valueSize) {
    // The attribute must be tested before the file is opened, because the failure path below
    // prints it as a string. A null camera is caught later, in getComponentFromXmlText.
    if (!value || !attribute) {
        UPDATER_LOG(kXmlSite, kLogError, "Parameter error _pValue: %p, _pAttribute %p", static_cast<void*>(value),
                    static_cast<const void*>(attribute));
        return false;
    }
    FILE* f = nullptr;
    const Opened opened = openRegular(kUpdateInfoFileName, &f);
    if (opened != Opened::Ok) {
        if (opened == Opened::NotRegular) {
            UPDATER_LOG(kXmlSite, kLogError, "xmlfile %s is not a regular file", kUpdateInfoFileName);
        } else {
            UPDATER_LOG(kXmlSite, kLogError, "Could not open xmlfile %s", kUpdateInfoFileName);
        }
        UPDATER_LOG(kXmlSite, kLogError, "Attribute %s not found in xml", attribute);
        return false;
    }
    // One byte more than the limit tells a file that is too large.
    std::string text(kUpdateInfoMaxSize + 1, '\0');
    // A file of exactly 1048576 bytes gives that count and passes; a longer one fills the buffer
    // with 1048577 and is refused by the size check in getComponentFromXmlText.
    const size_t n = std::fread(text.data(), 1, text.size(), f);
    std::fclose(f);
    return getComponentFromXmlText(text.data(), n, camera, index, attribute, value, valueSize);
}

// Each number ends at the first character that is not a digit, and no digits count as 0: "1.6.2"
// gives (1, 6) and ".5" gives (0, 5). Without a full stop `version` is left as it was.
bool parseUpdateVersion(const char* text, UpdateVersion* version) {
    if (!text || !version) {
        return false;
    }
    const char* dot = std::strchr(text, '.');
    if (!dot) {
        return false;
    }
    auto digits = [](const char* p) {
        int64_t v = 0;
        for (; *p >= '0' && *p <= '9'; ++p) {
            v = v * 10 + (*p - '0');
            // Tested after each digit, so the 64-bit sum never grows far past the 32-bit range:
            // 2147483648 comes back as 2147483647.
            if (v > INT32_MAX) {
                return int32_t(INT32_MAX);  // saturates rather than overflowing
            }
        }
        return int32_t(v);
    };
    version->major = digits(text);
    version->minor = digits(dot + 1);
    return true;
}

// A text such as "0.0" gives the same result as a failure, so callers cannot tell the two apart.
UpdateVersion getUpdateVersion(const char* camera, int index) {
    char value[kUpdateValueMax + 1];
    UpdateVersion v{0, 0};
    if (!getComponentFromXml(camera, index, "version", value, sizeof value) || !parseUpdateVersion(value, &v)) {
        return UpdateVersion{0, 0};
    }
    return v;
}

// getFirmwareComponent opens the name as it stands, so a relative one is resolved from the current
// folder.
bool getComponentFile(const char* camera, int index, char* name, size_t nameSize) {
    return getComponentFromXml(camera, index, "file", name, nameSize);
}

// Sets `data` and `size` only on success; on failure there is nothing for the caller to free.
bool getBinaryDataFromFile(const char* path, uint8_t** data, size_t* size, size_t maxSize) {
    constexpr const char* kSite = "getBinaryDataFromFile";
    if (!path || !data || !size) {
        UPDATER_LOG(kSite, kLogError, "parameter error");
        return false;
    }
    FILE* f = nullptr;
    const Opened opened = openRegular(path, &f);
    if (opened == Opened::NotRegular) {
        UPDATER_LOG(kSite, kLogError, "file %s is not a regular file", path);
        return false;
    }
    if (opened != Opened::Ok) {
        UPDATER_LOG(kSite, kLogError, "couldn't open file %s", path);
        return false;
    }
    // Stays -1 when the seek fails, which is also what ftell returns on error, so one test covers
    // both.
    long length = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) {
        length = std::ftell(f);
    }
    if (length < 0 || std::fseek(f, 0, SEEK_SET) != 0) {
        std::fclose(f);
        UPDATER_LOG(kSite, kLogError, "couldn't read file %s", path);
        return false;
    }
    // Checked before the allocation, so `maxSize` bounds the memory taken as well as the file.
    if (size_t(length) > maxSize) {
        std::fclose(f);
        UPDATER_LOG(kSite, kLogError, "file %s is larger than %zu bytes", path, maxSize);
        return false;
    }
    // malloc(0) may return null, which would look like lack of memory, so an empty file gets one
    // byte.
    auto* buffer = static_cast<uint8_t*>(std::malloc(length > 0 ? size_t(length) : 1));
    if (!buffer) {
        std::fclose(f);
        UPDATER_LOG(kSite, kLogError, "out of memory reading file %s", path);
        return false;
    }
    const size_t n = std::fread(buffer, 1, size_t(length), f);
    std::fclose(f);
    // A file that shrank after it was measured gives a short count and is refused.
    if (n != size_t(length)) {
        std::free(buffer);
        UPDATER_LOG(kSite, kLogError, "couldn't read file %s", path);
        return false;
    }
    *data = buffer;
    *size = n;
    return true;
}

// The result serves as a subscript of kFirmwareComponents, so a new table row also needs a change
// here.
int getWadderTag(int index) {
    const int tag = index == 0 ? 0 : -1;
    UPDATER_LOG("Orvanta1394Update::getWadderTag", kLogInfo, "Update with WadderID %i", tag);
    return tag;
}

// Owns `package` from the load onwards, so each later exit frees it. The outputs are set only on
// success.
bool getFirmwareComponent(const char* camera, uint8_t** data, size_t* size, int index) {
    constexpr const char* kSite = "Orvanta1394Update::getFirmwareComponent";
    if (!data || !size) {
        UPDATER_LOG(kSite, kLogError, "parameter error");
        return false;
    }
    char file[kUpdateValueMax + 1];
    if (!getComponentFile(camera, index, file, sizeof file)) {
        UPDATER_LOG(kSite, kLogError, "Error fetching filename from file.");
        return false;
    }
    uint8_t* package = nullptr;
    size_t packageSize = 0;
    if (!getBinaryDataFromFile(file, &package, &packageSize, kWadMaxPackageSize)) {
        UPDATER_LOG(kSite, kLogError, "Error opening file in getFirmwareComponent.");
        return false;
    }
    const int row = getWadderTag(index);
    if (row < 0) {
        std::free(package);
        UPDATER_LOG(kSite, kLogError, "No WadderTag for Component");
        return false;
    }
    // The key may point into this array, so it must live until the extraction is done.
    uint8_t keyStorage[kWadKeyLength];
    const uint8_t* keyBytes = nullptr;
    if (!wadCurrentKey(keyStorage, &keyBytes)) {
        std::free(package);
        UPDATER_LOG(kSite, kLogError, "Invalid Encryption-Key");
        return false;
    }
    // The ninth byte stays 0, which ends the tag for the "%s" in the log line below.
    char tag[9] = {};
    std::memcpy(tag, kFirmwareComponents[row].WadderTag, 8);
    uint8_t* component = nullptr;
    size_t componentSize = 0;
    const int r = wadExtractComponent(package, packageSize, &component, &componentSize, tag, true,
                                      WadKey(keyBytes, kWadKeyLength));
    if (r == kWadFound) {
        // The component lies inside the package buffer and cannot be freed by itself, so the
        // caller gets a separate copy.
        auto* copy = static_cast<uint8_t*>(std::malloc(componentSize > 0 ? componentSize : 1));
        if (!copy) {
            std::free(package);
            UPDATER_LOG(kSite, kLogError, "out of memory");
            return false;
        }
        if (componentSize > 0) {
            std::memcpy(copy, component, componentSize);
        }
        std::free(package);
        *data = copy;
        *size = componentSize;
        return true;
    }
    std::free(package);
    if (r == kWadCrcError) {
        UPDATER_LOG(kSite, kLogError, "Error extracting wad archive: CRC-Error");
    } else {
        // A wrong magic ends here too, so a package made with another key is also reported as a
        // missing component.
        UPDATER_LOG(kSite, kLogError,
                    "Error extracting wad archive in getFirmwareComponent - component not found with tag %s", tag);
    }
    return false;
}
