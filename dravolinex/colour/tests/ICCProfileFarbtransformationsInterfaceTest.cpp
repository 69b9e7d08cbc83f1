/*
 * Checks chains of ICC profiles through the interface class and, in one test, through IccCmm
 * directly. Profiles are built in memory with Little CMS, added one after the other, and made
 * ready by InitTransformation, which is needed again after a change to the chain. Values then pass
 * either as three doubles from 0 to 1 or in place as integer planes scaled by a maximum. A
 * transformation without a started chain returns 0 and leaves its outputs alone, so the tests
 * preset markers to notice it. Where the external program xicclu is installed, its results serve
 * as an independent reference.
 */
#include "dravolinex/colour/ICCProfileFarbtransformationsInterface.h"

#include "ColourTestSupport.h"

#include "dravolinex/colour/IccCmm.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <lcms2.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

// POSIX leaves this declaration to the program. It hands the current environment on to the spawned
// process.
extern char** environ;

namespace {

using Bytes = std::vector<unsigned char>;

// Takes over the handle and closes it, so the caller must not use it again. The first save, with a
// null buffer, only reports the size needed.
Bytes Save(cmsHPROFILE h) {
    cmsUInt32Number n = 0;
    cmsSaveProfileToMem(h, nullptr, &n);
    Bytes b(n);
    cmsSaveProfileToMem(h, b.data(), &n);
    cmsCloseProfile(h);
    return b;
}

Bytes SRgb() {
    return Save(cmsCreate_sRGBProfile());
}

// Version 2, which every reader takes (ArgyllCMS reads no version 4 profiles).
Bytes SRgbV2() {
    cmsHPROFILE h = cmsCreate_sRGBProfile();
    cmsSetProfileVersion(h, 2.1);
    return Save(h);
}

Bytes Lab() {
    return Save(cmsCreateLab4Profile(nullptr));
}

// A profile with a single channel, used as one that cannot follow an RGB end.
Bytes Gray() {
    cmsToneCurve* g = cmsBuildGamma(nullptr, 2.2);
    Bytes b = Save(cmsCreateGrayProfile(cmsD50_xyY(), g));
    cmsFreeToneCurve(g);
    return b;
}

using IccInterface = std::unique_ptr<ICCProfileFarbtransformationsInterface>;

// The maximum 16383 is the largest 14-bit value, the same one the plane tests pass to
// Transformation.
IccInterface MakeIcc() {
    return IccInterface(CreateICCProfileFarbtransformationsInterface(16383));
}

// The block stays owned by the caller. The tests keep it alive for as long as the chain is in use.
int Add(IccInterface& t, Bytes& b, icRenderingIntent intent = icRelativeColorimetric,
        icXformLutType lut = icXformLutColor) {
    return t->AddProfile(b.data(), static_cast<unsigned long>(b.size()), intent, icInterpTetrahedral, lut, true);
}

const char* kProfiles = "/usr/share/color/icc";

std::string SystemProfile(const char* name) {
    return std::string(kProfiles) + "/" + name;
}

bool Exists(const std::string& path) {
    return access(path.c_str(), R_OK) == 0;
}

// Runs xicclu (an independent colour management module) with an argument vector on the given input lines and
// returns the value triples after its last "->".
std::vector<std::vector<double>> Xicclu(const std::vector<std::string>& args, const std::string& input) {
    // mkstemp writes the final name over the X characters, so the names must be writable arrays
    // and not string constants.
    char inName[] = "/tmp/col3_xicclu_in_XXXXXX";
    char outName[] = "/tmp/col3_xicclu_out_XXXXXX";
    const int inFd = mkstemp(inName), outFd = mkstemp(outName);
    if (inFd < 0 || outFd < 0)
        return {};
    if (write(inFd, input.data(), input.size()) != static_cast<ssize_t>(input.size()))
        return {};
    close(inFd);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The child reads the input file as its standard input and writes its standard output to the
    // second file. Its error messages are dropped.
    posix_spawn_file_actions_addopen(&fa, 0, inName, O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, outFd, 1);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    // Owns the argument strings. It must be complete before pointers into it are collected, since
    // growing the vector would move the strings, and it must live until the process has been
    // started.
    std::vector<std::string> all = {"xicclu"};
    all.insert(all.end(), args.begin(), args.end());
    for (auto& s : all)
        argv.push_back(s.data());
    // The argument list of a spawned program has to end with a null pointer.
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, "xicclu", &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    int status = 0;
    // Waiting only makes sense when a process was started. If the start failed, the output file
    // stays empty, no rows are returned, and the size check of the caller fails.
    if (rc == 0)
        waitpid(pid, &status, 0);
    close(outFd);
    std::vector<std::vector<double>> rows;
    // Read only after the child has ended, when its output is complete.
    std::ifstream out(outName);
    std::string line;
    while (std::getline(out, line)) {
        // A line can show several stages joined by arrows, and only what follows the last one is
        // the result.
        const size_t arrow = line.rfind("->");
        if (arrow == std::string::npos)
            continue;
        std::istringstream s(line.substr(arrow + 2));
        std::vector<double> v;
        double x;
        // Stops at the first word that is not a number, so a label after the values does no harm.
        // Lines with another count than three are left out.
        while (s >> x)
            v.push_back(x);
        if (v.size() == 3)
            rows.push_back(v);
    }
    unlink(inName);
    unlink(outName);
    return rows;
}

bool HaveXicclu() {
    return access("/usr/bin/xicclu", X_OK) == 0;
}

const double kSamples[][3] = {{0.0, 0.0, 0.0}, {1.0, 1.0, 1.0},   {0.5, 0.25, 0.75}, {0.9, 0.1, 0.3},
                              {0.2, 0.6, 0.4}, {0.05, 0.95, 0.5}, {0.33, 0.33, 0.9}};

// Writes one triple per line. Ten digits are set because the stream default of six would round the
// samples and shift the reference.
std::string Lines(const double (*v)[3], size_t n, double scale = 1.0) {
    std::ostringstream s;
    s.precision(10);
    for (size_t i = 0; i < n; ++i)
        s << v[i][0] * scale << " " << v[i][1] * scale << " " << v[i][2] * scale << "\n";
    return s.str();
}

} // namespace

