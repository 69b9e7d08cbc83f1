/*
 * Checks which defect lists the buffer and text forms accept, and that a refusal leaves the
 * receiving list as it was. A table of shapes is driven through WriteToBuffer, ReadFromBuffer,
 * Save and Load, within one format and across the two; rawBuffer forges the words for lists that
 * the writer itself turns down. One test counts malloc bytes, with counting switched on just
 * around the load, to bound what a refused load asks for. The last test drives the rule object
 * directly.
 */
#include "dravolinex/defects/DefectListSizeRule.h"

#include "DefectTestSupport.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

// Allocation counter for the memory bound of a refused load: every malloc (operator new goes through it too)
// while counting is on adds its size. The sum bounds the peak from above.
namespace {
// Constant-initialised, so a malloc call made while other static objects are still being built
// already finds valid values.
std::atomic<bool> gCounting{false};
std::atomic<long long> gAllocated{0};
// Runs inside malloc, so it must not allocate itself or it would recurse.
void countAllocation(size_t n) {
    if (gCounting.load(std::memory_order_relaxed))
        gAllocated.fetch_add(static_cast<long long>(n), std::memory_order_relaxed);
}
} // namespace

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizer runtimes own malloc; they offer hooks instead (declared here: not every toolchain ships the header).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                                         void (*)(const volatile void*));
namespace {
void mallocHook(const volatile void*, size_t n) {
    countAllocation(n);
}
void freeHook(const volatile void*) {}
// Nonzero means the hooks were installed. The huge-box test asserts it, since an unconnected
// counter would stay at 0 and pass any upper bound.
const bool gHooked = __sanitizer_install_malloc_and_free_hooks(mallocHook, freeHook) != 0;
} // namespace
#else
extern "C" {
// Entry points of glibc's own allocator. The replacements forward to them because calling malloc
// from malloc would never end; free is not replaced and matches these blocks.
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* malloc(size_t n) {
    countAllocation(n);
    return __libc_malloc(n);
}
void* calloc(size_t n, size_t size) {
    countAllocation(n * size);
    return __libc_calloc(n, size);
}
// Adds the full new size, not the growth: 100 bytes grown to 150 count as 250 in total.
void* realloc(void* p, size_t n) {
    countAllocation(n);
    return __libc_realloc(p, n);
}
}
namespace {
const bool gHooked = true;
}
#endif

