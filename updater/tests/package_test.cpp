/*
 * Follows a firmware update from its description to the bytes to be flashed. The description
 * yields a version and a package file name for a camera and component id; the package is then
 * checked against its CRC trailer, if it has one, and searched for the component's tag. Builders
 * make good and damaged input, first in memory for the parser and the extraction, then as files in
 * a temporary folder for the functions that open them by name. Those functions report failure as
 * false or version 0.0, so the tests also read cameraupdater.log to learn which check refused the
 * input. The key setting is an environment variable, shared by the whole process, and the fixture
 * that uses it clears it around each test.
 */
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <thread>

#include "TempFolder.h"
#include "tools/fixtures/PackageBuilder.h"
#include "tools/fixtures/UpdateInfoBuilder.h"
#include "updater/package/Crc32.h"
#include "updater/package/UpdateInfo.h"
#include "updater/package/Wad.h"

namespace {

constexpr const char* kCamera = "Orvanta T209";
constexpr const char* kOther = "Orvanta T410";

// Takes the characters without the terminating zero, and would stop at a zero inside the text.
std::vector<uint8_t> bytesOf(const char* s) { return std::vector<uint8_t>(s, s + std::strlen(s)); }

// Tests that log do it in a folder of their own.
using UpdateDescription = InTempFolder;
using FirmwarePackage = InTempFolder;

// ---------------------------------------------------------------------------------------------- CRC

TEST(PackageCrc, KnownValuesAndZlibAgree) {
    // This CRC starts from 0 and has no final inversion, so it differs from the value zlib gives
    // by default.
    const uint8_t abc[] = {'a', 'b', 'c'};
    EXPECT_EQ(packageCrc32(abc, 3), 0xCA6598D0u);
    EXPECT_EQ(packageCrc32(nullptr, 0), 0u);
    std::mt19937 rng(7);
    for (size_t n : {1u, 3u, 17u, 1021u, 5000u}) {
        std::vector<uint8_t> v(n);
        for (auto& b : v) {
            b = uint8_t(rng());
        }
        const uint32_t ours = packageCrc32(v.data(), v.size());
        // zlib inverts its start value on entry and its result on exit. Passing 0xFFFFFFFF makes
        // its register start at 0, and the last XOR takes the final inversion back.
        EXPECT_EQ(ours, uint32_t(crc32(0xFFFFFFFFul, v.data(), uInt(v.size())) ^ 0xFFFFFFFFul)) << n;
        // Appending the CRC with its low byte first brings the register back to 0. For 0xCA6598D0
        // the bytes would be D0 98 65 CA. Data and stored CRC can therefore be checked in one pass
        // against 0.
        for (int i = 0; i < 4; ++i) {
            v.push_back(uint8_t(ours >> (8 * i)));
        }
        EXPECT_EQ(packageCrc32(v.data(), v.size()), 0u) << n;
    }
}

// ---------------------------------------------------------------------------------------------- description

UpdateInfoUpdate update(const char* camera, const char* version = "1.6", const char* file = "fw.pwad",
                        const char* id = "0") {
    // Builds one update group with a single component. The default id "0" is the one lookup() asks
    // for, so a test has to pass another id to make the component be skipped.
    UpdateInfoUpdate u;
    u.camera = camera;
    UpdateInfoComponent c;
    c.version = version;
    c.file = file;
    c.id = id;
    u.components.push_back(c);
    return u;
}

std::string lookup(const std::string& text, const char* attribute, const char* camera = kCamera) {
    char value[kUpdateValueMax + 1] = "unchanged";
    if (!getComponentFromXmlText(text.data(), text.size(), camera, 0, attribute, value, sizeof value)) {
        return "<none>";
    }
    return value;
}

TEST_F(UpdateDescription, CasesOfTheDescription) {
    // The group gets two components, id 1 with one.pwad and id 0 with zero.pwad. Expecting
    // zero.pwad shows that the id decides, not the position.
    UpdateInfoUpdate idOneThenZero = update(kCamera, "9.9", "one.pwad", "1");
    idOneThenZero.components.push_back(update(kCamera, "3.4", "zero.pwad").components[0]);
    UpdateInfoUpdate noCamera = update(kCamera, "7.7");
    noCamera.withCamera = false;
    UpdateInfoUpdate upperUpdate = update(kCamera);
    upperUpdate.elementName = "Update";
    UpdateInfoUpdate upperComponent = update(kCamera);
    upperComponent.components[0].elementName = "Component";
    UpdateInfoUpdate noFile = update(kCamera);
    noFile.components[0].withFile = false;
    // These two lengths sit on either side of the limit: 99 characters are returned whole, while
    // 100 are refused instead of being cut short.
    const std::string v99(99, 'v');
    const std::string v100(100, 'v');
    // Case matters in some places only: ROOT is accepted as the root and FI finds the attribute
    // file, by prefix and in any case, but Update and Component are not recognised. An update that
    // lacks its camera is passed over, and the search goes on to the next one.
    const struct {
        const char* name;
        std::string text;
        const char* attribute;
        std::string expected;
    } cases[] = {
        {"group picks its update", UpdateInfoBuilder().add(update(kOther, "5.0")).add(update(kCamera, "2.10")).build(),
         "version", "2.10"},
        {"other group only", UpdateInfoBuilder().add(update(kOther, "5.0")).build(), "version", "<none>"},
        {"id 1 skipped", UpdateInfoBuilder().add(idOneThenZero).build(), "file", "zero.pwad"},
        {"bare values", UpdateInfoBuilder().quote(UpdateInfoQuote::Bare).add(update("T209")).build(), "file",
         "<none>"},
        {"single quotes match nothing", UpdateInfoBuilder().quote(UpdateInfoQuote::Single).add(update(kCamera)).build(),
         "file", "<none>"},
        {"text before root ignored", UpdateInfoBuilder().prolog("<<garbage \" ' </x>").add(update(kCamera)).build(),
         "file", "fw.pwad"},
        {"ROOT matches", UpdateInfoBuilder().rootName("ROOT").add(update(kCamera)).build(), "file", "fw.pwad"},
        {"Update does not", UpdateInfoBuilder().add(upperUpdate).build(), "file", "<none>"},
        {"Component does not", UpdateInfoBuilder().add(upperComponent).build(), "file", "<none>"},
        {"missing camera skipped", UpdateInfoBuilder().add(noCamera).add(update(kCamera, "1.2")).build(), "version",
         "1.2"},
        {"missing attribute", UpdateInfoBuilder().add(noFile).build(), "file", "<none>"},
        {"attribute prefix", UpdateInfoBuilder().add(update(kCamera)).build(), "FI", "fw.pwad"},
        {"99 characters", UpdateInfoBuilder().add(update(kCamera, "1.0", v99.c_str())).build(), "file", v99},
        {"100 characters", UpdateInfoBuilder().add(update(kCamera, "1.0", v100.c_str())).build(), "file", "<none>"},
        {"comments between", UpdateInfoBuilder().comment("x").add(update(kCamera)).cdata("<update>").build(), "file",
         "fw.pwad"},
        {"no root", "<update camera=\"Orvanta T209\"><component id=\"0\" file=\"a\"/></update>", "file", "<none>"},
        {"broken xml", "<root><update camera=\"Orvanta T209></root>", "file", "<none>"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lookup(c.text, c.attribute), c.expected) << c.name << "\n" << c.text;
    }
    // Bare values need no quotes to match.
    EXPECT_EQ(lookup(UpdateInfoBuilder().quote(UpdateInfoQuote::Bare).add(update("T209")).build(), "file", "T209"),
              "fw.pwad");
    // A component without an id does not count as id 0. The search passes noid.pwad and takes the
    // next component, which states its id.
    UpdateInfoUpdate noId = update(kCamera, "8.8", "noid.pwad");
    noId.components[0].withId = false;
    noId.components.push_back(update(kCamera, "1.1", "withid.pwad").components[0]);
    EXPECT_EQ(lookup(UpdateInfoBuilder().add(noId).build(), "file"), "withid.pwad");
    // The first root element is the one searched.
    const std::string mixed = "<root></root><ROOT>" + UpdateInfoBuilder().prolog("").add(update(kCamera)).build();
    // The first root is empty and ends the search, although the second one holds a matching
    // update.
    EXPECT_EQ(lookup(mixed, "file"), "<none>");
}

// The dot is what makes a text a version: "12" is refused, while "x.y" passes as 0.0 and "3." as
// 3.0. A number too large for 32 bits is held at INT32_MAX.
TEST_F(UpdateDescription, VersionTexts) {
    const struct {
        const char* text;
        bool ok;
        int32_t major;
        int32_t minor;
    } cases[] = {
        {"2.10", true, 2, 10}, {"1.6", true, 1, 6},     {"x.y", true, 0, 0},
        {"3.", true, 3, 0},    {"12", false, 0, 0},      {"99999999999.1", true, INT32_MAX, 1},
    };
    for (const auto& c : cases) {
        // Starting from -1 shows that the zeros expected for "x.y" were really written. After a
        // refusal the contents are not checked.
        UpdateVersion v{-1, -1};
        EXPECT_EQ(parseUpdateVersion(c.text, &v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v.major, c.major) << c.text;
            EXPECT_EQ(v.minor, c.minor) << c.text;
        }
    }
}

using UpdateFiles = InTempFolder;

TEST_F(UpdateFiles, VersionAndFileFromUpdateinfoXml) {
    // A missing description gives version 0.0, the same answer as the text without a dot further
    // down, so a caller can tell the two apart only by the log.
    EXPECT_EQ(getUpdateVersion(kCamera, 0).major, 0);  // no file yet
    ASSERT_TRUE(UpdateInfoBuilder().add(update(kOther, "5.1")).add(update(kCamera, "2.10")).write("updateinfo.xml"));
    const UpdateVersion v = getUpdateVersion(kCamera, 0);
    EXPECT_EQ(v.major, 2);
    EXPECT_EQ(v.minor, 10);
    char file[kUpdateValueMax + 1];
    ASSERT_TRUE(getComponentFile(kCamera, 0, file, sizeof file));
    EXPECT_STREQ(file, "fw.pwad");
    // The description has only id 0, so asking for id 1 fails although camera and file are there.
    EXPECT_FALSE(getComponentFile(kCamera, 1, file, sizeof file));
    ASSERT_TRUE(UpdateInfoBuilder().add(update(kCamera, "210")).write("updateinfo.xml"));
    EXPECT_EQ(getUpdateVersion(kCamera, 0).major, 0);
    EXPECT_EQ(getUpdateVersion(kCamera, 0).minor, 0);
    // A null attribute name and a null buffer are both turned down by a false return.
    EXPECT_FALSE(getComponentFromXml(kCamera, 0, nullptr, file, sizeof file));
    EXPECT_FALSE(getComponentFromXml(kCamera, 0, "file", nullptr, 0));
    // The log holds the messages of all calls above, so these checks show that each text was
    // written at some point, not which call wrote it.
    const std::string log = readText("cameraupdater.log");
    EXPECT_NE(log.find("Could not open xmlfile updateinfo.xml"), std::string::npos);
    EXPECT_NE(log.find("Attribute file not found in xml"), std::string::npos);
    EXPECT_NE(log.find("Parameter error _pValue:"), std::string::npos);
}

TEST_F(UpdateFiles, DescriptionAbove1MiBIsRefused) {
    std::string big = UpdateInfoBuilder().add(update(kCamera)).build();
    // Spaces after the root element leave the XML valid, so the size alone decides. One byte above
    // the limit is refused; cutting that last space gives exactly the limit, which is accepted.
    big.resize(kUpdateInfoMaxSize + 1, ' ');
    writeText("updateinfo.xml", big);
    char file[kUpdateValueMax + 1];
    EXPECT_FALSE(getComponentFile(kCamera, 0, file, sizeof file));
    big.resize(kUpdateInfoMaxSize);
    writeText("updateinfo.xml", big);
    EXPECT_TRUE(getComponentFile(kCamera, 0, file, sizeof file));
}

// ---------------------------------------------------------------------------------------------- package

const std::vector<uint8_t> kFirmware = bytesOf(":020000040000FA\r\n:00000001FF\r\n");

// Runs the extraction on an exact-size heap copy, so a read outside shows under ASan.
int extract(const std::vector<uint8_t>& stored, std::vector<uint8_t>* component = nullptr) {
    // An empty package still gets one byte of heap, but the call below receives null and size 0
    // for it.
    auto buffer = std::make_unique<uint8_t[]>(stored.size() ? stored.size() : 1);
    if (!stored.empty()) {
        std::memcpy(buffer.get(), stored.data(), stored.size());
    }
    uint8_t* data = nullptr;
    size_t size = 0;
    const int r = wadExtractComponent(stored.empty() ? nullptr : buffer.get(), stored.size(), &data, &size, "C161",
                                      true, WadKey(wadBuiltInKey(), kWadKeyLength));
    // The component is copied while the buffer is still alive, because the buffer goes away on
    // return. The pointer is not freed here, unlike the one fetch() receives. On any other result
    // the caller's vector stays as it was.
    if (r == kWadFound && component) {
        component->assign(data, data + size);
    }
    return r;
}

TEST_F(FirmwarePackage, GoodPackagesGiveTheirComponent) {
    // The tag is searched for through the whole directory, wherever the directory lies in the
    // package. Of two entries with the same tag the first one wins, so the bytes "second" must not
    // come back.
    const struct {
        const char* name;
        PackageBuilder builder;
    } cases[] = {
        {"trailer", PackageBuilder().add("C161", kFirmware)},
        {"no trailer", PackageBuilder().add("C161", kFirmware).trailer(false)},
        {"second entry", PackageBuilder().add("FPGA", bytesOf("bitstream")).add("C161", kFirmware)},
        {"directory first", PackageBuilder().add("X", bytesOf("x")).add("C161", kFirmware).directoryFirst(true)},
        {"first of two C161", PackageBuilder().add("C161", kFirmware).add("C161", bytesOf("second"))},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> got;
        EXPECT_EQ(extract(c.builder.build(), &got), kWadFound) << c.name;
        EXPECT_EQ(got, kFirmware) << c.name;
    }
}

TEST_F(FirmwarePackage, DamagedPackagesAreRefused) {
    // Two entries are used so that the wanted component is not the first, and the faults are
    // applied to copies of this builder.
    const PackageBuilder good = PackageBuilder().add("FPGA", bytesOf("bitstream")).add("C161", kFirmware);
    // The codes tell the kinds of damage apart. A flipped bit is a CRC error even when it is the
    // very first bit, a wrong magic has its own code, and offsets, sizes or counts that leave the
    // package end as not found. A tag has to match in full: neither C16 nor C1610000 passes for
    // C161.
    const struct {
        const char* name;
        std::vector<uint8_t> stored;
        int expected;
    } cases[] = {
        {"empty", {}, kWadNotFound},
        {"11 bytes", std::vector<uint8_t>(11, 0), kWadNotFound},
        {"flipped bit", PackageBuilder(good).fault(PackageFault::FlipBit, 100).build(), kWadCrcError},
        {"flipped first bit", PackageBuilder(good).fault(PackageFault::FlipBit, 0).build(), kWadCrcError},
        {"wrong magic, no trailer", PackageBuilder(good).fault(PackageFault::WrongMagic).trailer(false).build(),
         kWadWrongMagic},
        {"directory past end", PackageBuilder(good).fault(PackageFault::DirectoryPastEnd).build(), kWadNotFound},
        {"entry offset past end", PackageBuilder(good).fault(PackageFault::EntryOffsetPastEnd, 1).build(),
         kWadNotFound},
        {"entry size past end", PackageBuilder(good).fault(PackageFault::EntrySizePastEnd, 1).build(), kWadNotFound},
        {"entry wraps", PackageBuilder(good).fault(PackageFault::EntryWraps, 1).build(), kWadNotFound},
        {"huge count", PackageBuilder(good).fault(PackageFault::HugeCount).build(), kWadNotFound},
        {"no such tag", PackageBuilder().add("C16", kFirmware).add("C1610000", kFirmware).build(), kWadNotFound},
        {"trailer only", PackageBuilder().trailer(true).build(), kWadNotFound},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(extract(c.stored), c.expected) << c.name;
    }
    // A refused trailer check leaves the stored bytes as they were.
    std::vector<uint8_t> flipped = PackageBuilder(good).fault(PackageFault::FlipBit, 100).build();
    // The extraction is called directly here because extract() works on a copy, which would hide a
    // change to the stored bytes.
    const std::vector<uint8_t> before = flipped;
    uint8_t* data = nullptr;
    size_t size = 0;
    EXPECT_EQ(wadExtractComponent(flipped.data(), flipped.size(), &data, &size, "C161", true,
                                  WadKey(wadBuiltInKey(), kWadKeyLength)),
              kWadCrcError);
    EXPECT_EQ(flipped, before);
}

TEST_F(FirmwarePackage, KeyHolderReportsAMissingKey) {
    // The key holder reports its complaints on standard output and not in the log, so both holders
    // are made while the output is captured.
    testing::internal::CaptureStdout();
    // One holder lacks the key and the other has a key of length 0, which gives each of the two
    // messages its own cause.
    WadKey none(nullptr, kWadKeyLength);
    WadKey empty(wadBuiltInKey(), 0);
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_NE(said.find("Invalid Encryption-Key"), std::string::npos);
    EXPECT_NE(said.find("Invalid KeyLength"), std::string::npos);
    // Such a key leaves the bytes as they are: a package made without scrambling is read.
    std::vector<uint8_t> plain = PackageBuilder().add("C161", kFirmware).key({}).build();
    uint8_t* data = nullptr;
    size_t size = 0;
    EXPECT_EQ(wadExtractComponent(plain.data(), plain.size(), &data, &size, "C161", true, none), kWadFound);
    // The component is read while plain is still in scope, and the pointer is not freed.
    EXPECT_EQ(std::vector<uint8_t>(data, data + size), kFirmware);
}

TEST_F(FirmwarePackage, ComponentTable) {
    // Index 0 is the only one of the three that is valid; an index past the end and a negative one
    // both give -1.
    EXPECT_EQ(getWadderTag(0), 0);
    EXPECT_EQ(getWadderTag(1), -1);
    EXPECT_EQ(getWadderTag(-1), -1);
    // The tag is compared as exactly four characters, so the check does not depend on a
    // terminating zero after them.
    EXPECT_EQ(std::string(kFirmwareComponents[0].WadderTag, 4), "C161");
    EXPECT_STREQ(kFirmwareComponents[0].name, "Firmware");
    EXPECT_STREQ(kFirmwareComponents[0].progressLabel, "Downloading firmware");
    EXPECT_EQ(kFirmwareComponents[0].progressLast, 22);
}

// Runs getFirmwareComponent on real files. SetUp writes only the description, which names fw.pwad;
// each test has to write that package itself or leave it out on purpose.
class FirmwareFiles : public InTempFolder {
protected:
    void SetUp() override {
        // The base class must go first, since it changes into the temporary folder where the
        // description is then written.
        InTempFolder::SetUp();
        // A key setting inherited from the environment would replace the built-in key and make the
        // packages unreadable. TearDown clears it again for the tests that follow in the same
        // process.
        unsetenv(kWadKeySetting);
        ASSERT_TRUE(UpdateInfoBuilder().add(update(kCamera, "1.6", "fw.pwad")).write("updateinfo.xml"));
    }
    void TearDown() override {
        unsetenv(kWadKeySetting);
        InTempFolder::TearDown();
    }
    bool fetch(std::vector<uint8_t>* out = nullptr) {
        uint8_t* data = nullptr;
        size_t size = 0;
        // On success the caller owns the block and releases it with std::free, after any copy has
        // been made. On failure there is nothing to release.
        if (!getFirmwareComponent(kCamera, &data, &size, 0)) {
            return false;
        }
        if (out) {
            out->assign(data, data + size);
        }
        std::free(data);
        return true;
    }
    // Looks through the whole log, so a message from an earlier call in the same test also counts.
    bool logged(const std::string& text) { return readText("cameraupdater.log").find(text) != std::string::npos; }
};

TEST_F(FirmwareFiles, AGoodPackageIsRead) {
    ASSERT_TRUE(PackageBuilder().add("FPGA", bytesOf("bits")).add("C161", kFirmware).write("fw.pwad"));
    std::vector<uint8_t> got;
    ASSERT_TRUE(fetch(&got));
    EXPECT_EQ(got, kFirmware);
    EXPECT_TRUE(logged("Update with WadderID 0"));
    // The warning about a missing trailer must stay away here, because this package has one.
    EXPECT_FALSE(logged("no CRC trailer"));
}

TEST_F(FirmwareFiles, OneFlippedBitIsACrcError) {
    ASSERT_TRUE(PackageBuilder().add("C161", kFirmware).fault(PackageFault::FlipBit, 77).write("fw.pwad"));
    EXPECT_FALSE(fetch());
    EXPECT_TRUE(logged("Error extracting wad archive: CRC-Error"));
}

TEST_F(FirmwareFiles, NoTrailerIsAcceptedWithAWarning) {
    ASSERT_TRUE(PackageBuilder().add("C161", kFirmware).trailer(false).write("fw.pwad"));
    EXPECT_TRUE(fetch());
    // The level is part of the line's prefix, so this proves a warning and not an error: the
    // package is still used.
    EXPECT_TRUE(logged("CameraUpdater warning: wadExtractComponent"));
}

TEST_F(FirmwareFiles, NoTrailerAndABadHeaderIsNotFound) {
    ASSERT_TRUE(PackageBuilder().add("C161", kFirmware).trailer(false).fault(PackageFault::WrongMagic).write("fw.pwad"));
    EXPECT_FALSE(fetch());
    // At this level a wrong magic is logged as a component that was not found, although
    // wadExtractComponent has a separate code for it.
    EXPECT_TRUE(logged("Error extracting wad archive in getFirmwareComponent - component not found with tag C161"));
}

TEST_F(FirmwareFiles, MissingPackageAndMissingDescription) {
    // The description from SetUp is present and only the package is missing. Once the description
    // is removed, the call fails a step earlier, before it has a file name to open.
    EXPECT_FALSE(fetch());
    EXPECT_TRUE(logged("couldn't open file fw.pwad"));
    EXPECT_TRUE(logged("Error opening file in getFirmwareComponent."));
    std::remove("updateinfo.xml");
    EXPECT_FALSE(fetch());
    EXPECT_TRUE(logged("Error fetching filename from file."));
}

TEST_F(FirmwareFiles, PackagesAbove64MiBAreRefused) {
    FILE* f = std::fopen("fw.pwad", "wb");
    ASSERT_NE(f, nullptr);
    // One byte above the limit is enough to be refused.
    ASSERT_EQ(ftruncate(fileno(f), off_t(kWadMaxPackageSize) + 1), 0);  // sparse: costs no disk
    std::fclose(f);
    EXPECT_FALSE(fetch());
    EXPECT_TRUE(logged("is larger than"));
}

TEST_F(FirmwareFiles, TheKeySettingReplacesTheBuiltInKey) {
    // The bytes are i * 7 + 3 cut to 8 bits: byte 36 is 255 and byte 37 is 262 - 256 = 6.
    std::vector<uint8_t> key(kWadKeyLength);
    for (size_t i = 0; i < key.size(); ++i) {
        key[i] = uint8_t(i * 7 + 3);
    }
    writeText("other.key", std::string(key.begin(), key.end()));
    ASSERT_TRUE(PackageBuilder().add("C161", kFirmware).key(key).write("fw.pwad"));
    EXPECT_FALSE(fetch());  // the built-in key does not read it
    // The setting takes effect on the next fetch in the same process, with the package unchanged.
    setenv(kWadKeySetting, "other.key", 1);
    std::vector<uint8_t> got;
    ASSERT_TRUE(fetch(&got));
    EXPECT_EQ(got, kFirmware);
    // One byte short of the 1021 the key needs. The package needs other.key anyway, so the false
    // result proves little by itself, and the log lines below show that the key file was the
    // reason.
    writeText("short.key", std::string(1020, 'k'));
    setenv(kWadKeySetting, "short.key", 1);
    EXPECT_FALSE(fetch());
    setenv(kWadKeySetting, "missing.key", 1);
    EXPECT_FALSE(fetch());
    EXPECT_TRUE(logged("is not 1021 bytes long"));
    EXPECT_TRUE(logged("Could not open the package key file missing.key"));
}

// ---------------------------------------------------------------------------------------------- files

// Runs `read` while the test keeps opening the FIFO's writing end: a reader that waits for a writer is let go
// (and reads an empty file), so the test never hangs; the result tells whether the FIFO was refused as such.
template <class F> bool withFifoLetGo(const char* path, F read) {
    // The flag is set by this thread and read by the writer thread, so it has to be atomic.
    std::atomic<bool> done{false};
    std::thread writer([&] {
        while (!done.load()) {
            // With O_NONBLOCK this open fails at once while nobody reads the FIFO. When a reader
            // is waiting it succeeds and releases it, and the close that follows gives that reader
            // an end of file.
            const int fd = ::open(path, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                ::close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    const bool r = read();
    // The flag must be set before the join, or the writer would loop on and the join would not
    // return.
    done.store(true);
    writer.join();
    return r;
}

struct RegularFiles : InTempFolder {
    bool loggedLine(const std::string& part) { return readText("cameraupdater.log").find(part) != std::string::npos; }
};

TEST_F(RegularFiles, OnlyARegularFileIsReadAsAPackage) {
    ASSERT_EQ(::mkfifo("fw.pwad", 0600), 0);
    uint8_t* data = nullptr;
    size_t size = 0;
    // A reader that was let go and found an empty file might also return false, so the log line
    // checked next is what proves the refusal.
    EXPECT_FALSE(withFifoLetGo("fw.pwad", [&] { return getBinaryDataFromFile("fw.pwad", &data, &size); }));
    EXPECT_TRUE(loggedLine("file fw.pwad is not a regular file"));
    ASSERT_EQ(::mkdir("folder.pwad", 0700), 0);
    EXPECT_FALSE(getBinaryDataFromFile("folder.pwad", &data, &size));
    EXPECT_TRUE(loggedLine("file folder.pwad is not a regular file"));
    // A device that supplies zeros without end has no size to check against, so it must be turned
    // down by its type.
    EXPECT_FALSE(getBinaryDataFromFile("/dev/zero", &data, &size));
    EXPECT_TRUE(loggedLine("file /dev/zero is not a regular file"));
    // None of the three refusals set the pointer, so there is nothing to free.
    EXPECT_EQ(data, nullptr);
}

TEST_F(RegularFiles, AFifoDescriptionIsRefusedAtOnce) {
    ASSERT_EQ(::mkfifo(kUpdateInfoFileName, 0600), 0);
    char value[kUpdateValueMax + 1];
    // The description is held to the same rule as the package: its type is checked, and the log
    // line below names that as the reason.
    EXPECT_FALSE(withFifoLetGo(kUpdateInfoFileName,
                               [&] { return getComponentFromXml(kCamera, 0, "version", value, sizeof value); }));
    EXPECT_TRUE(loggedLine("xmlfile updateinfo.xml is not a regular file"));
}

}  // namespace