TEST(ICCProfileFarbtransformationsInterfaceTest, VersionAndFreshObject) {
    auto t = MakeIcc();
    int a, b, c;
    EXPECT_EQ(t->GetVersion(a, b, c), 0);
    // Packs the three parts into one number: 1, 0 and 2 give 102.
    EXPECT_EQ(a * 100 + b * 10 + c, 102);
    EXPECT_EQ(t->GetLastError(), 0);
    // Starting an empty chain reports 0 like a real start. Whether anything runs shows only in the
    // outputs, which keep 7 here.
    EXPECT_EQ(t->InitTransformation(), 0);
    EXPECT_EQ(t->ResetProfile(), 0);
    double o0 = 7, o1 = 8, o2 = 9;
    EXPECT_EQ(t->Transformation(0.1, 0.2, 0.3, o0, o1, o2), 0);
    EXPECT_EQ(o0, 7.0);
}

TEST(ICCProfileFarbtransformationsInterfaceTest, SRgbToSRgbIsTheIdentityInThePlaneForm) {
    auto t = MakeIcc();
    Bytes s = SRgb();
    ASSERT_EQ(Add(t, s), 0);
    ASSERT_EQ(Add(t, s), 0);
    ASSERT_EQ(t->InitTransformation(), 0);
    ThreePlanes p(5, 37);
    for (size_t i = 0; i < p.a.size(); ++i) {
        // The factors are odd and so share no divisor with 16384. The 185 pixels therefore get
        // different values in each plane, spread over the whole range.
        p.a[i] = static_cast<uint16_t>((i * 997) % 16384);
        p.b[i] = static_cast<uint16_t>((i * 4409) % 16384);
        p.c[i] = static_cast<uint16_t>(16383 - (i * 131) % 16384);
    }
    // The transformation overwrites p, so the inputs are kept in the vectors of this copy.
    const ThreePlanes before = p;
    ASSERT_EQ(t->Transformation(&p.p0, &p.p1, &p.p2, 16383), 0);
    for (size_t i = 0; i < p.a.size(); ++i) {
        // One count of difference is allowed because the plane form truncates: a value that comes
        // back as 7999.99 instead of 8000 is stored as 7999. The casts to int keep the subtraction
        // signed.
        EXPECT_LE(std::abs(int(p.a[i]) - int(before.a[i])), 1) << i;
        EXPECT_LE(std::abs(int(p.b[i]) - int(before.b[i])), 1) << i;
        EXPECT_LE(std::abs(int(p.c[i]) - int(before.c[i])), 1) << i;
    }
}

