/*
 * Tests the layer that copies callers' records into the library and blanks fields that older API
 * versions do not have. The record tests fill memory with a non-zero byte, pass it through
 * takeRecords or gateAssembleImages, and then count and locate the zero bytes, so a field cleared
 * by mistake shows up as well as one left alone. Further tests cover the stored API version, the
 * guard that turns exceptions into return codes, and the parsing of the build date. The last ones
 * compare version records before Init and on a simulated bus.
 */
#include "qlet_sim_fixture.h"
#include "quillet/api/ApiFrame.h"
#include "quillet/api/BuildVersion.h"

#include <cstring>
#include <new>
#include <vector>

using namespace qtest;
using qlet_frame::RecordTable;

namespace {

// The defaulted comparison lets whole lists of fields be compared with one EXPECT_EQ.
struct Field {
    size_t offset, size;
    bool operator==(const Field&) const = default;
};

// Lists the clearing table of a record type without its entries of size 0, so a type with nothing
// to clear gives an empty list.
template <class R> std::vector<Field> cleared() {
    std::vector<Field> out;
    for (const auto& f : RecordTable<R>::kCleared) {
        if (f.size != 0)
            out.push_back({f.offset, f.size});
    }
    return out;
}

// The record filled with 0xAB, copied for an API version.
template <class R> R copied(int version) {
    R in;
    // 0xAB is not zero in any byte, so each zero byte in the copy was put there by takeRecords.
    std::memset(static_cast<void*>(&in), 0xAB, sizeof in);
    R out;
    EXPECT_EQ(qlet_frame::takeRecords(version, &in, out), 0);
    return out;
}

template <class R> bool zeroAt(const R& r, size_t offset, size_t size) {
    const auto* b = reinterpret_cast<const unsigned char*>(&r);
    for (size_t i = 0; i < size; ++i) {
        if (b[offset + i] != 0)
            return false;
    }
    return true;
}

template <class R> size_t zeroBytes(const R& r) {
    const auto* b = reinterpret_cast<const unsigned char*>(&r);
    size_t n = 0;
    for (size_t i = 0; i < sizeof r; ++i)
        n += b[i] == 0;
    return n;
}

} // namespace

TEST(ApiFrame, TheClearingTableNamesTheNewerFieldsOfTheRecords) {
    EXPECT_EQ(cleared<QLET_ACQUIS_PARA>(), (std::vector<Field>{{offsetof(QLET_ACQUIS_PARA, SecondExposure), 4}}));
    EXPECT_EQ(cleared<QLET_IMAGE>(),
              (std::vector<Field>{{offsetof(QLET_IMAGE, SecondExposure), 4}, {offsetof(QLET_IMAGE, MaxValue), 4}}));
    // The acquisition record is nested in the shading record, so the field's place is the sum of
    // both offsets.
    EXPECT_EQ(cleared<QLET_SHADING_PARA>(),
              (std::vector<Field>{
                  {offsetof(QLET_SHADING_PARA, AcquisPara) + offsetof(QLET_ACQUIS_PARA, SecondExposure), 4}}));
    EXPECT_EQ(cleared<QLET_ACQUIS_PARA_SCAN>(),
              (std::vector<Field>{{offsetof(QLET_ACQUIS_PARA_SCAN, SecondExposure), 4}}));
    EXPECT_TRUE(cleared<QLET_PROCESS_PARA>().empty());
    EXPECT_TRUE(cleared<QLET_ACQUIS_PARA_ASSEMBLE>().empty());
    EXPECT_TRUE(cleared<QLET_BLEMISH_SEARCH>().empty());
}

TEST(ApiFrame, VersionZeroCopiesLoseOnlyTheNewerFieldsAndVersionOneKeepsThem) {
    const auto a0 = copied<QLET_ACQUIS_PARA>(0);
    // 576 is written out on purpose: it pins the record layout as well as the clearing, and a
    // field inserted before it would fail here.
    EXPECT_TRUE(zeroAt(a0, 576, 4));
    EXPECT_EQ(zeroBytes(a0), 4u);
    EXPECT_EQ(zeroBytes(copied<QLET_ACQUIS_PARA>(1)), 0u);
    // A negative version is treated like version 0.
    EXPECT_EQ(zeroBytes(copied<QLET_ACQUIS_PARA>(-3)), 4u);
    const auto i0 = copied<QLET_IMAGE>(0);
    // SecondExposure and MaxValue lie side by side, four bytes each, so bytes 68 to 75 are cleared
    // together.
    EXPECT_TRUE(zeroAt(i0, 68, 8));
    EXPECT_EQ(zeroBytes(i0), 8u);
    EXPECT_EQ(zeroBytes(copied<QLET_SHADING_PARA>(0)), 4u);
    EXPECT_TRUE(zeroAt(copied<QLET_SHADING_PARA>(0), 576, 4));
    EXPECT_TRUE(zeroAt(copied<QLET_ACQUIS_PARA_SCAN>(0), 56, 4));
    EXPECT_EQ(zeroBytes(copied<QLET_ACQUIS_PARA_SCAN>(0)), 4u);
    EXPECT_EQ(zeroBytes(copied<QLET_PROCESS_PARA>(0)), 0u);
    EXPECT_EQ(zeroBytes(copied<QLET_BLEMISH_SEARCH>(0)), 0u);
    EXPECT_EQ(zeroBytes(copied<QLET_ACQUIS_PARA_ASSEMBLE>(0)), 0u);
}

