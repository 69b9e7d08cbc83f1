// The camera-less calls through the C API: processing of a stored image, the shading forms, the defect search
// with stored parameters and the defect list text files.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "quillet/api/ApiFrame.h"
#include "quillet/api/CQuillet.h"
#include "quillet/api/Quillet.h"
#include "quillet/pipeline/tests/pipeline_fixtures.h"

namespace fs = std::filesystem;
using pipeline_test::DefectBuffer;
using pipeline_test::OwnedImage;

namespace {

// Builds a processing record whose factors are all 1, so that scaling does not alter the image.
// The codes fill ProcessList from the front and the rest stays 0; the list must be short enough to
// fit, as nothing checks its length.
QLET_PROCESS_PARA processRecord(std::initializer_list<int> codes, int w, int h) {
    QLET_PROCESS_PARA p{};
    int k = 0;
    for (int c : codes)
        p.ProcessList[k++] = c;
    // The image part covers the whole picture, from the corner at 0, 0 to w and h.
    p.ImagePart = {0, 0, w, h, 1};
    for (double& f : p.RawFactor)
        f = 1.0;
    for (double& f : p.ColorGain)
        f = 1.0;
    return p;
}

TEST(Cameraless, ProcessImageChecksItsRecordsAndRunsWithoutTableBeforeOneIsSet) {
    const int W = 16, H = 12;
    OwnedImage raw = OwnedImage::Grey(W, H, 12);
    // Gives a varied pattern that stays within 12 bits: pixel 110 is 4070, and pixel 111 would be
    // 4107 and wraps to 11.
    for (size_t i = 0; i < raw.grey.size(); ++i)
        raw.grey[i] = uint16_t((i * 37) % 4096);
    OwnedImage out = OwnedImage::Grey(W, H, 12);
    QLET_PROCESS_PARA p = processRecord({1}, W, H);
    EXPECT_EQ(QLET_ProcessImage(&raw.rec, &p, nullptr), 2);
    EXPECT_EQ(QLET_ProcessImage(&raw.rec, nullptr, &out.rec), 2);
    EXPECT_EQ(QLET_ProcessImage(nullptr, &p, &out.rec), 2);

    // The library object is shared by the tests in this process, so the checks below mean
    // something only if no table has been set yet.
    const QLET_LUT& lut = qlet_frame::library().linearisationTable();
    ASSERT_TRUE(lut.NumberOfTables == 0 && lut.EntriesPerTable == 0 && lut.pValues == nullptr);
    out.rec.ExposureTicks = 77;
    ASSERT_EQ(QLET_ProcessImage(&raw.rec, &p, &out.rec), 0);
    EXPECT_EQ(out.rec.ExposureTicks, 77);  // the caller's record stays as it was
    // The same step run directly on the processing class gives the reference picture.
    OwnedImage direct = OwnedImage::Grey(W, H, 12);
    PROCESS_PARA_INTERN intern{};
    kopierprocessingprm(&p, &intern);
    CImageProcessing ip;
    ASSERT_EQ(ip.ProcessImage(raw.rec, intern, nullptr, direct.rec), 0);
    EXPECT_EQ(out.grey, direct.grey);

    // The linearisation step needs a table: refused while the library has none, run with one.
    QLET_PROCESS_PARA withLut = processRecord({28, 1}, W, H);
    EXPECT_EQ(QLET_ProcessImage(&raw.rec, &withLut, &out.rec), 2);
    // Entry i holds the value i, with 4096 entries for the 12-bit range of the picture.
    std::vector<double> ramp(4096);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = double(i);
    QLET_LUT table{1, 4096, ramp.data()};
    // The internal record must be filled again, since it still holds the list without step 28.
    kopierprocessingprm(&withLut, &intern);
    EXPECT_EQ(ip.ProcessImage(raw.rec, intern, &table, direct.rec), 0);
    // Hands the table to the library; from here on step 28 is accepted through the C API too.
    ASSERT_EQ(QLET_Dispatch(0, 6, &table), 0);
    EXPECT_EQ(QLET_ProcessImage(&raw.rec, &withLut, &out.rec), 0);
    EXPECT_EQ(out.grey, direct.grey);
    QLET_LUT none{};
    // An empty table takes the library back to having none, which the next call confirms with 2
    // and which leaves the shared object as the test found it.
    EXPECT_EQ(QLET_Dispatch(0, 6, &none), 0);
    EXPECT_EQ(QLET_ProcessImage(&raw.rec, &withLut, &out.rec), 2);

    QLET_IMAGE_INFO info{};
    ASSERT_EQ(QLET_GetImageInfo(&raw.rec, &p, &info), 0);
    EXPECT_EQ(info.Width, W);
    EXPECT_EQ(info.Height, H);
    EXPECT_EQ(QLET_GetImageInfo(&raw.rec, &p, nullptr), 2);
    EXPECT_EQ(QLET_GetImageInfo(&raw.rec, nullptr, &info), 2);
}

// A white reference block: header of 46 words, 16-bit samples, the magic again in the last word.
std::vector<uint8_t> whiteBlock(int w, int h, uint16_t level) {
    // The block needs 92 bytes of header, 2 for each sample and 4 for the closing magic, rounded
    // up to a multiple of 4. For 8 by 8 samples that is 128 + 99 = 227, cut down to 224, exactly
    // 92 + 128 + 4.
    const long size = (long(w) * h * 2 + 99) / 4 * 4;
    std::vector<uint8_t> b(size_t(size), 0);
    const int32_t head[8] = {int32_t(size), QLET_WHITE_SHADING_MAGIC, 46, 4, w, h, 12, 100};
    std::memcpy(b.data(), head, sizeof head);
    for (long i = 0; i < long(w) * h; ++i) {
        // The level rises in steps of 13 and repeats after 7 samples, so with a width of 8
        // neighbouring rows differ.
        const uint16_t v = uint16_t(level + (i % 7) * 13);
        // The samples start at byte 92, just behind the 46 header words of two bytes each.
        std::memcpy(b.data() + 92 + 2 * i, &v, 2);
    }
    const int32_t magic = QLET_WHITE_SHADING_MAGIC;
    std::memcpy(b.data() + size - 4, &magic, 4);
    return b;
}

// Holds one call's return code, record and gains, so that two forms of the call can be compared.
struct ShadingResult {
    int rc;
    QLET_SHADING_DATA data;
    std::vector<uint16_t> gain;
};

// Runs one shading call on a fresh white block and zeroed buffers, so that no result depends on
// the call before it. Both buffers have 64 entries, enough for the 8 by 8 block.
template <class F> ShadingResult shading(F&& call) {
    ShadingResult r{0, {}, std::vector<uint16_t>(64, 0)};
    std::vector<int16_t> offset(64, 0);
    r.data.pGain = r.gain.data();
    r.data.pOffset = offset.data();
    std::vector<uint8_t> white = whiteBlock(8, 8, 2000);
    r.rc = call(reinterpret_cast<QLET_WHITE_SHADING_IMAGE*>(white.data()), &r.data);
    // The pointers are cleared because expectSame compares the records byte by byte, and the
    // buffers lie at different addresses in each run. The offset buffer also ends with this
    // function.
    r.data.pGain = nullptr;
    r.data.pOffset = nullptr;
    return r;
}

void expectSame(const ShadingResult& a, const ShadingResult& b) {
    EXPECT_EQ(a.rc, b.rc);
    EXPECT_EQ(std::memcmp(&a.data, &b.data, sizeof a.data), 0);
    EXPECT_EQ(a.gain, b.gain);
}

TEST(Cameraless, ShorterShadingFormsFillTheirSettings) {
    // Ex2 takes a single pair, 1 and 2, which must act like Ex4 with that pair given twice. The 2
    // halves the height from 8 to 4.
    const auto ex2 = shading([](QLET_WHITE_SHADING_IMAGE* w, QLET_SHADING_DATA* d) {
        return QLET_ComputeShadingDataEx2(0, 1, 1, 2, nullptr, nullptr, w, 60, d);
    });
    const auto ex4 = shading([](QLET_WHITE_SHADING_IMAGE* w, QLET_SHADING_DATA* d) {
        return QLET_ComputeShadingDataEx4(0, 1, 1, 2, 1, 2, 0, 0, nullptr, nullptr, w, 60, d);
    });
    ASSERT_EQ(ex2.rc, 0);
    EXPECT_EQ(ex2.data.Height, 4);
    expectSame(ex2, ex4);
    // Changing the second pair to 1 and 1 alters the height, so the match above could not come
    // from Ex4 ignoring that pair.
    const auto other = shading([](QLET_WHITE_SHADING_IMAGE* w, QLET_SHADING_DATA* d) {
        return QLET_ComputeShadingDataEx4(0, 1, 1, 2, 1, 1, 0, 0, nullptr, nullptr, w, 60, d);
    });
    EXPECT_NE(other.data.Height, ex2.data.Height);
    // The shortest form stands for a 0 in the second place and 1 for all four numbers of the
    // pairs.
    expectSame(shading([](QLET_WHITE_SHADING_IMAGE* w, QLET_SHADING_DATA* d) {
                   return QLET_ComputeShadingData(nullptr, nullptr, w, 60, d);
               }),
               shading([](QLET_WHITE_SHADING_IMAGE* w, QLET_SHADING_DATA* d) {
                   return QLET_ComputeShadingDataEx4(0, 0, 1, 1, 1, 1, 0, 0, nullptr, nullptr, w, 60, d);
               }));
    expectSame(shading([](QLET_WHITE_SHADING_IMAGE* w, QLET_SHADING_DATA* d) {
                   return QLET_ComputeShadingDataEx3(0, 1, 2, 1, 0, nullptr, nullptr, w, 60, d);
               }),
               shading([](QLET_WHITE_SHADING_IMAGE* w, QLET_SHADING_DATA* d) {
                   return QLET_ComputeShadingDataEx4(0, 1, 2, 1, 2, 1, 0, 0, nullptr, nullptr, w, 60, d);
               }));

    // Starting at -1 shows that the outputs are really written.
    int a = -1, b = -1, c = -1, d = -1;
    EXPECT_EQ(QLET_GetShadingDataSize(0, 64, 48, &a, &b), QLET_GetShadingDataSizeEx4(0, 0, 1, 1, 1, 1, 64, 48, 0, 0, &c, &d));
    EXPECT_EQ(a, c);
    EXPECT_EQ(b, d);
    EXPECT_EQ(a, 64);
    EXPECT_EQ(QLET_GetShadingDataSizeEx2(0, 1, 2, 2, 64, 48, &a, &b),
              QLET_GetShadingDataSizeEx4(0, 1, 2, 2, 2, 2, 64, 48, 0, 0, &c, &d));
    EXPECT_EQ(a, c);
    EXPECT_EQ(b, d);
    EXPECT_EQ(QLET_GetShadingDataSize(0, 64, 48, nullptr, &b), 2);
}

TEST(Cameraless, DefectSearchWithStoredParametersAppliesThemFirst) {
    // This is the library's own processing object, so changes to its parameters last beyond the
    // test and are undone at the end.
    CImageProcessing* p = qlet_frame::library().getimgprocess();
    int n = 0, m = 0;
    // The first call asks for the counts alone, and the second fills arrays of that size.
    ASSERT_EQ(QLET_GetBVParameter(0, 1, nullptr, &n, nullptr, &m), 0);
    std::vector<int> before(static_cast<size_t>(n));
    std::vector<double> beforeD(static_cast<size_t>(m));
    ASSERT_EQ(QLET_GetBVParameter(0, 1, before.data(), nullptr, beforeD.data(), nullptr), 0);

    // Without a stored set the interface keeps its values.
    QLET_BLEMISH_DATA result{};
    // There is no image here, and the return code is left unchecked: the call is made for its
    // effect on the parameters.
    QLET_BlemishSucheEx(131, nullptr, 0, nullptr, &result, 0);
    std::vector<int> now(static_cast<size_t>(n));
    std::vector<double> nowD(static_cast<size_t>(m));
    ASSERT_EQ(QLET_GetBVParameter(0, 131, now.data(), nullptr, nowD.data(), nullptr), 0);
    EXPECT_EQ(now, before);

    // Values the interface takes as they are: the first int and every double changed.
    std::vector<int> stored = before;
    // Picks 3, or 4 if the value is already 3, so the stored set surely differs from the current
    // one.
    stored[0] = before[0] == 3 ? 4 : 3;
    std::vector<double> storedD(static_cast<size_t>(m), 0.25);
    ASSERT_EQ(QLET_SetBVParameter(0, 131, 0, stored.data(), storedD.data()), 0);
    ASSERT_EQ(QLET_GetBVParameter(0, 131, now.data(), nullptr, nowD.data(), nullptr), 0);
    // Storing a set does not touch the values in use; they change only when the search below
    // applies it.
    EXPECT_EQ(now, before);
    QLET_BlemishSucheEx(131, nullptr, 0, nullptr, &result, 0);
    ASSERT_EQ(QLET_GetBVParameter(0, 131, now.data(), nullptr, nowD.data(), nullptr), 0);
    EXPECT_EQ(now, stored);
    EXPECT_EQ(nowD, storedD);
    // Puts the first values back for the tests that share this object.
    p->SetBVParameter(1, before.data(), beforeD.data());
}

TEST(Cameraless, DefectListTextFilesRoundTrip) {
    // The process id in the name keeps test runs going on at the same time out of each other's
    // files.
    const fs::path dir = fs::temp_directory_path() / ("quillet-cameraless-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    DefectBuffer list(64, 48, 9, 5, false);
    // An empty list would make the comparison below pass without testing anything.
    ASSERT_GT(list.data.Length, 0);
    ASSERT_EQ(QLET_WriteBlemishTextfile(dir.c_str(), "list.txt", &list.data), 0);
    std::vector<uint16_t> words(4096, 0);
    QLET_BLEMISH_DATA back{0, 0, words.data()};
    // The room is given in bytes, so 4096 words are passed as 8192.
    ASSERT_EQ(QLET_ReadBlemishTextfile(dir.c_str(), "list.txt", &back, int(words.size() * 2)), 0);
    // Length counts bytes. It has to be checked before the comparison, which reads that many bytes
    // from both lists.
    ASSERT_EQ(back.Length, list.data.Length);
    EXPECT_EQ(std::memcmp(words.data(), list.data.pData, size_t(back.Length)), 0);
    EXPECT_EQ(QLET_WriteBlemishTextfile(dir.c_str(), "list.txt", nullptr), 2);
    QLET_BLEMISH_DATA none{0, 0, words.data()};
    EXPECT_NE(QLET_ReadBlemishTextfile(dir.c_str(), "missing.txt", &none, 100), 0);
    fs::remove_all(dir);
}

TEST(Cameraless, DefectSearchChecksItsRecords) {
    OwnedImage img = OwnedImage::Grey(32, 24, 12);
    QLET_BLEMISH_SEARCH s{};
    QLET_BLEMISH_DATA out{};
    // A missing image and a missing search record are each refused with 2.
    EXPECT_EQ(QLET_BlemishSuche(nullptr, &s, nullptr, &out, 0), 2);
    EXPECT_EQ(QLET_BlemishSuche(&img.rec, nullptr, nullptr, &out, 0), 2);
}

} // namespace