TEST(ICCProfileFarbtransformationsInterfaceTest, OneProfileEndsInTheLabEncoding) {
    auto t = MakeIcc();
    Bytes s = SRgb();
    ASSERT_EQ(Add(t, s), 0);
    Bytes lab = Lab();
    ASSERT_EQ(Add(t, lab), 0); // Lab identity as the output: the chain ends in Lab
    t->InitTransformation();
    double L, a, b;
    t->Transformation(1, 1, 1, L, a, b);
    // The Lab encoding maps L from 0..100 to 0..1, and a and b by (value + 128) / 255. White
    // therefore gives 1, and a neutral a or b gives 128 / 255, about 0.502, not 0.5.
    EXPECT_NEAR(L, 1.0, 1e-4);
    EXPECT_NEAR(a, 128.0 / 255.0, 1e-4);
    EXPECT_NEAR(b, 128.0 / 255.0, 1e-4);

    // The abstract profile in the output position counted as an input, so a further sRGB is the output and the
    // chain comes back to its start; an unknown intent takes the previous one.
    ASSERT_EQ(Add(t, s, icUnknownIntent), 0);
    // Adding the profile invalidated the earlier start, so without this call r, g and bl would not
    // be written.
    t->InitTransformation();
    double r, g, bl;
    t->Transformation(0.2, 0.4, 0.6, r, g, bl);
    EXPECT_NEAR(r, 0.2, 1e-3);
    EXPECT_NEAR(g, 0.4, 1e-3);
    EXPECT_NEAR(bl, 0.6, 1e-3);
}

TEST(ICCProfileFarbtransformationsInterfaceTest, PlaneFormTruncatesAndClampsLikeTheValueForm) {
    // Lab in, sRGB out: saturated Lab colours leave the sRGB range on both sides.
    auto t = MakeIcc();
    Bytes lab = Lab(), s = SRgb();
    ASSERT_EQ(Add(t, lab), 0);
    ASSERT_EQ(Add(t, s), 0);
    t->InitTransformation();
    ThreePlanes p(4, 9);
    for (size_t i = 0; i < p.a.size(); ++i) {
        // The last of the 36 pixels gets 2000 + 400 * 35 = 16000, so the ramp stays within 14
        // bits.
        p.a[i] = static_cast<uint16_t>(2000 + 400 * i);
        p.b[i] = static_cast<uint16_t>((i * 2917) % 16384);
        p.c[i] = static_cast<uint16_t>(16383 - (i * 1777) % 16384);
    }
    const ThreePlanes before = p;
    ASSERT_EQ(t->Transformation(&p.p0, &p.p1, &p.p2, 16383), 0);
    bool above = false, below = false;
    for (size_t i = 0; i < p.a.size(); ++i) {
        double o[3];
        t->Transformation(before.a[i] / 16383.0, before.b[i] / 16383.0, before.c[i] / 16383.0, o[0], o[1], o[2]);
        const uint16_t* got[3] = {&p.a[i], &p.b[i], &p.c[i]};
        for (int k = 0; k < 3; ++k) {
            // The product is formed in float on purpose. In double, a value next to a whole number
            // could be truncated to the neighbouring count, and the comparison below is exact.
            const float scaled = static_cast<float>(o[k]) * 16383.0f;
            // The negated comparison sends NaN to 0 along with the negative values, as NaN fails
            // every ordered comparison and must not reach the cast to int.
            const int want = !(scaled >= 0.0f) ? 0 : (scaled > 16383.0f ? 16383 : static_cast<int>(scaled));
            above = above || o[k] > 1.0;
            below = below || o[k] < 0.0;
            ASSERT_EQ(*got[k], want) << i << " " << k;
        }
    }
    // Proves that the inputs did leave the range on both sides. Without this the clamping could go
    // untested unnoticed.
    EXPECT_TRUE(above);
    EXPECT_TRUE(below);
}

