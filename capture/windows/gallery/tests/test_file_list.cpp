// The file list: one entry a file, the coloured ones kept in front, the others sorted by creation date.

#include "GalleryFixture.h"

#include "capture/windows/gallery/FileList.h"

#include <cstring>
#include <unistd.h>

namespace {

using gallery_test::GalleryTest;

// A null pointer counts as a mismatch, so a lookup that yields nothing fails the expectation
// instead of being dereferenced; otherwise the two references are compared byte for byte.
bool sameRef(const FSRef* a, const FSRef& b) {
    return a && std::memcmp(a->hidden, b.hidden, sizeof b.hidden) == 0;
}

class FileList : public GalleryTest {
protected:
    // A file whose creation date is the given seconds after 1904.
    FSRef dated(const std::string& name, UInt32 seconds) {
        // The file has to exist before its catalogue record can be changed, so it is written first
        // and its date is set afterwards.
        FSRef ref = text(name);
        FSCatalogInfo info{};
        info.createDate = UTCDateTime{0, seconds, 0};
        EXPECT_EQ(FSSetCatalogInfo(&ref, kFSCatInfoCreateDate, &info), noErr);
        return ref;
    }
    // The list is emptied while the Toolbox is still up, because the base class removes the folder
    // and ends the Toolbox session.
    void TearDown() override {
        list_.DestroyFiles();
        GalleryTest::TearDown();
    }
    CFileList list_;
};

// The second call passes a colour for a file that was added without one: the count stays 1 and the
// colour stays null, so a repeated add does not update the entry.
TEST_F(FileList, AFileAddedTwiceIsOneEntryAndKeepsTheFirstColour) {
    const FSRef a = text("a.txt");
    list_.AddFile(&a, nullptr);
    const Color red{1.0, 0.0, 0.0};
    list_.AddFile(&a, &red);
    EXPECT_EQ(list_.CountFiles(), 1u);
    EXPECT_TRUE(sameRef(list_.GetFileByIndex(0), a));
    EXPECT_EQ(list_.GetColorByIndex(0), nullptr);
}

TEST_F(FileList, SortingKeepsTheColouredInFrontAndPutsTheRestOldestFirst) {
    // The coloured files are the newest: a sort of everything would move them to the end.
    const Color colours[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 0.5}};
    // These dates are out of order among themselves, so the check further down also shows that
    // coloured files keep the order they were added in.
    const UInt32 colouredDates[3] = {9000, 7000, 8000};
    std::vector<FSRef> coloured;
    for (int i = 0; i < 3; ++i) {
        coloured.push_back(dated("c" + std::to_string(i), colouredDates[i]));
        list_.AddFile(&coloured.back(), &colours[i]);
    }
    const UInt32 otherDates[5] = {500, 100, 400, 200, 300};
    std::vector<FSRef> others;
    for (int i = 0; i < 5; ++i) {
        others.push_back(dated("o" + std::to_string(i), otherDates[i]));
        list_.AddFile(&others.back(), nullptr);
    }
    list_.SortByCreationDateDate();
    ASSERT_EQ(list_.CountFiles(), 8u);
    for (unsigned long i = 0; i < 3; ++i) {
        EXPECT_TRUE(sameRef(list_.GetFileByIndex(i), coloured[i])) << i;
        const Color* c = list_.GetColorByIndex(i);
        ASSERT_NE(c, nullptr) << i;
        EXPECT_DOUBLE_EQ(c->red, colours[i].red);
        EXPECT_DOUBLE_EQ(c->green, colours[i].green);
        EXPECT_DOUBLE_EQ(c->blue, colours[i].blue);
    }
    EXPECT_EQ(list_.GetColorByIndex(3), nullptr);
    // Positions in otherDates from oldest to newest: 100 is at 1, 200 at 3, 300 at 4, 400 at 2 and
    // 500 at 0. The sorted files start at index 3, behind the three coloured ones.
    const int oldestFirst[5] = {1, 3, 4, 2, 0};
    for (unsigned long i = 0; i < 5; ++i)
        EXPECT_TRUE(sameRef(list_.GetFileByIndex(3 + i), others[size_t(oldestFirst[i])])) << i;
}

TEST_F(FileList, WithoutColoursEveryEntrySortsAndEqualDatesKeepTheirOrder) {
    // Half a second after 1904, and a file whose date cannot be read any more (it counts as 1904).
    const FSRef half = text("half");
    FSCatalogInfo info{};
    // The last field counts 65536ths of a second, so 0x8000 is 0.5 s. A sort that looked at whole
    // seconds alone would see a tie with the unreadable date's 0 and leave this file in front of
    // it, as it was added first.
    info.createDate = UTCDateTime{0, 0, 0x8000};
    ASSERT_EQ(FSSetCatalogInfo(&half, kFSCatInfoCreateDate, &info), noErr);
    const FSRef late = dated("late", 900), tieA = dated("tieA", 500), tieB = dated("tieB", 500);
    const FSRef gone = dated("gone", 800);
    for (const FSRef* f : {&late, &tieA, &half, &gone, &tieB})
        list_.AddFile(f, nullptr);
    // The file is deleted after it was added, so it is in the list but its date can no longer be
    // read when the sort runs.
    ASSERT_EQ(unlink(path("gone").c_str()), 0);
    list_.SortByCreationDateDate();
    // As seconds: 0 for the unreadable date, 0.5, 500, 500, 900. tieA was added before tieB and
    // has to stay in front of it.
    const FSRef* want[] = {&gone, &half, &tieA, &tieB, &late};
    ASSERT_EQ(list_.CountFiles(), std::size(want));
    for (unsigned long i = 0; i < std::size(want); ++i)
        EXPECT_TRUE(sameRef(list_.GetFileByIndex(i), *want[i])) << i;
}

// Sorting and asking for a colour must work with no entries at all, both before the first add and
// after DestroyFiles. The green of the destroyed entry must not reappear on the file that takes
// index 0 next.
TEST_F(FileList, AnEmptyListSortsNothingAndADestroyedOneStartsAgain) {
    list_.SortByCreationDateDate();
    EXPECT_EQ(list_.CountFiles(), 0u);
    EXPECT_EQ(list_.GetColorByIndex(0), nullptr);
    const FSRef a = text("a.txt"), b = text("b.txt");
    const Color green{0, 1, 0};
    list_.AddFile(&a, &green);
    list_.DestroyFiles();
    EXPECT_EQ(list_.CountFiles(), 0u);
    EXPECT_EQ(list_.GetColorByIndex(0), nullptr);
    list_.AddFile(&b, nullptr);
    EXPECT_EQ(list_.CountFiles(), 1u);
    EXPECT_TRUE(sameRef(list_.GetFileByIndex(0), b));
    EXPECT_EQ(list_.GetColorByIndex(0), nullptr);
}

} // namespace