TEST(ApiFrame, TheFirstNullRecordGivesTwoAndNothingAfterItIsCopied) {
    QLET_IMAGE raw{};
    raw.Width = 5;
    QLET_IMAGE target{};
    QLET_PROCESS_PARA prm{};
    QLET_IMAGE rawCopy{};
    QLET_IMAGE targetCopy;
    // The fillers 0x11 and 0x22 show whether a copy was written at all; an untouched record still
    // starts with its own filler.
    std::memset(static_cast<void*>(&targetCopy), 0x11, sizeof targetCopy);
    QLET_PROCESS_PARA prmCopy;
    std::memset(static_cast<void*>(&prmCopy), 0x22, sizeof prmCopy);
    // Raw image, target, processing record: a null target stops before the processing record is read.
    EXPECT_EQ(
        qlet_frame::takeRecords(0, &raw, rawCopy, static_cast<const QLET_IMAGE*>(nullptr), targetCopy, &prm, prmCopy),
        2);
    // The record before the null one has already been copied, so a caller of takeRecords must not
    // use the copies unless it returned 0.
    EXPECT_EQ(rawCopy.Width, 5);
    EXPECT_EQ(reinterpret_cast<unsigned char*>(&targetCopy)[0], 0x11);
    EXPECT_EQ(reinterpret_cast<unsigned char*>(&prmCopy)[0], 0x22);
    EXPECT_EQ(qlet_frame::takeRecords(0, &raw, rawCopy, &target, targetCopy,
                                      static_cast<const QLET_PROCESS_PARA*>(nullptr), prmCopy),
              2);
    // The target copy has lost its 0x11 filler, because this time the null record comes after it.
    EXPECT_EQ(targetCopy.Width, 0);
    EXPECT_EQ(qlet_frame::takeRecords(0, &raw, rawCopy, &target, targetCopy, &prm, prmCopy), 0);
}

TEST(ApiFrame, AssembleShotsAreClearedInTheCallersOwnImages) {
    QLET_IMAGE shot;
    QLET_IMAGE listed[2];
    std::memset(static_cast<void*>(&shot), 0xCD, sizeof shot);
    std::memset(static_cast<void*>(listed), 0xCD, sizeof listed);
    // The null entry in the middle must be skipped without ending the walk, or listed[1] would
    // keep its filler.
    QLET_IMAGE* list[3] = {&listed[0], nullptr, &listed[1]};
    QLET_ACQUIS_PARA_ASSEMBLE a{};
    a.pShot = &shot;
    a.pShotList = list;
    a.NumberOfShots = 3;
    // Version 1 has to run first, since the version 0 call changes the same images in place.
    qlet_frame::gateAssembleImages(a, 1);
    EXPECT_EQ(zeroBytes(shot), 0u);
    qlet_frame::gateAssembleImages(a, 0);
    for (const QLET_IMAGE* img : {&shot, &listed[0], &listed[1]}) {
        EXPECT_TRUE(zeroAt(*img, 68, 8));
        EXPECT_EQ(zeroBytes(*img), 8u);
    }
}

TEST(ApiFrame, SetApiVersionIsStoredWithoutTheLibraryObject) {
    EXPECT_EQ(QLET_SetApiVersion(1), 0);
    EXPECT_EQ(qlet_frame::myApiVersion.load(), 1);
    // The version is shared by the whole process, so it is set back to 0 for the tests that
    // follow.
    EXPECT_EQ(QLET_SetApiVersion(0), 0);
    EXPECT_EQ(qlet_frame::myApiVersion.load(), 0);
}

TEST(ApiFrame, NoExceptionCrossesTheApi) {
    // Both a standard exception and a thrown int become 1, while a normal return value passes
    // through unchanged.
    EXPECT_EQ(qlet_guarded([]() -> int { throw std::bad_alloc(); }), 1);
    EXPECT_EQ(qlet_guarded([]() -> int { throw 7; }), 1);
    EXPECT_EQ(qlet_guarded([] { return 4; }), 4);
}