TEST(ICCProfileFarbtransformationsInterfaceTest, FailuresPassTheModuleStatus) {
    auto t = MakeIcc();
    // A path that cannot be opened gives the same status 1 as the damaged blocks further down.
    EXPECT_EQ(t->AddProfile("/nonexistent/profile.icc", icPerceptual, icInterpLinear, icXformLutColor, true), 1);
    Bytes s = SRgb(), gray = Gray();
    ASSERT_EQ(Add(t, s), 0);
    ASSERT_EQ(Add(t, s), 0);
    EXPECT_EQ(Add(t, gray), 2); // an RGB end followed by a grey input
    // These three kinds of table are refused with 11, although the same profile was accepted with
    // the colour table.
    EXPECT_EQ(Add(t, s, icPerceptual, icXformLutNamedColor), 11);
    EXPECT_EQ(Add(t, s, icPerceptual, icXformLutPreview), 11);
    EXPECT_EQ(Add(t, s, icPerceptual, icXformLutGamut), 11);
    // 7 is no rendering intent of the ICC specification and gets its own status, 4.
    EXPECT_EQ(Add(t, s, static_cast<icRenderingIntent>(7)), 4);
    // The refused profiles were not kept: the chain still works as sRGB to sRGB.
    t->InitTransformation();
    double a, b, c;
    t->Transformation(0.25, 0.5, 0.75, a, b, c);
    EXPECT_NEAR(b, 0.5, 1e-4);

    // Malformed and oversized blocks give 1 and are never read past their end.
    Bytes junk(200, 0x5a);
    EXPECT_EQ(t->AddProfile(junk.data(), static_cast<unsigned long>(junk.size()), icPerceptual, icInterpLinear,
                            icXformLutColor, true),
              1);
    // Half a profile has an intact header that announces more bytes than the block holds.
    Bytes cut(s.begin(), s.begin() + s.size() / 2);
    EXPECT_EQ(t->AddProfile(cut.data(), static_cast<unsigned long>(cut.size()), icPerceptual, icInterpLinear,
                            icXformLutColor, true),
              1);
    // The stated size of 5 GiB does not fit the 32-bit size field of an ICC profile, while the
    // real buffer is much smaller. It has to be refused rather than cut down to 32 bits.
    EXPECT_EQ(t->AddProfile(s.data(), 5ul << 30, icPerceptual, icInterpLinear, icXformLutColor, true), 1);
    EXPECT_EQ(t->AddProfile(nullptr, 10, icPerceptual, icInterpLinear, icXformLutColor, true), 1);
}

