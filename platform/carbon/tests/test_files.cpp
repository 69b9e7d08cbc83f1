/*
 * Runs the Carbon file calls against a real file system: refs, names, forks, Finder info, dates,
 * iteration, aliases and standard folders. The Files fixture gives each of its tests a temporary
 * folder, a ref to it and a baseline of live objects. A test makes items through the fixture's
 * helpers or plain POSIX calls, works on them through an FSRef, and checks the outcome through the
 * API, on disk, or both. TearDown compares the counts with the baseline, so a fork, CF object or
 * handle left over fails the test that left it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

#include "platform/carbon/Files.h"
#include "platform/carbon/MacMemory.h"
#include "platform/carbon/UTCUtils.h"

namespace {

// The first character goes into the top byte, so "ttxt" becomes 0x74747874. The array size of 5
// counts the closing NUL, so a literal of another length doesn't compile. The step through uint8_t
// stops a character above 0x7F from being sign-extended over the bytes before it.
constexpr OSType fourCC(const char (&s)[5]) {
    return (OSType(uint8_t(s[0])) << 24) | (OSType(uint8_t(s[1])) << 16) | (OSType(uint8_t(s[2])) << 8) |
           OSType(uint8_t(s[3]));
}

// Widens byte by byte and decodes no UTF-8, so it is right for ASCII names only.
std::u16string u16(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

// A file that can't be opened reads as an empty string, just like an empty file.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The stream is a temporary that dies with the statement, so the bytes are flushed and the file
// closed before the next call looks at it. Existing content is replaced.
void writeAll(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// The set includes "." and "..", which readdir returns as well, so expected sets must name them. A
// folder that can't be opened gives an empty set.
std::set<std::string> listing(const std::string& dir) {
    std::set<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            names.insert(e->d_name);
        closedir(d);
    }
    return names;
}

class Files : public ::testing::Test {
protected:
    void SetUp() override {
        // Taken before the test makes anything. TearDown compares with these and not with 0, since
        // objects from elsewhere in the process may still be alive.
        cfBefore_ = CFStandInLiveObjectCount();
        handlesBefore_ = CarbonStandInLiveHandleCount();
        std::string tmpl = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/carbonXXXXXX";
        // mkdtemp writes the chosen name over the six X in tmpl, so root_ can be set only
        // afterwards.
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        root_ = tmpl;
        ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(root_.c_str()), &rootRef_, nullptr), noErr);
        char real[4096];
        // The temporary folder may be reached through a symbolic link. Tests compare pathOf
        // results with root_ as text, so root_ has to be the resolved path.
        ASSERT_NE(realpath(root_.c_str(), real), nullptr);
        root_ = real;
    }
    void TearDown() override {
        // The FinderInfo tests may have switched this off. The setting outlives the fixture, so it
        // is put back for the next test.
        CarbonStandInUseExtendedAttributes(true);
        EXPECT_EQ(CarbonStandInOpenForkCount(), 0);
        EXPECT_EQ(CFStandInLiveObjectCount(), cfBefore_);
        EXPECT_EQ(CarbonStandInLiveHandleCount(), handlesBefore_);
        // With an error_code a failed cleanup is ignored instead of throwing out of TearDown.
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }

    // Makes an empty file. The name goes over as a count of UTF-16 units, not as a terminated
    // string, and out may be null when the status alone matters.
    OSErr createFile(const FSRef& parent, const std::string& name, FSRef* out) {
        const std::u16string n = u16(name);
        return FSCreateFileUnicode(&parent, n.size(), reinterpret_cast<const UniChar*>(n.data()), kFSCatInfoNone,
                                   nullptr, out, nullptr);
    }
    OSErr createFolder(const FSRef& parent, const std::string& name, FSRef* out) {
        const std::u16string n = u16(name);
        return FSCreateDirectoryUnicode(&parent, n.size(), reinterpret_cast<const UniChar*>(n.data()),
                                        kFSCatInfoNone, nullptr, out, nullptr, nullptr);
    }
    OSErr rename(const FSRef& ref, const std::string& name) {
        const std::u16string n = u16(name);
        return FSRenameUnicode(&ref, n.size(), reinterpret_cast<const UniChar*>(n.data()), kTextEncodingUnknown,
                               nullptr);
    }
    // A failure becomes "?", which matches no expected path, so the comparison fails and shows it.
    static std::string pathOf(const FSRef& ref) {
        UInt8 buf[4096];
        return FSRefMakePath(&ref, buf, sizeof buf) == noErr ? reinterpret_cast<char*>(buf) : std::string("?");
    }

    std::string root_;
    FSRef rootRef_{};
    long cfBefore_ = 0;
    long handlesBefore_ = 0;
};

TEST_F(Files, ACopiedRefFollowsRenamesOfTheItemAndItsFolder) {
    FSRef folder, file;
    ASSERT_EQ(createFolder(rootRef_, "shots", &folder), noErr);
    ASSERT_EQ(createFile(folder, "a.tif", &file), noErr);
    // These copies are const, so no later call can update them. They can give the right path after
    // the renames only if a ref identifies the item and does not just store its path.
    const FSRef fileCopy = file;
    const FSRef folderCopy = folder;

    ASSERT_EQ(rename(folder, "gallery"), noErr);
    EXPECT_EQ(pathOf(fileCopy), root_ + "/gallery/a.tif");
    ASSERT_EQ(rename(file, "b.tif"), noErr);
    EXPECT_EQ(pathOf(fileCopy), root_ + "/gallery/b.tif");
    EXPECT_EQ(pathOf(folderCopy), root_ + "/gallery");

    // One item, one identity: a fresh ref of the renamed path compares equal to the old copy.
    FSRef again;
    const std::string p = root_ + "/gallery/b.tif";
    ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(p.c_str()), &again, nullptr), noErr);
    EXPECT_EQ(FSCompareFSRefs(&again, &fileCopy), noErr);
    EXPECT_EQ(FSCompareFSRefs(&again, &folderCopy), errFSRefsDifferent);

    HFSUniStr255 name;
    FSCatalogInfo info{};
    FSRef parent;
    FSSpec spec;
    ASSERT_EQ(FSGetCatalogInfo(&fileCopy, kFSCatInfoNodeFlags | kFSCatInfoDataSizes, &info, &name, &spec, &parent),
              noErr);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(name.unicode), name.length), u"b.tif");
    EXPECT_EQ(info.nodeFlags & kFSNodeIsDirectoryMask, 0);
    EXPECT_EQ(FSCompareFSRefs(&parent, &folderCopy), noErr);
    // The spec was filled from the copied ref, and the way back from spec to ref must end at the
    // same item.
    FSRef fromSpec;
    ASSERT_EQ(FSpMakeFSRef(&spec, &fromSpec), noErr);
    EXPECT_EQ(FSCompareFSRefs(&fromSpec, &fileCopy), noErr);

    // Renaming onto an existing name replaces nothing.
    FSRef other;
    ASSERT_EQ(createFile(folder, "c.tif", &other), noErr);
    EXPECT_EQ(rename(other, "b.tif"), dupFNErr);
    EXPECT_EQ(createFile(folder, "b.tif", nullptr), dupFNErr);
    EXPECT_EQ(listing(root_ + "/gallery"), (std::set<std::string>{".", "..", "b.tif", "c.tif"}));

    // Deleting: a folder with items stays; the ref of a deleted item answers missing.
    EXPECT_EQ(FSDeleteObject(&folder), fBsyErr);
    ASSERT_EQ(FSDeleteObject(&other), noErr);
    ASSERT_EQ(FSDeleteObject(&fileCopy), noErr);
    // The file was deleted through fileCopy, and the ref it was copied from must go missing too.
    // Here name is just a 16-byte scratch buffer.
    EXPECT_EQ(FSRefMakePath(&file, reinterpret_cast<UInt8*>(&name), 16), fnfErr);
    // Both files are gone by now, so the folder that was busy above can be deleted.
    ASSERT_EQ(FSDeleteObject(&folder), noErr);
    EXPECT_EQ(listing(root_), (std::set<std::string>{".", ".."}));
}

TEST_F(Files, AnItemReplacedBehindTheStandInIsMissing) {
    FSRef file;
    ASSERT_EQ(createFile(rootRef_, "x", &file), noErr);
    // Moved aside by another program, and a new file put in its place.
    ASSERT_EQ(::rename((root_ + "/x").c_str(), (root_ + "/y").c_str()), 0);
    writeAll(root_ + "/x", "new");
    // The file has already been replaced, yet the answer is paramErr: the null result pointer is
    // refused before the item's absence is reported.
    EXPECT_EQ(FSOpenFork(&file, 0, nullptr, fsRdPerm, nullptr), paramErr);
    FSIORefNum ref = 0;
    // The path exists again but leads to a different file, and the old ref must not open that one.
    EXPECT_EQ(FSOpenFork(&file, 0, nullptr, fsRdPerm, &ref), fnfErr);
}

// The label becomes part of the test's name, where GoogleTest accepts only letters, digits and
// underscores.
struct BadName {
    const char* label;
    std::u16string name;
};

class FileNames : public Files, public ::testing::WithParamInterface<BadName> {};

TEST_P(FileNames, AreRefusedForCreateAndRenameAndNothingChanges) {
    // Names are tried in a folder inside the test's own, so "beside the folder" is the test's too.
    const std::string folder = root_ + "/inner";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    FSRef folderRef;
    ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(folder.c_str()), &folderRef, nullptr), noErr);
    FSRef keep;
    ASSERT_EQ(createFile(folderRef, "keep", &keep), noErr);
    // Taken once keep exists, so a later difference can come only from the refused calls. The
    // outer listing catches a name like "../out", which would land beside the folder.
    const std::set<std::string> before = listing(folder), beside = listing(root_);
    const std::u16string& n = GetParam().name;
    const auto* units = reinterpret_cast<const UniChar*>(n.data());
    FSRef out;
    EXPECT_EQ(FSCreateFileUnicode(&folderRef, n.size(), units, kFSCatInfoNone, nullptr, &out, nullptr), bdNamErr);
    EXPECT_EQ(FSCreateDirectoryUnicode(&folderRef, n.size(), units, kFSCatInfoNone, nullptr, &out, nullptr, nullptr),
              bdNamErr);
    EXPECT_EQ(FSRenameUnicode(&keep, n.size(), units, kTextEncodingUnknown, nullptr), bdNamErr);
    EXPECT_EQ(FSMakeFSRefUnicode(&folderRef, n.size(), units, kTextEncodingUnknown, &out), bdNamErr);
    EXPECT_EQ(listing(folder), before);
    EXPECT_EQ(listing(root_), beside); // nothing made beside the folder
    EXPECT_EQ(pathOf(keep), folder + "/keep");
}

// Nul is given its length of 3, because a plain literal would end at the embedded zero and turn
// into the valid name "a". The lone surrogate 0xD800 has no partner, so it has no valid UTF-8
// form.
INSTANTIATE_TEST_SUITE_P(
    SinglePathComponents, FileNames,
    ::testing::Values(BadName{"Slash", u"a/b"}, BadName{"DotDot", u".."}, BadName{"Dot", u"."},
                      BadName{"Empty", u""}, BadName{"Nul", std::u16string(u"a\0b", 3)},
                      BadName{"LeadingSlash", u"/etc"}, BadName{"UpAndOut", u"../out"},
                      BadName{"LoneSurrogate", std::u16string(1, char16_t(0xD800))}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(Files, ForksWriteKeepsLaterBytesAndReadsStopAtTheEnd) {
    FSRef file;
    ASSERT_EQ(createFile(rootRef_, "log.txt", &file), noErr);
    FSIORefNum fork = 0;
    ByteCount n = 0;
    ASSERT_EQ(FSOpenFork(&file, 0, nullptr, fsWrPerm, &fork), noErr);
    ASSERT_EQ(FSWriteFork(fork, fsFromStart, 0, 11, "hello world", &n), noErr);
    EXPECT_EQ(n, 11u);
    char buf[32];
    // Access is checked in both directions with different errors: reading a write-only fork gives
    // afpAccessDenied, and writing a read-only one, further down, gives wrPermErr.
    EXPECT_EQ(FSReadFork(fork, fsFromStart, 0, 4, buf, &n), afpAccessDenied);
    ASSERT_EQ(FSCloseFork(fork), noErr);
    EXPECT_EQ(FSCloseFork(fork), rfNumErr);

    // Opening for writing doesn't truncate, and the mark starts at 0. "HE" replaces the first two
    // bytes, then "!" goes in at the end, so 11 bytes become 12.
    ASSERT_EQ(FSOpenFork(&file, 0, nullptr, fsWrPerm, &fork), noErr);
    ASSERT_EQ(FSWriteFork(fork, fsAtMark, 0, 2, "HE", &n), noErr);
    ASSERT_EQ(FSSetForkPosition(fork, fsFromLEOF, 0), noErr);
    ASSERT_EQ(FSWriteFork(fork, fsAtMark, 0, 1, "!", &n), noErr);
    // The two bad positions are told apart: before the start gives posErr, one byte past the end
    // gives eofErr.
    EXPECT_EQ(FSSetForkPosition(fork, fsFromStart, -1), posErr);
    EXPECT_EQ(FSSetForkPosition(fork, fsFromLEOF, 1), eofErr);
    ASSERT_EQ(FSCloseFork(fork), noErr);
    EXPECT_EQ(readAll(root_ + "/log.txt"), "HEllo world!");

    ASSERT_EQ(FSOpenFork(&file, 0, nullptr, fsRdPerm, &fork), noErr);
    EXPECT_EQ(FSWriteFork(fork, fsAtMark, 0, 1, "x", &n), wrPermErr);
    // Asks for 32 bytes from offset 6 of 12. The 6 that exist are delivered together with eofErr,
    // so a caller has to look at n even when the status is an error. The mark is left at 12.
    EXPECT_EQ(FSReadFork(fork, fsFromStart, 6, sizeof buf, buf, &n), eofErr);
    EXPECT_EQ(std::string(buf, n), "world!");
    SInt64 pos = 0, size = 0;
    EXPECT_EQ(FSGetForkPosition(fork, &pos), noErr);
    EXPECT_EQ(pos, 12);
    EXPECT_EQ(FSGetForkSize(fork, &size), noErr);
    EXPECT_EQ(size, 12);
    ASSERT_EQ(FSCloseFork(fork), noErr);

    HFSUniStr255 forkName;
    ASSERT_EQ(FSGetDataForkName(&forkName), noErr);
    // Opening by the data fork's name reaches the same bytes as the zero-length name used above.
    // Setting the size to 5 then cuts "HEllo world!" to "HEllo".
    EXPECT_EQ(FSOpenFork(&file, forkName.length, forkName.unicode, fsRdWrPerm, &fork), noErr);
    EXPECT_EQ(FSSetForkSize(fork, fsFromStart, 5), noErr);
    EXPECT_EQ(FSCloseFork(fork), noErr);
    EXPECT_EQ(readAll(root_ + "/log.txt"), "HEllo");
    EXPECT_EQ(FSOpenFork(&rootRef_, 0, nullptr, fsRdPerm, &fork), notAFileErr);
}

// The parameter picks where Finder info is kept: true for extended attributes, false for memory.
// What is read back through the API must be the same either way.
class FinderInfo : public Files, public ::testing::WithParamInterface<bool> {};

TEST_P(FinderInfo, TypeAndCreatorRoundTrip) {
    CarbonStandInUseExtendedAttributes(GetParam());
    FSCatalogInfo info{};
    auto* fi = reinterpret_cast<FileInfo*>(info.finderInfo);
    fi->fileType = fourCC("ttxt");
    fi->fileCreator = fourCC("ZQAM");
    FSRef file;
    const std::u16string n = u"prefs.plist";
    ASSERT_EQ(FSCreateFileUnicode(&rootRef_, n.size(), reinterpret_cast<const UniChar*>(n.data()),
                                  kFSCatInfoFinderInfo, &info, &file, nullptr),
              noErr);
    FSCatalogInfo back{};
    ASSERT_EQ(FSGetCatalogInfo(&file, kFSCatInfoFinderInfo, &back, nullptr, nullptr, nullptr), noErr);
    // Points into back, so the second read into back also changes what is seen through got.
    auto* got = reinterpret_cast<const FileInfo*>(back.finderInfo);
    EXPECT_EQ(got->fileType, fourCC("ttxt"));
    EXPECT_EQ(got->fileCreator, fourCC("ZQAM"));

    fi->fileType = fourCC("pref");
    ASSERT_EQ(FSSetCatalogInfo(&file, kFSCatInfoFinderInfo, &info), noErr);
    ASSERT_EQ(FSGetCatalogInfo(&file, kFSCatInfoFinderInfo, &back, nullptr, nullptr, nullptr), noErr);
    EXPECT_EQ(got->fileType, fourCC("pref"));
    EXPECT_EQ(got->fileCreator, fourCC("ZQAM"));

    char attr[24];
    const ssize_t stored = getxattr((root_ + "/prefs.plist").c_str(), "user.orvanta.finderinfo", attr, sizeof attr);
    // With attributes switched on, a result of 0 or less is let through, since the file system may
    // not support them. Where bytes were stored, they must hold the changed type followed by the
    // creator.
    if (!GetParam()) {
        EXPECT_LT(stored, 0);  // kept in memory only
    } else if (stored > 0) {
        EXPECT_EQ(std::memcmp(attr, "prefZQAM", 8), 0);  // type and creator big-endian
    }

    // The content date is read back as it was set (seconds since 1904).
    FSCatalogInfo dated{};
    dated.contentModDate.lowSeconds = 3786912000u;  // 2024-01-01 00:00:00 UTC
    ASSERT_EQ(FSSetCatalogInfo(&file, kFSCatInfoContentMod, &dated), noErr);
    ASSERT_EQ(FSGetCatalogInfo(&file, kFSCatInfoContentMod, &back, nullptr, nullptr, nullptr), noErr);
    const UInt32 low = back.contentModDate.lowSeconds;  // packed field: read by value
    const UInt16 high = back.contentModDate.highSeconds;
    EXPECT_EQ(low, 3786912000u);
    EXPECT_EQ(high, 0);
    struct stat st{};
    ASSERT_EQ(stat((root_ + "/prefs.plist").c_str(), &st), 0);
    // 3786912000 less the 2082844800 seconds from 1904 to 1970 is 1704067200, so the date has
    // reached the file itself.
    EXPECT_EQ(st.st_mtime, 1704067200);
}

INSTANTIATE_TEST_SUITE_P(Storage, FinderInfo, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "ExtendedAttribute" : "InMemory"; });

// Joins the two parts into seconds since 1904: high 1 with low 0 gives 4294967296. The fraction is
// dropped, so a test that cares about it must compare it separately.
uint64_t secondsOf(const UTCDateTime& d) {
    const UInt16 high = d.highSeconds; // packed fields: read by value
    const UInt32 low = d.lowSeconds;
    return (uint64_t(high) << 32) | low;
}

TEST_P(FinderInfo, ACreationDateSetIsKeptBesideTypeAndCreator) {
    CarbonStandInUseExtendedAttributes(GetParam());
    FSRef file;
    ASSERT_EQ(createFile(rootRef_, "shot.tif", &file), noErr);
    const std::string path = root_ + "/shot.tif";
    // Unset: the birth time where the file system keeps one, else the content modification time.
    struct timespec times[2] = {{0, UTIME_OMIT}, {946684800, 0}}; // mtime 2000-01-01
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    ASSERT_EQ(chmod(path.c_str(), 0600), 0); // moves the change time, which is no creation date
    struct statx sx{};
    ASSERT_EQ(statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME, &sx), 0);
    // stx_mask tells whether a birth time was really returned; if not, the modification time set
    // above is expected. Both count from 1970, so 2082844800 is added to count from 1904.
    const uint64_t expected =
        uint64_t((sx.stx_mask & STATX_BTIME) ? int64_t(sx.stx_btime.tv_sec) : int64_t(946684800)) + 2082844800u;
    FSCatalogInfo back{};
    ASSERT_EQ(FSGetCatalogInfo(&file, kFSCatInfoCreateDate, &back, nullptr, nullptr, nullptr), noErr);
    EXPECT_EQ(secondsOf(back.createDate), expected);

    FSCatalogInfo info{};
    auto* fi = reinterpret_cast<FileInfo*>(info.finderInfo);
    fi->fileType = fourCC("TIFF");
    fi->fileCreator = fourCC("ZQAM");
    info.createDate = UTCDateTime{0, 3786912000u, 0x8000}; // 2024-01-01 and a half second
    ASSERT_EQ(FSSetCatalogInfo(&file, kFSCatInfoFinderInfo | kFSCatInfoCreateDate, &info), noErr);
    // Type and creator written again later leave the date; the date written again leaves them.
    fi->fileType = fourCC("PNGf");
    ASSERT_EQ(FSSetCatalogInfo(&file, kFSCatInfoFinderInfo, &info), noErr);
    info.createDate = UTCDateTime{0, 3786912001u, 0};
    // Its finderInfo is all zeros. The mask names the creation date alone, so those zeros must not
    // wipe the stored type and creator.
    FSCatalogInfo dateOnly{};
    dateOnly.createDate = info.createDate;
    ASSERT_EQ(FSSetCatalogInfo(&file, kFSCatInfoCreateDate, &dateOnly), noErr);
    ASSERT_EQ(FSGetCatalogInfo(&file, kFSCatInfoCreateDate | kFSCatInfoFinderInfo, &back, nullptr, nullptr, nullptr),
              noErr);
    // The result combines the writes: the date from the last one, the type PNGf from the one
    // before, and the creator that both Finder info writes carried.
    EXPECT_EQ(secondsOf(back.createDate), 3786912001u);
    const auto* got = reinterpret_cast<const FileInfo*>(back.finderInfo);
    EXPECT_EQ(got->fileType, fourCC("PNGf"));
    EXPECT_EQ(got->fileCreator, fourCC("ZQAM"));
}

TEST_F(Files, ALeadingDotOrTheFinderFlagMakesAnItemInvisible) {
    FSRef hidden, plain, flagged;
    ASSERT_EQ(createFile(rootRef_, ".hidden", &hidden), noErr);
    ASSERT_EQ(createFile(rootRef_, "plain", &plain), noErr);
    ASSERT_EQ(createFile(rootRef_, "flagged", &flagged), noErr);
    FSCatalogInfo info{};
    reinterpret_cast<FileInfo*>(info.finderInfo)->finderFlags = kIsInvisible;
    ASSERT_EQ(FSSetCatalogInfo(&flagged, kFSCatInfoFinderInfo, &info), noErr);
    // Nobody set a flag on hidden, so its leading dot alone must produce one. For flagged the bit
    // has to survive the round trip.
    for (auto [ref, invisible] : {std::pair{&hidden, true}, {&plain, false}, {&flagged, true}}) {
        FSCatalogInfo back{};
        ASSERT_EQ(FSGetCatalogInfo(ref, kFSCatInfoFinderInfo, &back, nullptr, nullptr, nullptr), noErr);
        const UInt16 flags = reinterpret_cast<const FileInfo*>(back.finderInfo)->finderFlags;
        EXPECT_EQ((flags & kIsInvisible) != 0, invisible) << pathOf(*ref);
    }
}

TEST_F(Files, AFolderIsIteratedInBatchesInNameOrder) {
    FSRef folder, item;
    ASSERT_EQ(createFolder(rootRef_, "many", &folder), noErr);
    std::vector<std::string> names;
    // Created from f249 down to f000, so an iterator that returned creation order would fail. With
    // sub, which sorts after the f names, there are 251 items.
    for (int i = 0; i < 250; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "f%03d", 249 - i);
        names.push_back(name);
        ASSERT_EQ(createFile(folder, name, &item), noErr);
    }
    ASSERT_EQ(createFolder(folder, "sub", &item), noErr);
    names.push_back("sub");
    std::sort(names.begin(), names.end());
    // Empties the counts recorded so far, so the take further down sees just the three batches of
    // this test.
    CarbonStandInTakeBulkCounts(nullptr, 0);
    FSIterator it = nullptr;
    EXPECT_EQ(FSOpenIterator(&folder, kFSIterateSubtree, &it), errFSBadIteratorFlags);
    ASSERT_EQ(FSOpenIterator(&folder, kFSIterateFlat, &it), noErr);
    std::vector<std::string> seen;
    std::vector<ItemCount> counts;
    OSErr e = noErr;
    // The last batch brings items and the end status together: 251 items arrive as 113, 113 and
    // 25, the last with errFSNoMoreItems. So a batch is handled before its status is tested;
    // stopping first would lose 25 items.
    while (e == noErr) {
        FSCatalogInfo infos[113];
        FSRef refs[113];
        HFSUniStr255 got[113];
        ItemCount n = 0;
        e = FSGetCatalogInfoBulk(it, 113, &n, nullptr, kFSCatInfoNodeFlags, infos, refs, nullptr, got);
        counts.push_back(n);
        for (ItemCount i = 0; i < n; ++i) {
            seen.emplace_back(got[i].unicode, got[i].unicode + got[i].length);
            EXPECT_EQ((infos[i].nodeFlags & kFSNodeIsDirectoryMask) != 0, seen.back() == "sub");
            EXPECT_EQ(pathOf(refs[i]), root_ + "/many/" + seen.back());
        }
    }
    EXPECT_EQ(e, errFSNoMoreItems);
    EXPECT_EQ(counts, (std::vector<ItemCount>{113, 113, 25}));
    EXPECT_EQ(seen, names);
    ItemCount recorded[4] = {};
    EXPECT_EQ(CarbonStandInTakeBulkCounts(recorded, 4), 3);
    EXPECT_EQ(recorded[2], 25u);
    // Starts at 7 to prove that a call past the end writes 0 and doesn't leave the old count.
    ItemCount n = 7;
    EXPECT_EQ(FSGetCatalogInfoBulk(it, 113, &n, nullptr, 0, nullptr, nullptr, nullptr, nullptr), errFSNoMoreItems);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(FSCloseIterator(it), noErr);
    FSRef file;
    ASSERT_EQ(createFile(rootRef_, "plain", &file), noErr);
    // The variable still holds the closed iterator, so the null checked next must have been
    // written by the failed open.
    EXPECT_EQ(FSOpenIterator(&file, kFSIterateFlat, &it), errFSNotAFolder);
    EXPECT_EQ(it, nullptr);
}

TEST(UTCDates, ConvertToAndFromAbsoluteTime) {
    // Absolute time counts from 2001, which is 3061152000 seconds after 1904. So 3786912000
    // becomes 725760000, and a fraction of 0x8000 out of 0x10000 adds 0.5. The last row needs
    // highSeconds, as its count no longer fits in 32 bits.
    struct Case {
        UTCDateTime utc;
        CFAbsoluteTime absolute;
    } cases[] = {{{0, 3061152000u, 0}, 0.0},            // 2001-01-01
                 {{0, 0, 0}, -3061152000.0},            // 1904-01-01
                 {{0, 3786912000u, 0x8000}, 725760000.5}, // 2024-01-01 and a half
                 {{1, 0, 0}, 4294967296.0 - 3061152000.0}};
    for (const Case& c : cases) {
        CFAbsoluteTime t = 1;
        ASSERT_EQ(UCConvertUTCDateTimeToCFAbsoluteTime(&c.utc, &t), noErr);
        // Exact comparison works because whole and half seconds of this size have exact double
        // values.
        EXPECT_EQ(t, c.absolute);
        UTCDateTime back{9, 9, 9};
        ASSERT_EQ(UCConvertCFAbsoluteTimeToUTCDateTime(c.absolute, &back), noErr);
        EXPECT_EQ(secondsOf(back), secondsOf(c.utc));
        EXPECT_EQ(UInt16(back.fraction), UInt16(c.utc.fraction));
    }
    UTCDateTime out{};
    // One second before 1904 would be a negative count, which the unsigned fields can't hold.
    EXPECT_EQ(UCConvertCFAbsoluteTimeToUTCDateTime(-3061152001.0, &out), paramErr);
    EXPECT_EQ(UCConvertUTCDateTimeToCFAbsoluteTime(nullptr, nullptr), paramErr);
}

TEST_F(Files, AliasesFollowRenamesAndReportAVanishedItem) {
    FSRef file;
    ASSERT_EQ(createFile(rootRef_, "calib.dat", &file), noErr);
    AliasHandle alias = nullptr;
    ASSERT_EQ(FSNewAlias(nullptr, &file, &alias), noErr);
    FSRef found;
    // Starts true, so the first resolve has to write false itself.
    Boolean changed = 1;
    ASSERT_EQ(FSResolveAlias(nullptr, alias, &found, &changed), noErr);
    EXPECT_FALSE(changed);
    EXPECT_EQ(FSCompareFSRefs(&found, &file), noErr);

    ASSERT_EQ(rename(file, "calib2.dat"), noErr);
    // The alias was made under the old name. It must still find the item, and report through
    // changed that the name is no longer the recorded one.
    ASSERT_EQ(FSResolveAlias(nullptr, alias, &found, &changed), noErr);
    EXPECT_TRUE(changed);
    EXPECT_EQ(pathOf(found), root_ + "/calib2.dat");

    ASSERT_EQ(FSDeleteObject(&file), noErr);
    EXPECT_EQ(FSResolveAlias(nullptr, alias, &found, &changed), fnfErr);

    // A damaged alias record is refused, not followed.
    SetHandleSize(reinterpret_cast<Handle>(alias), 10);
    EXPECT_EQ(FSResolveAlias(nullptr, alias, &found, &changed), paramErr);
    // The test owns the alias handle; left alive, it would break the handle count in TearDown.
    DisposeHandle(reinterpret_cast<Handle>(alias));
}

// Puts an environment variable back when the scope ends, also when a failed ASSERT leaves the test
// early. had_ keeps a variable that was unset apart from one that was empty. The name is not
// copied, so it must outlive the guard, as a literal does.
class EnvGuard {
public:
    explicit EnvGuard(const char* name) : name_(name) {
        // The value is copied at once, because a later setenv may invalidate the pointer getenv
        // returned.
        if (const char* v = std::getenv(name))
            old_ = v, had_ = true;
    }
    ~EnvGuard() {
        if (had_)
            setenv(name_, old_.c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    std::string old_;
    bool had_ = false;
};

TEST_F(Files, PreferencesFolderIsCreatedOnRequestAndTheDesktopNever) {
    EnvGuard home("HOME"), config("XDG_CONFIG_HOME");
    setenv("HOME", root_.c_str(), 1);
    // Neither cfg nor deep exists yet, so creating the folder means making both levels.
    setenv("XDG_CONFIG_HOME", (root_ + "/cfg/deep").c_str(), 1);
    FSRef ref;
    EXPECT_EQ(FSFindFolder(kUserDomain, kPreferencesFolderType, kDontCreateFolder, &ref), fnfErr);
    ASSERT_EQ(FSFindFolder(kUserDomain, kPreferencesFolderType, kCreateFolder, &ref), noErr);
    EXPECT_EQ(pathOf(ref), root_ + "/cfg/deep");

    unsetenv("XDG_CONFIG_HOME");
    // Without XDG_CONFIG_HOME the folder falls back to .config under HOME, which is created here.
    ASSERT_EQ(FSFindFolder(kOnAppropriateDisk, kPreferencesFolderType, kCreateFolder, &ref), noErr);
    EXPECT_EQ(pathOf(ref), root_ + "/.config");

    // Relies on the .config folder made just above; without it writeAll would silently write
    // nothing. The $HOME inside the file has to be expanded to root_.
    writeAll(root_ + "/.config/user-dirs.dirs", "# comment\nXDG_DESKTOP_DIR=\"$HOME/Bureau\"\n");
    // Even with kCreateFolder a missing desktop is reported and not made. Once the test makes the
    // folder itself, the lookup finds it.
    EXPECT_EQ(FSFindFolder(kOnAppropriateDisk, kDesktopFolderType, kCreateFolder, &ref), fnfErr);
    struct stat st{};
    EXPECT_NE(stat((root_ + "/Bureau").c_str(), &st), 0);
    ASSERT_EQ(mkdir((root_ + "/Bureau").c_str(), 0700), 0);
    ASSERT_EQ(FSFindFolder(kOnAppropriateDisk, kDesktopFolderType, kDontCreateFolder, &ref), noErr);
    EXPECT_EQ(pathOf(ref), root_ + "/Bureau");
}

TEST_F(Files, TheUserNameIsNeverEmpty) {
    for (Boolean shortName : {Boolean(0), Boolean(1)}) {
        CFStringRef name = CSCopyUserName(shortName);
        ASSERT_NE(name, nullptr);
        EXPECT_GT(CFStringGetLength(name), 0);
        // The caller owns a string from a Copy call; without this release the CF count in TearDown
        // would not match.
        CFRelease(name);
    }
}

} // namespace
