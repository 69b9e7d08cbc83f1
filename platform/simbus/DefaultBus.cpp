/*
 * Holds the one simulated bus of the process and builds it when it is first asked for.
 * SimBus::instance reads the configuration file named by the environment variable ORVANTA_SIMBUS,
 * or falls back to a default bus with two cameras; install and uninstall replace or drop the
 * shared bus. fromConfig works through the text line by line: words splits a line, the first word
 * selects the statement, and parseFault handles the fault rules. Statements take effect in order,
 * so a fault can only name a camera from an earlier line. The first bad line ends the parse with
 * its number and reason.
 */
#include "platform/simbus/Camera1394Front.h"
#include "platform/simbus/CameraUsbFront.h"
#include "platform/simbus/SimBus.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>

namespace simbus {
namespace {

std::mutex gMutex;
std::shared_ptr<SimBus> gBus; // guarded by gMutex

// Further cards without a GUID of their own add their index to this value, so the second card ends
// in 2.
constexpr uint64_t kDefaultHostGuid = 0x0E4B56FFFE000001ull;

// Splits a line into words; "double quoted" words may hold spaces.
std::vector<std::string> words(const std::string& line, bool& bad) {
    // A quote counts only at the start of a word. A path with blanks therefore needs the whole
    // option quoted, as in "scene=my file.png"; scene="my file.png" would split into two words. In
    // the same way '#' starts a comment only where a word would begin, so a name like a#b stays
    // whole.
    bad = false;
    std::vector<std::string> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        if (i >= line.size() || line[i] == '#')
            break;
        std::string w;
        if (line[i] == '"') {
            const size_t e = line.find('"', i + 1);
            // The flag is needed because an empty result alone also means a blank or comment line.
            if (e == std::string::npos) {
                bad = true;
                return {};
            }
            w = line.substr(i + 1, e - i - 1);
            i = e + 1;
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t')
                w += line[i++];
        }
        out.push_back(w);
    }
    return out;
}

bool parseNumber(const std::string& s, uint64_t& v) {
    // strtoull accepts a minus sign and wraps the value round, so "-1" would otherwise become the
    // largest 64-bit number.
    if (s.empty() || s[0] == '-')
        return false;
    char* end = nullptr;
    // strtoull reports overflow only through errno and does not clear it on success, so an old
    // error must be wiped first.
    errno = 0;
    // Base 0 lets the prefix choose the base: 0x10 is 16, 10 is ten, and 010 is octal 8.
    v = std::strtoull(s.c_str(), &end, 0);
    // The end test refuses trailing characters, so "12x" is an error and not 12.
    return errno == 0 && end && *end == 0;
}

// Works like parseNumber but lets negative values through, which fault options such as count=-1
// need.
bool parseSigned(const std::string& s, int64_t& v) {
    if (s.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    v = std::strtoll(s.c_str(), &end, 0);
    return errno == 0 && end && *end == 0;
}

// The fault kinds by their names in Fault.h, in the order of the enumeration.
constexpr const char* kFaultKinds[] = {
    "CommandError",      "CommandWrongEcho",  "CommandWrongId",     "CommandWrongRange",  "CommandDelay",
    "CommandNoAnswer",   "CommandTransportTimeout", "ResponseLength", "FrameSuccess",     "FrameWrongAction",
    "FrameDelay",        "FrameNoAnswer",     "FrameAnswerLength",  "DataReadyCode",      "DataWrongId",
    "DataWrongSet",      "DataReadyLength",   "DataDelay",          "DataNeverReady",     "FrameStatusValue",
    "FrameStatusBefore", "FrameStatusDelay",  "FrameStatusMissing", "FrameStatusLength",  "HeaderWord",
    "FrameBlob",         "IsoDrop",           "IsoDuplicate",       "IsoCorruptHeader",   "IsoStall",
    "FlashWriteError",   "ValidateRefused",   "LoaderTextWithout1394", "FpgaFinishError", "FpgaBadBitstream",
    "PowerLoss",
};
// The index into the array is the enumeration value. This check catches a missing or extra name as
// long as PowerLoss stays the last kind; it cannot notice two names in the wrong order.
static_assert(std::size(kFaultKinds) == size_t(Fault::Kind::PowerLoss) + 1, "a fault kind without a name");

// A kind by its Fault.h name or its log name ("IsoDuplicate" or "iso_duplicate").
bool parseFaultKind(const std::string& s, Fault::Kind& out) {
    for (size_t i = 0; i < std::size(kFaultKinds); ++i) {
        const auto k = Fault::Kind(i);
        if (s == kFaultKinds[i] || s == faultName(k)) {
            out = k;
            return true;
        }
    }
    return false;
}

// `fault camera=N Kind [match=N] [where=N] [value=N] [value2=N] [skip=N] [count=N] [blob=<file>]`; false with
// the reason.
bool parseFault(const std::vector<std::string>& w, const std::vector<Camera1394Front*>& cameras, std::string& why) {
    // The rule is collected here and added to the camera only after every word has passed, so a
    // refused line adds nothing. Options and kind may come in any order.
    Fault f;
    Camera1394Front* cam = nullptr;
    bool haveKind = false;
    for (size_t i = 1; i < w.size(); ++i) {
        const std::string& a = w[i];
        // The split is at the first '=', so a file name in blob= may contain more of them. A word
        // without '=' can only be the fault kind.
        const size_t eq = a.find('=');
        if (eq == std::string::npos) {
            if (haveKind) {
                why = "a second fault kind " + a;
                return false;
            }
            if (!parseFaultKind(a, f.kind)) {
                why = "unknown fault kind " + a;
                return false;
            }
            haveKind = true;
            continue;
        }
        const std::string key = a.substr(0, eq), val = a.substr(eq + 1);
        if (key == "camera") {
            uint64_t n = 0;
            // Cameras count from 1 in the text and from 0 in the vector, so 0 is refused before
            // the subtraction below. With two camera lines above, camera=2 picks cameras[1] and
            // camera=3 fails.
            if (!parseNumber(val, n) || n == 0 || n > cameras.size()) {
                why = "no camera " + val + " above this line (cameras count from 1)";
                return false;
            }
            cam = cameras[size_t(n - 1)];
            continue;
        }
        if (key == "blob") {
            std::ifstream in(val, std::ios::binary);
            if (!in) {
                why = "cannot read the blob " + val;
                return false;
            }
            f.blob.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            continue;
        }
        // Unknown keys are sorted out before the number is parsed, so that a misspelt option is
        // reported as such and not as a bad number.
        if (key != "match" && key != "where" && key != "value" && key != "value2" && key != "skip" && key != "count") {
            why = "unknown fault option " + key;
            return false;
        }
        int64_t v = 0;
        if (!parseSigned(val, v)) {
            why = "bad number in " + a;
            return false;
        }
        // The limits for skip and count are part of their conditions, so a value outside them
        // falls to the last branch. For example skip=-1 ends there as a bad number, while count=-1
        // is accepted.
        if (key == "match")
            f.match = v;
        else if (key == "where")
            f.where = v;
        else if (key == "value")
            f.value = v;
        else if (key == "value2")
            f.value2 = v;
        else if (key == "skip" && v >= 0 && v <= 1000000)
            f.skip = int(v);
        else if (key == "count" && v >= -1 && v <= 1000000)
            f.count = int(v);
        else {
            why = "bad number in " + a;
            return false;
        }
    }
    if (!cam) {
        why = "fault without camera=N";
        return false;
    }
    if (!haveKind) {
        why = "fault without a kind";
        return false;
    }
    cam->addFault(f);
    return true;
}

} // namespace

// The lock is held through the whole construction, so threads that ask at the same time get the
// same bus. A bus set by install is returned as it is, without the log settings below.
std::shared_ptr<SimBus> SimBus::instance() {
    std::lock_guard lock(gMutex);
    if (!gBus) {
        // An unset and an empty variable both lead to the default bus.
        const char* path = std::getenv("ORVANTA_SIMBUS");
        if (path && *path) {
            std::ifstream in(path);
            std::stringstream ss;
            ss << in.rdbuf();
            // This text survives only when the file cannot be opened; otherwise fromConfig
            // overwrites it with the line and the reason.
            std::string error = "cannot read the file";
            if (in)
                gBus = fromConfig(ss.str(), &error);
            if (!gBus) {
                // A rehearsal on cameras other than the ones asked for would mislead: stop here.
                std::fprintf(stderr, "simbus: %s: %s\n", path, error.c_str());
                std::exit(2);
            }
        }
        if (!gBus)
            gBus = makeDefault();
        // A program may stream for hours: keep its log bounded and without per-packet entries.
        gBus->log().setLogIso(false);
        gBus->log().setLimit(100000);
    }
    return gBus;
}

// Later calls of instance return this bus. Whoever already holds a pointer to the previous one
// keeps that bus alive.
void SimBus::install(std::shared_ptr<SimBus> bus) {
    std::lock_guard lock(gMutex);
    gBus = std::move(bus);
}

void SimBus::uninstall() {
    // Declared before the lock on purpose: locals are destroyed in reverse order, so gMutex is
    // released first and a bus that dies here runs its destructor without the lock.
    std::shared_ptr<SimBus> old;
    std::lock_guard lock(gMutex);
    old = std::move(gBus);
}

std::shared_ptr<SimBus> SimBus::makeDefault() {
    auto bus = std::make_shared<SimBus>();
    const int card = bus->addLocalNode(kDefaultHostGuid);
    // Both lookups are dereferenced without a test, so these two names must stay in the camera
    // table exactly as spelt here. The first has a colour mosaic, the second has none.
    const CameraModel* colour = findModel("OrvantaT100");
    const CameraModel* mono = findModel("OrvantaT121");
    bus->addCamera(*colour, colour->guid(1), Personality::Application, card);
    bus->addCamera(*mono, mono->guid(2), Personality::Application, card);
    return bus;
}

// Config text, one statement per line ('#' starts a comment):
//   card [host-guid]                         a host card (the first camera line adds one if none)
//   camera "<model name>" [serial=N] [card=N] [loader] [scene=<png or tiff>] [flash_out=<file>]
//   usb "<model name>" [serial=N]
//   scale <factor>                           the clock scale
//   fault camera=N <Kind> [match=N] [where=N] [value=N] [value2=N] [skip=N] [count=N] [blob=<file>]
//                                            a fault rule (Fault.h) on the N-th camera line above
std::shared_ptr<SimBus> SimBus::fromConfig(const std::string& text, std::string* error) {
    // Everything is added to a fresh bus that is returned only at the end, so a failing line
    // discards the partly built one.
    auto bus = std::make_shared<SimBus>();
    std::istringstream in(text);
    std::string line;
    int lineNo = 0;
    // lineNo is captured by reference, so the message names the line being read at the time of the
    // call. The return type is spelt out because a bare nullptr would not convert to the bus
    // pointer.
    auto fail = [&](const std::string& why) -> std::shared_ptr<SimBus> {
        if (error)
            *error = "line " + std::to_string(lineNo) + ": " + why;
        return nullptr;
    };
    uint16_t nextSerial = 1;
    std::vector<Camera1394Front*> cameras; // by camera line
    while (std::getline(in, line)) {
        ++lineNo;
        // getline leaves the carriage return of files with Windows line ends, and it would stick
        // to the last word.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        bool bad;
        const auto w = words(line, bad);
        if (bad)
            return fail("unterminated quote");
        if (w.empty())
            continue;
        if (w[0] == "card") {
            uint64_t g = kDefaultHostGuid + uint64_t(bus->cardCount());
            if (w.size() > 1 && !parseNumber(w[1], g))
                return fail("bad host GUID");
            bus->addLocalNode(g);
        } else if (w[0] == "scale") {
            // A missing factor counts as 0, and atof also gives 0 for text that is no number, so
            // both fail the range test. That test is written as a negated range so that NaN is
            // refused too.
            const double s = w.size() > 1 ? std::atof(w[1].c_str()) : 0.0;
            // Beyond a million the simulated microseconds outrun 64 bits within days of real time.
            if (!(s > 0 && s <= 1e6))
                return fail("bad scale");
            bus->clock().setScale(s);
        } else if (w[0] == "camera" || w[0] == "usb") {
            if (w.size() < 2)
                return fail("model name missing");
            const CameraModel* m = findModel(w[1]);
            if (!m)
                return fail("unknown model " + w[1]);
            // The serial is a suggestion that serial=N can override; without card=N the camera
            // goes to the first card.
            uint64_t serial = nextSerial, card = 0;
            bool loader = false;
            std::string scene, flashOut;
            for (size_t i = 2; i < w.size(); ++i) {
                const std::string& a = w[i];
                // rfind with position 0 tests only the start of the word, and the number given to
                // substr is the length of the prefix, 7 for "serial=". The two must change
                // together.
                if (a.rfind("serial=", 0) == 0) {
                    if (!parseNumber(a.substr(7), serial) || serial > 0xFFFF)
                        return fail("bad serial");
                } else if (a.rfind("card=", 0) == 0) {
                    if (!parseNumber(a.substr(5), card) || card > 15)
                        return fail("bad card");
                } else if (a == "loader")
                    loader = true;
                else if (a.rfind("scene=", 0) == 0)
                    scene = a.substr(6);
                else if (a.rfind("flash_out=", 0) == 0 && w[0] == "camera" && a.size() > 10)
                    flashOut = a.substr(10);
                else
                    return fail("unknown option " + a);
            }
            // Numbering goes on from the last serial used, for camera and usb lines alike: after
            // serial=7 the next line without one gets 8. After 65535 the cast wraps to 0.
            nextSerial = uint16_t(serial + 1);
            std::shared_ptr<const Scene> sc;
            if (!scene.empty()) {
                std::string err;
                sc = Scene::fromFile(scene, &err);
                if (!sc)
                    return fail(err);
            }
            if (w[0] == "usb") {
                // USB cameras are not entered in the cameras list, so usb lines do not count for
                // camera=N in a fault statement.
                auto& cam = bus->addUsbCamera(*m, m->guid(uint16_t(serial)));
                if (sc)
                    cam.settings().sensor.scene = sc;
                continue;
            }
            // Missing cards are created up to the one asked for: card=2 on an empty bus adds cards
            // 0, 1 and 2. The limit of 15 above keeps this loop short.
            while (bus->cardCount() <= int(card))
                bus->addLocalNode(kDefaultHostGuid + uint64_t(bus->cardCount()));
            auto& cam = bus->addCamera(*m, m->guid(uint16_t(serial)),
                                       loader ? Personality::Bootloader : Personality::Application, int(card));
            cam.withCore([&](CameraCore& c) {
                if (sc)
                    c.settings().sensor.scene = sc;
                c.settings().flashOut = flashOut;
            });
            // The position in this list is the number used by fault lines. The pointers refer to
            // cameras owned by the bus and must stay valid while later lines add more.
            cameras.push_back(&cam);
        } else if (w[0] == "fault") {
            std::string why;
            if (!parseFault(w, cameras, why))
                return fail(why);
        } else {
            return fail("unknown statement " + w[0]);
        }
    }
    // A text with only usb lines, or with no statement at all, still yields a bus with one host
    // card.
    if (bus->cardCount() == 0)
        bus->addLocalNode(kDefaultHostGuid);
    return bus;
}

} // namespace simbus