namespace {

namespace fs = std::filesystem;
using dfx::Fixed;
using dfx::sized;
using Words = std::vector<unsigned short>;

class SizeRule : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name keep test processes that run side by side out of each other's
        // files.
        dir_ = fs::temp_directory_path() / ("defect-size-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string dir() const { return dir_.string(); }
    void write(const std::string& name, const std::string& text) const {
        std::ofstream(dir_ / name, std::ios::binary) << text;
    }
    fs::path dir_;
};

// Layout 1.2 exactly as the words say, without any check: how a foreign writer could hand us a list.
Words rawBuffer(const CBlemishPixel2& l) {
    // The header takes 16 words, and those not set below stay 0. Points, columns, double columns,
    // rows and clusters follow in that order.
    Words w(16, 0);
    // Keeps the low 16 bits: -1 turns into 65535 and 65536 into 0. Shapes with such coordinates or
    // image sizes are therefore marked as not expressible in the buffer.
    auto u = [](long long v) { return static_cast<unsigned short>(v); };
    long long M = 0;
    for (int i = 0; i < l.AnzClusterDefekte; ++i) {
        const ClusterDefekt& c = (*l.ClusterDefektListe)[i];
        // Rounds up to whole words per cluster: a 4 x 5 box of 20 bytes takes (20 + 15) / 16 = 2.
        M += ((long long)c.height * c.width + 15) / 16;
    }
    w[0] = 1;
    w[1] = 2;
    w[4] = u(l.AnzPunktDefekte);
    w[5] = u(l.AnzSpaltenDefekte);
    w[6] = u(l.AnzDoppelSpaltenDefekte);
    w[7] = u(l.AnzZeilenDefekte);
    w[8] = u(l.AnzClusterDefekte);
    // The total is cut to 16 bits as well, so the 65536 mask words of the first refused shape
    // appear here as 0.
    w[9] = u(M);
    w[10] = u(l.Zeilenanzahl);
    w[11] = u(l.Spaltenanzahl);
    for (int i = 0; i < l.AnzPunktDefekte; ++i)
        w.insert(w.end(), {u((*l.PunktDefektListe)[i].col), u((*l.PunktDefektListe)[i].row)});
    for (int i = 0; i < l.AnzSpaltenDefekte; ++i) {
        const SpaltenDefekt& s = (*l.SpaltenDefektListe)[i];
        w.insert(w.end(), {u(s.col), u(s.firstRow), u(s.lastRow)});
    }
    for (int i = 0; i < l.AnzDoppelSpaltenDefekte; ++i) {
        const DoppelSpaltenDefekt* d = (*l.DoppelSpaltenDefektListe)[i];
        w.insert(w.end(), {u(d->col), u(d->firstRow), u(d->lastRow)});
    }
    for (int i = 0; i < l.AnzZeilenDefekte; ++i) {
        const ZeilenDefekt& z = (*l.ZeilenDefektListe)[i];
        w.insert(w.end(), {u(z.row), u(z.firstCol), u(z.lastCol)});
    }
    for (int i = 0; i < l.AnzClusterDefekte; ++i) {
        const ClusterDefekt& c = (*l.ClusterDefektListe)[i];
        // Column and width come first here, while AddClusterDefekt takes row, col, height, width.
        w.insert(w.end(), {u(c.col), u(c.row), u(c.width), u(c.height)});
        // Without the clamp, two negative sides would multiply to a positive area.
        const long long area = (long long)std::max(c.height, 0) * std::max(c.width, 0);
        for (long long k = 0; k < area; k += 16) {
            // Mask bytes are packed row by row, lowest bit first: 110 over 011 is 1 1 0 0 1 1,
            // which gives 1 + 2 + 16 + 32 = 51.
            unsigned short word = 0;
            for (long long b = 0; b < 16 && k + b < area; ++b)
                if (c.mask && c.mask[k + b])
                    word = static_cast<unsigned short>(word | (1u << b));
            w.push_back(word);
        }
    }
    return w;
}

struct Shape {
    const char* name;
    std::function<void(CBlemishPixel2&)> build;
    bool accepted;
    bool bufferCanCarry; // whether the 16-bit words can express the list at all
};

// Adds an h x w box and sets its last mask byte to 1, so that a mask cut short in transit shows up
// in the comparison.
void box(CBlemishPixel2& l, int row, int col, int h, int w) {
    l.AnzClusterDefekte = l.ClusterDefektListe->AddClusterDefekt(row, col, h, w);
    if (long long area = (long long)std::max(h, 0) * std::max(w, 0); area > 0)
        (*l.ClusterDefektListe)[l.AnzClusterDefekte - 1].mask[area - 1] = 1;
}

// Accepted shapes come first, then the refused ones. Several sit right at a limit: 16 x 65535
// bytes make 65535 mask words, the most a word can count, and a box of width 3 at column 8 needs
// column 10 where the last is 9.
const Shape kShapes[] = {
    {"empty", [](CBlemishPixel2& l) { sized(l, 10, 20); }, true, true},
    {"never sized, no clusters", [](CBlemishPixel2& l) { l.AnzPunktDefekte = l.PunktDefektListe->AddPunktDefekt(3, 4); },
     true, true},
    {"every kind", [](CBlemishPixel2& l) { dfx::fillSample(l); }, true, true},
    {"older shape", [](CBlemishPixel2& l) {
         sized(l, 40, 50);
         l.AnzPunktDefekte = l.PunktDefektListe->AddPunktDefekt(5, 7);
         dfx::addCluster(l, 10, 20, {"110", "011"});
     }, true, true},
    {"cluster filling the image", [](CBlemishPixel2& l) { sized(l, 3, 5); box(l, 0, 0, 3, 5); }, true, true},
    {"all-zero mask", [](CBlemishPixel2& l) {
         sized(l, 8, 8);
         l.AnzClusterDefekte = l.ClusterDefektListe->AddClusterDefekt(1, 1, 2, 2);
     }, true, true},
    {"17 x 1 and 4 x 5", [](CBlemishPixel2& l) { sized(l, 100, 100); box(l, 0, 0, 1, 17); box(l, 0, 0, 5, 4); }, true,
     true},
    {"mask words exactly 65535", [](CBlemishPixel2& l) { sized(l, 16, 65535); box(l, 0, 0, 16, 65535); }, true, true},
    {"largest image", [](CBlemishPixel2& l) { sized(l, 65535, 65535); box(l, 65534, 65534, 1, 1); }, true, true},

    {"mask words 65536", [](CBlemishPixel2& l) {
         sized(l, 16, 65535);
         box(l, 0, 0, 16, 65535);
         box(l, 0, 0, 1, 1);
     }, false, true},
    {"16384 x 16384 box", [](CBlemishPixel2& l) {
         // The box of the tiny file below, without its 256 MiB mask: no ones, so no runs.
         sized(l, 16384, 16384);
         // Starts from a 1 x 1 box and enlarges just the sides: 16384 * 16384 / 16 = 16777216 mask
         // words, far past 65535.
         box(l, 0, 0, 1, 1);
         ClusterDefekt& c = (*l.ClusterDefektListe)[0];
         dlx::defects::freeMask(c.mask);
         c.height = c.width = 16384;
     }, false, true},
    {"cluster larger than the image", [](CBlemishPixel2& l) { sized(l, 2, 2); box(l, 0, 0, 2, 3); }, false, true},
    {"cluster past the right edge", [](CBlemishPixel2& l) { sized(l, 10, 10); box(l, 2, 8, 2, 3); }, false, true},
    {"cluster past the bottom edge", [](CBlemishPixel2& l) { sized(l, 10, 10); box(l, 9, 0, 2, 1); }, false, true},
    {"image size never set", [](CBlemishPixel2& l) { box(l, 0, 0, 3, 5); }, false, true},
    {"zero-width cluster", [](CBlemishPixel2& l) { sized(l, 10, 10); box(l, 1, 1, 4, 0); }, false, true},
    {"negative image rows", [](CBlemishPixel2& l) { sized(l, -1, 10); }, false, false},
    {"image rows 2^31 - 1", [](CBlemishPixel2& l) { sized(l, INT_MAX, 10); }, false, false},
    {"image columns 65536", [](CBlemishPixel2& l) { sized(l, 10, 65536); }, false, false},
    {"negative point", [](CBlemishPixel2& l) {
         sized(l, 10, 10);
         l.AnzPunktDefekte = l.PunktDefektListe->AddPunktDefekt(-1, 2);
     }, false, false},
    {"negative cluster row", [](CBlemishPixel2& l) { sized(l, 10, 10); box(l, -1, 0, 2, 2); }, false, false},
};

// Every shape through every pair of formats: the same list, or the same refusal with the target untouched.
TEST_F(SizeRule, RoundTripTableOverEveryFormat) {
    for (const Shape& s : kShapes) {
        SCOPED_TRACE(s.name);
        Fixed<CBlemishPixel2> src;
        s.build(src);
        Fixed<CBlemishPixel2> untouched;
        dfx::fillSample(untouched);
        // Targets start out holding the sample, so an accepted read has to replace old contents
        // and a refused one can be compared with untouched.
        auto target = [] {
            auto l = std::make_unique<CBlemishPixel2>(10000);
            dfx::fillSample(*l);
            return l;
        };

        // buffer -> buffer
        const int size = src.WriteToBuffer(0, nullptr);
        Words buf;
        if (s.accepted) {
            // Without room the writer returns minus the number of words needed. The header alone
            // takes 16, so -1 is free to mean refusal.
            ASSERT_LT(size, 0);
            buf.resize(-size);
            ASSERT_EQ(src.WriteToBuffer(-size, buf.data()), -size);
            auto back = target();
            ASSERT_EQ(back->ReadFromBuffer(-size, buf.data()), 0);
            dfx::expectSameLists(src, *back);
        } else {
            EXPECT_EQ(size, -1);
            // 2^20 words leave ample room for the list with 65536 mask words, so there the refusal
            // stems from the rule and not from a short buffer. The pattern reveals a write made
            // before the refusal.
            Words big(1 << 20, 0x5A5A);
            EXPECT_EQ(src.WriteToBuffer(static_cast<int>(big.size()), big.data()), -1);
            EXPECT_EQ(big[0], 0x5A5A); // nothing written
            // Coordinates that wrap in 16 bits would reach the reader as a different list, so such
            // shapes are left out here.
            if (s.bufferCanCarry) {
                Words raw = rawBuffer(src);
                auto back = target();
                EXPECT_EQ(back->ReadFromBuffer(static_cast<int>(raw.size()), raw.data()), -1);
                dfx::expectSameLists(untouched, *back);
            }
        }

        // text -> text
        ASSERT_EQ(src.Save("t.txt", dir()), 0);
        // Save returns 0 for the refused shapes too, so for text the refusal has to come from
        // Load.
        auto fromText = target();
        if (s.accepted) {
            ASSERT_EQ(fromText->Load("t.txt", dir()), 0);
            dfx::expectSameLists(src, *fromText);
        } else {
            EXPECT_EQ(fromText->Load("t.txt", dir()), -1);
            dfx::expectSameLists(untouched, *fromText);
            // A refused shape has no size and no filled buf, which the crossings below need.
            continue;
        }

        // buffer -> text and text -> buffer
        auto viaBuffer = target();
        ASSERT_EQ(viaBuffer->ReadFromBuffer(-size, buf.data()), 0);
        ASSERT_EQ(viaBuffer->Save("b.txt", dir()), 0);
        auto bufferThenText = target();
        ASSERT_EQ(bufferThenText->Load("b.txt", dir()), 0);
        dfx::expectSameLists(src, *bufferThenText);
        Words buf2(-size);
        ASSERT_EQ(fromText->WriteToBuffer(-size, buf2.data()), -size);
        auto textThenBuffer = target();
        ASSERT_EQ(textThenBuffer->ReadFromBuffer(-size, buf2.data()), 0);
        dfx::expectSameLists(src, *textThenBuffer);
    }
}

TEST_F(SizeRule, HugeBoxInATinyFileIsRefusedBeforeItsMaskIsAllocated) {
    const std::string text = "Anzahl \t Clusterdefekte : 1\t Zeilenanzahl : 16384\t Spaltenanzahl : 16384 \n"
                             "CDB \t 0 \t 0 \t 16384 \t 16384 \n";
    write("huge.txt", text);
    EXPECT_EQ(text.size(), 103u);
    ASSERT_TRUE(gHooked);
    CBlemishPixel2 l(10000);
    dfx::fillSample(l);
    // The sample is filled before counting starts and the result is checked after it stops, so the
    // sum holds the load's allocations and not those of the test.
    gAllocated = 0;
    gCounting = true;
    const int result = l.Load("huge.txt", dir());
    gCounting = false;
    EXPECT_EQ(result, -1);
    // The mask of this box would take 16384 * 16384 = 268435456 bytes, so the limit shows clearly
    // whether it was requested.
    EXPECT_LT(gAllocated.load(), 1000000) << "bytes allocated by the load";
    Fixed<CBlemishPixel2> sample;
    dfx::fillSample(sample);
    dfx::expectSameLists(sample, l);
    RecordProperty("load_allocated_bytes", std::to_string(gAllocated.load()));
    std::printf("bytes allocated by the refused load: %lld\n", gAllocated.load());

    // The counter sees the loader's allocations: a 100 x 100 box that fits allocates its 10000-byte mask.
    write("fits.txt", "Anzahl \t Clusterdefekte : 1\t Zeilenanzahl : 100\t Spaltenanzahl : 100 \n"
                      "CDB \t 0 \t 0 \t 100 \t 100 \n");
    gAllocated = 0;
    gCounting = true;
    const int fits = l.Load("fits.txt", dir());
    gCounting = false;
    EXPECT_EQ(fits, 0);
    EXPECT_GE(gAllocated.load(), 10000);
}

// On Linux a directory can be opened for reading and fails at the first read, so a check of the
// open alone would not notice it.
TEST_F(SizeRule, ADirectoryAsTheNameLeavesTheListAlone) {
    fs::create_directories(dir_ / "sub");
    CBlemishPixel2 l(10000);
    dfx::fillSample(l);
    CBlemishPixel1& asOlder = l;
    CBlemishPixel& asBase = l;
    Fixed<CBlemishPixel2> sample;
    dfx::fillSample(sample);
    EXPECT_EQ(l.Load("sub", dir()), -1);
    // The qualified call bypasses virtual dispatch and runs the named class's own loader on the
    // same object.
    EXPECT_EQ(asOlder.CBlemishPixel1::Load("sub", dir()), -1);
    EXPECT_EQ(asBase.CBlemishPixel::Load("sub", dir()), -1);
    dfx::expectSameLists(sample, l);
}

// Each record kind refuses past 65535 entries in the text form as the writer does.
TEST_F(SizeRule, TextWithMoreEntriesThanAWordCanCountIsRefused) {
    // The header line announces one point, but 65536 records follow. Their positions are distinct
    // and stay within 0..255, inside the 300 x 300 image, so position is no ground for refusal.
    std::string text = "Anzahl \t Punktdefekte : 1\t Zeilenanzahl : 300\t Spaltenanzahl : 300 \n";
    for (int i = 0; i < 65536; ++i)
        text += "PD \t " + std::to_string(i % 256) + " \t " + std::to_string(i / 256) + " \n";
    write("many.txt", text);
    CBlemishPixel2 l(10000);
    EXPECT_EQ(l.Load("many.txt", dir()), -1);
    // Points read before the limit was hit must not stay behind.
    EXPECT_EQ(l.AnzPunktDefekte, 0);
    EXPECT_EQ(l.PunktDefektListe->count(), 0);
}

TEST(DefectListSizeRuleUnit, Boxes) {
    dlx::defects::DefectListSizeRule r;
    EXPECT_FALSE(r.image(-1, 5));
    EXPECT_FALSE(r.image(5, 65536));
    ASSERT_TRUE(r.image(10, 20));
    EXPECT_TRUE(r.cluster(0, 0, 10, 20));
    // 200 mask bytes make (200 + 15) / 16 = 13 words.
    EXPECT_EQ(r.maskWords(), 13);
    EXPECT_FALSE(r.cluster(0, 0, 11, 20));
    // Width 2 from column 19 reaches column 20, and the last one is 19.
    EXPECT_FALSE(r.cluster(9, 19, 1, 2));
    EXPECT_FALSE(r.cluster(0, 0, 0, 5));
    EXPECT_FALSE(r.cluster(0, 0, 5, -1));
    EXPECT_FALSE(r.cluster(-1, 0, 1, 1));
    // These sums do not fit an int; one wrapped to -2 would look as if the box fitted.
    EXPECT_FALSE(r.cluster(INT_MAX, INT_MAX, INT_MAX, INT_MAX));
    EXPECT_EQ(r.maskWords(), 13); // refused boxes count nothing
}

} // namespace