TEST(BuildDate, CompilerFormAndTheFallback) {
    struct Case {
        const char* text;
        bool ok;
        int y, m, d;
    };
    // A text that fails gives 6 July 2009. The second row holds that very date as valid input, so
    // only the return value tells the two apart. Days below ten may be padded with a space or a
    // zero.
    const Case cases[] = {
        {"Dec 17 2026", true, 2026, 12, 17},
        {"Jul  6 2009", true, 2009, 7, 6},
        {"Jan  1 1999", true, 1999, 1, 1},
        {"Feb 09 2024", true, 2024, 2, 9},
        {"Sep 30 2010", true, 2010, 9, 30},
        {"Dez 17 2026", false, 2009, 7, 6},
        {"Dec 17 26", false, 2009, 7, 6},
        {"Dec 32 2026", false, 2009, 7, 6},
        {"Dec  0 2026", false, 2009, 7, 6},
        {"dec 17 2026", false, 2009, 7, 6},
        {"", false, 2009, 7, 6},
        {"Dec 17 2026 ", false, 2009, 7, 6},
        {"Dec-17-2026", false, 2009, 7, 6},
        {"Dec 1x 2026", false, 2009, 7, 6},
        {nullptr, false, 2009, 7, 6},
    };
    for (const Case& c : cases) {
        int y = 0, m = 0, d = 0;
        EXPECT_EQ(parse_build_date(c.text, &y, &m, &d), c.ok) << (c.text ? c.text : "null");
        EXPECT_EQ(y, c.y);
        EXPECT_EQ(m, c.m);
        EXPECT_EQ(d, c.d);
    }
}

TEST(LibraryVersion, TypeOneBeforeInitAndTheOtherTypes) {
    // Makes sure the library is not initialised, whatever an earlier test left behind.
    QLET_Exit();
    QLET_VERSION v;
    // The filler holds no zero byte, so a text without its terminator is caught by the length
    // check below.
    std::memset(&v, 0x7F, sizeof v);
    ASSERT_EQ(QLET_GetVersion(1, &v), 0);
    EXPECT_EQ(v.Major, 3);
    EXPECT_EQ(v.Minor, 5);
    const std::string text(v.Text, strnlen(v.Text, sizeof v.Text));
    ASSERT_LT(text.size(), sizeof v.Text);
    EXPECT_EQ(text.rfind("Built using ", 0), 0u) << text;
    // "..., Mmm dd yyyy, hh:mm:ss": the date fields are the build date of the text.
    ASSERT_GT(text.size(), 22u);
    // The tail is 21 characters long: 11 for the date, 2 for the comma and space, 8 for the time.
    // The date therefore starts 21 from the end and the separator 10 from the end.
    const std::string date = text.substr(text.size() - 21, 11);
    EXPECT_EQ(text.substr(text.size() - 10, 2), ", ");
    int y = 0, m = 0, d = 0;
    ASSERT_TRUE(parse_build_date(date.c_str(), &y, &m, &d)) << text;
    EXPECT_EQ(v.Year, y);
    EXPECT_EQ(v.Month, m);
    EXPECT_EQ(v.Day, d);
    EXPECT_EQ(QLET_GetVersion(2, &v), 19); // the bus library answers 2 before Init
    EXPECT_EQ(QLET_GetVersion(4, &v), 2);
    EXPECT_EQ(QLET_GetVersion(0, &v), 2);
    EXPECT_EQ(QLET_GetVersion(1, nullptr), 2);
    uint32_t count = 4;
    uint64_t guids[4] = {};
    // Searching for cameras needs Init first, and without it the answer is 19.
    EXPECT_EQ(QLET_FindCameras(0, &count, guids), 19);
}

namespace {
class LibraryVersionOnBus : public SimBusTest {};
} // namespace

TEST_F(LibraryVersionOnBus, TypeTwoIsTheBusLibraryAndTypeThreeItsRefusal) {
    initAndFind();
    QLET_VERSION v{};
    ASSERT_EQ(QLET_GetVersion(2, &v), 0);
    // The bus library is asked directly, so the test holds for whatever version it reports.
    Vexil_VERSION bus{};
    ASSERT_EQ(Vexil_GetVersion(0, &bus), 0);
    EXPECT_EQ(v.Major, bus.major);
    EXPECT_EQ(v.Minor, bus.minor);
    EXPECT_STREQ(v.Text, bus.text);
    EXPECT_EQ(QLET_GetVersion(3, &v), 2);
}