TEST(ICCProfileFarbtransformationsInterfaceTest, ChainsWithoutOneOrThreeChannelEndsAreRefused) {
    // A CMYK device link as the first profile: the module refuses to start and nothing is written.
    dlx::IccCmm cmm;
    // An ink limiting link takes CMYK and returns CMYK, so both ends of this chain have four
    // channels.
    Bytes link = Save(cmsCreateInkLimitingDeviceLink(cmsSigCmykData, 300));
    // Adding the link is accepted. Only the start looks at the ends of the finished chain and
    // refuses it.
    ASSERT_EQ(cmm.AddXform(link.data(), link.size(), icPerceptual, icInterpLinear, icXformLutColor, true), icCmmStatOk);
    EXPECT_EQ(cmm.Begin(), icCmmStatBadSpaceLink);
    // Room for the four channels of the link. The last one is checked because code made for three
    // channels could miss it.
    float buf[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    EXPECT_EQ(cmm.Apply(buf, buf), icCmmStatIncorrectApply);
    EXPECT_EQ(buf[3], 0.4f);

    auto t = MakeIcc();
    // The interface behaves the same way: the profile is taken with 0, then the start does not
    // take effect and both forms leave their data alone.
    ASSERT_EQ(Add(t, link), 0);
    t->InitTransformation();
    double a = 5, b = 6, c = 7;
    EXPECT_EQ(t->Transformation(0.1, 0.2, 0.3, a, b, c), 0);
    EXPECT_EQ(a, 5.0);
    ThreePlanes p(2, 2);
    p.a[0] = 1234;
    EXPECT_EQ(t->Transformation(&p.p0, &p.p1, &p.p2, 16383), 0);
    EXPECT_EQ(p.a[0], 1234);

    // A device link may not stand as an output.
    Bytes s = SRgb();
    dlx::IccCmm chain;
    // With sRGB as the input, the link would come second, in the output position.
    ASSERT_EQ(chain.AddXform(s.data(), s.size(), icPerceptual, icInterpLinear, icXformLutColor, true), icCmmStatOk);
    EXPECT_EQ(chain.AddXform(link.data(), link.size(), icPerceptual, icInterpLinear, icXformLutColor, true),
              icCmmStatBadSpaceLink);
}

TEST(ICCProfileFarbtransformationsInterfaceTest, TransformationsBeforeAStartChangeNothing) {
    auto t = MakeIcc();
    Bytes s = SRgb();
    ASSERT_EQ(Add(t, s), 0);
    ASSERT_EQ(Add(t, s), 0);
    double a = 5, b = 6, c = 7;
    EXPECT_EQ(t->Transformation(0.1, 0.2, 0.3, a, b, c), 0);
    EXPECT_EQ(a, 5.0);
    t->InitTransformation();
    ASSERT_EQ(Add(t, s), 0); // a changed chain needs a new start
    EXPECT_EQ(t->Transformation(0.1, 0.2, 0.3, a, b, c), 0);
    EXPECT_EQ(a, 5.0);
    ThreePlanes p(1, 3), small(1, 2);
    // The middle plane has two pixels against three in the others. Planes that do not match are
    // refused with -1, unlike a missing start, which returns 0.
    EXPECT_EQ(t->Transformation(&p.p0, &small.p1, &p.p2, 16383), -1);
    EXPECT_EQ(t->Transformation(&p.p0, &p.p1, &p.p2, 0), -1);
    // Reset empties the chain, so the start that follows has nothing to run and b keeps its
    // marker.
    t->ResetProfile();
    t->InitTransformation();
    EXPECT_EQ(t->Transformation(0.1, 0.2, 0.3, a, b, c), 0);
    EXPECT_EQ(b, 6.0);
}

TEST(ICCProfileFarbtransformationsInterfaceTest, AgreesWithXicclu) {
    if (!HaveXicclu() || !Exists(SystemProfile("sRGB.icc")) || !Exists(SystemProfile("compatibleWithAdobeRGB1998.icc")))
        GTEST_SKIP() << "argyll or icc-profiles-free missing (scripts/setup.sh installs them)";
    const size_t n = sizeof(kSamples) / sizeof(kSamples[0]);
    const std::string srgb = SystemProfile("sRGB.icc"), adobe = SystemProfile("compatibleWithAdobeRGB1998.icc");

    // The profile built in memory, written out for xicclu.
    Bytes mem = SRgbV2();
    char memName[] = "/tmp/col3_srgb_XXXXXX";
    const int fd = mkstemp(memName);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, mem.data(), mem.size()), static_cast<ssize_t>(mem.size()));
    close(fd);

    for (const std::string& path : {srgb, std::string(memName)}) {
        SCOPED_TRACE(path);
        // One profile to its PCS: Lab in the module's encoding against xicclu's Lab.
        auto one = MakeIcc();
        ASSERT_EQ(one->AddProfile(path.c_str(), icRelativeColorimetric, icInterpTetrahedral, icXformLutColor, true), 0);
        Bytes lab = Lab();
        ASSERT_EQ(Add(one, lab), 0);
        one->InitTransformation();
        // The options select the forward direction, relative colorimetric intent and a Lab
        // connection space, matching the intent given to AddProfile above.
        const auto labs = Xicclu({"-ff", "-ir", "-pl", path}, Lines(kSamples, n));
        ASSERT_EQ(labs.size(), n);
        for (size_t i = 0; i < n; ++i) {
            double o[3];
            one->Transformation(kSamples[i][0], kSamples[i][1], kSamples[i][2], o[0], o[1], o[2]);
            // Xicclu prints L from 0 to 100 and signed a and b, so its values are brought into the
            // module's encoding first. An a of 0 becomes 128 / 255.
            EXPECT_NEAR(o[0], labs[i][0] / 100.0, 1e-3) << i;
            EXPECT_NEAR(o[1], (labs[i][1] + 128.0) / 255.0, 1e-3) << i;
            EXPECT_NEAR(o[2], (labs[i][2] + 128.0) / 255.0, 1e-3) << i;
        }
    }
    // Removed only after the loop, because both the interface and xicclu open the profile by its
    // name.
    unlink(memName);

    // Identity chain and two profiles: sRGB forward to Lab, then AdobeRGB backward, both through xicclu.
    const auto pcs = Xicclu({"-ff", "-ir", "-pl", srgb}, Lines(kSamples, n));
    ASSERT_EQ(pcs.size(), n);
    std::vector<std::array<double, 3>> pcsRows(n);
    for (size_t i = 0; i < n; ++i)
        pcsRows[i] = {pcs[i][0], pcs[i][1], pcs[i][2]};
    std::ostringstream labLines;
    labLines.precision(10);
    for (auto& r : pcsRows)
        labLines << r[0] << " " << r[1] << " " << r[2] << "\n";
    const auto viaAdobe = Xicclu({"-fb", "-ir", "-pl", adobe}, labLines.str());
    const auto viaSrgb = Xicclu({"-fb", "-ir", "-pl", srgb}, labLines.str());
    ASSERT_EQ(viaAdobe.size(), n);
    ASSERT_EQ(viaSrgb.size(), n);
    // Pairs a second profile with its reference rows. It holds only pointers, and the objects they
    // point to outlive the loop.
    struct Chain {
        const std::string* second;
        const std::vector<std::vector<double>>* want;
    };
    for (const Chain& ch : {Chain{&adobe, &viaAdobe}, Chain{&srgb, &viaSrgb}}) {
        SCOPED_TRACE(*ch.second);
        auto two = MakeIcc();
        ASSERT_EQ(two->AddProfile(srgb.c_str(), icRelativeColorimetric, icInterpTetrahedral, icXformLutColor, true), 0);
        ASSERT_EQ(
            two->AddProfile(ch.second->c_str(), icRelativeColorimetric, icInterpTetrahedral, icXformLutColor, true), 0);
        two->InitTransformation();
        ThreePlanes p(1, static_cast<int>(n));
        for (size_t i = 0; i < n; ++i) {
            double o[3];
            two->Transformation(kSamples[i][0], kSamples[i][1], kSamples[i][2], o[0], o[1], o[2]);
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(o[k], (*ch.want)[i][k], 1e-3) << i << " " << k;
            // Rounds the same samples to 14 bits: 0.33 * 16383 = 5406.39 becomes 5406.
            p.a[i] = static_cast<uint16_t>(std::lround(kSamples[i][0] * 16383));
            p.b[i] = static_cast<uint16_t>(std::lround(kSamples[i][1] * 16383));
            p.c[i] = static_cast<uint16_t>(std::lround(kSamples[i][2] * 16383));
        }
        // At 14 bits: within one count of xicclu on the same (rounded) inputs.
        std::ostringstream in14;
        in14.precision(12);
        // The reference inputs are taken from the rounded counts, not from kSamples, so that both
        // sides start from the same values. This must happen before the plane call below, which
        // overwrites p with its results.
        for (size_t i = 0; i < n; ++i)
            in14 << p.a[i] / 16383.0 << " " << p.b[i] / 16383.0 << " " << p.c[i] / 16383.0 << "\n";
        const auto pcs14 = Xicclu({"-ff", "-ir", "-pl", srgb}, in14.str());
        std::ostringstream lab14;
        lab14.precision(12);
        for (auto& r : pcs14)
            lab14 << r[0] << " " << r[1] << " " << r[2] << "\n";
        // Its input is made from the rows of the run before, so a short result there also shows in
        // the size check that follows.
        const auto want14 = Xicclu({"-fb", "-ir", "-pl", *ch.second}, lab14.str());
        ASSERT_EQ(want14.size(), n);
        two->Transformation(&p.p0, &p.p1, &p.p2, 16383);
        const uint16_t* got[3] = {p.a.data(), p.b.data(), p.c.data()};
        for (size_t i = 0; i < n; ++i)
            for (int k = 0; k < 3; ++k) {
                // The plane form truncates, so the reference count is truncated too.
                const double w = std::floor(std::min(std::max(want14[i][k], 0.0), 1.0) * 16383.0);
                // Small differences between the two modules can fall on either side of a whole
                // number, which makes one count after truncation.
                EXPECT_LE(std::fabs(got[k][i] - w), 1.0) << i << " " << k;
            }
    }
}
