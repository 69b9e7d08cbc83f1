/*
 * Assembles the processing object: registers its algorithms as table rows, fills the parameter
 * blocks with starting values and spreads the maximum grey value. A row joins a member's name and
 * method ids with a port, through which the member is reached, and a Facts value saying what it
 * takes part in. Code that concerns many algorithms loops over the rows and tests these facts
 * instead of naming members. Construction has a fixed order: rows, then blocks, then monitor, and
 * finally the factory's maximum and binning settings. FindRow and FindMember look up rows by class
 * name or by id and fact.
 */
#include "dravolinex/interfaces/TolunInterpolationsInterface1.h"

#include "dravolinex/defects/BlinkerParameterIndex.h"
#include "dravolinex/filters/ADProcessing001.h"
#include "dravolinex/foundation/Errors.h"
#include "dravolinex/interfaces/TolunMethodIds.h"
#include "dravolinex/interpolation/CDualOutputCorrectionRR00.h"
#include "dravolinex/interpolation/InterpolationParameterIndex.h"

#include <algorithm>
#include <cstring>

using dlx::ifc::Block;
using dlx::ifc::Facts;
using dlx::ifc::MaxRoute;
using namespace dlx::ifc;
namespace ids = dlx::ids;

namespace {

// The single source for both GetVersion overloads, which report 2, 70, 32 and, in the longer form,
// build 1.
constexpr int kVersionMajor = 2, kVersionMinor = 70, kVersionPatch = 32, kVersionBuild = 1;
constexpr int kMaxGreySecond = 50; // handed with the maximum to the noise-blinker marking
// Applied in FinishConstruction, after SeedBlocks has already read the factor that binning_ was
// constructed with.
constexpr int kFactoryBinningFactor = 3, kFactoryBinningSubmode = 3;

// The member rows' facts, by kind of member.
constexpr Facts kSearch{.block = Block::DefectSearch, .seeds = true, .receives = kToDefectSearch};
// kSearch plus a timing table. Designated initializers must follow the order in which Facts
// declares its fields, so a new fact has to be inserted at its place or the row does not compile.
constexpr Facts kSearchTimed{.block = Block::DefectSearch, .seeds = true, .receives = kToDefectSearch, .timing = true};
constexpr Facts kBlinker{
    .block = Block::Blinker, .seeds = true, .receives = kToBlinker, .max = MaxRoute::Field, .timing = true};
// Names no route for the maximum, so GiveMaximumToSinks passes over these members;
// kCorrectionClamped is the variant for corrections that do take it.
constexpr Facts kCorrection{.block = Block::Correction, .seeds = true, .receives = kToCorrection};
constexpr Facts kCorrectionClamped{
    .block = Block::Correction, .seeds = true, .receives = kToCorrection, .max = MaxRoute::Field};
// Single-pass full-frame variants with their own counter; 017 takes no interpolation block.
constexpr Facts kFullFrame{
    .max = MaxRoute::Field, .ownCounter = true, .timing = true, .border = true, .sendCount = true};
// Receives the interpolation block but does not seed it: SeedBlocks skips these rows, and their
// constructor values do not show up in the block.
constexpr Facts kFullFrameBlock{.block = Block::Interpolation,
                                .receives = kToInterpolation,
                                .max = MaxRoute::Field,
                                .ownCounter = true,
                                .timing = true,
                                .border = true,
                                .sendCount = true};
constexpr Facts kHue{.block = Block::Interpolation,
                     .seeds = true,
                     .receives = kToInterpolation,
                     .max = MaxRoute::Field,
                     .monitored = true,
                     .timing = true,
                     .border = true,
                     .sendCount = true};
// Equals kHue except for greenCount and is used for D018 alone. A change to kHue has to be
// repeated here by hand.
constexpr Facts kHueGreen{.block = Block::Interpolation,
                          .seeds = true,
                          .receives = kToInterpolation,
                          .max = MaxRoute::Field,
                          .monitored = true,
                          .timing = true,
                          .border = true,
                          .sendCount = true,
                          .greenCount = true};
// Sieve anti-moire: the sieve block (002 to 006 ints 0 to 3, 007 ints 4 to 7), the maximum as their upper limit and
// their own timing tables; only 006 and 007 carry their own counter and answer the unit count.
constexpr Facts kSieve(uint32_t receives, bool counted) {
    // Being constexpr, the function can be called inside a template argument list, where AddMember
    // needs a constant. counted sets both ownCounter and sendCount, so the two cannot drift apart.
    return Facts{.block = Block::Sieve,
                 .seeds = true,
                 .receives = receives,
                 .max = MaxRoute::Field,
                 .ownCounter = counted,
                 .timing = true,
                 .filterTiming = true,
                 .sendCount = counted};
}
// The receives values are bit masks joined with OR. Sieves 002 to 006 use this combination, while
// 007 replaces the low bit by kToSieveHigh to get the other half of the block.
constexpr uint32_t kToSieveLowHalf = kToSieve | kToSieveLow;
// Band-pass anti-moire: block 7001, the maximum, the interface's monitor and their own timing tables.
constexpr Facts kBandpassFilter{.block = Block::Bandpass,
                                .seeds = true,
                                .receives = kToBandpass,
                                .max = MaxRoute::Field,
                                .monitored = true,
                                .timing = true,
                                .filterTiming = true};
// Sigma anti-moire and hue smoothing: the interface's monitor and their own timing tables; the hue filters take
// the interpolation block without reporting into it, and both keep their constructors' maximum.
constexpr Facts kSigmaFilter{.block = Block::Sigma,
                             .seeds = true,
                             .receives = kToSigma,
                             .monitored = true,
                             .timing = true,
                             .filterTiming = true};
// Without seeds and without a maximum route, these filters get nothing from the seeding loop or
// from GiveMaximumToSinks. The constructor therefore hands them the finished interpolation block
// itself.
constexpr Facts kHueFilter{.block = Block::Interpolation,
                           .receives = kToInterpolation,
                           .monitored = true,
                           .timing = true,
                           .filterTiming = true};
// The curvature line: own counter fields, timing table, border and count; 014 to 035 take the block and the
// single settings each reads (2015 int 2, 2027 double 0, 2031 int 3), 037 and 040 the block only, 036 nothing.
constexpr Facts kCurvature(uint32_t receives, bool seeds = false) {
    // An empty mask means that the member has no block at all: kCurvature(0), used for 036, yields
    // Block::None, while kCurvature(kToInterpolation), used for 037 and 040, yields
    // Block::Interpolation.
    return Facts{.block = receives ? Block::Interpolation : Block::None,
                 .seeds = seeds,
                 .receives = receives,
                 .max = MaxRoute::Field,
                 .ownCounter = true,
                 .timing = true,
                 .border = true,
                 .sendCount = true};
}
// The masks build on one another, so a bit added here also reaches 031, 033, 034 and 035 through
// kTo030, but not 014, whose mask is written out in its row.
constexpr uint32_t kTo026 = kToInterpolation | kToCurvature | kToInterpDouble;
constexpr uint32_t kTo030 = kTo026 | kTo030Setting;
// Binning takes the maximum into its clamp field; its block is handled by the parameter protocol itself.
constexpr Facts kBinning{.max = MaxRoute::Field};
// High-frame variants: the maximum in their field, their border width for their ids.
constexpr Facts kHighFrame{.max = MaxRoute::Field, .border = true};
// MaxRoute::Settings makes these two noise filters a special case in GiveMaximumToSinks: they take
// the maximum directly during creation and are handed the noise block afterwards.
constexpr Facts kSusan{.block = Block::Noise, .seeds = true, .receives = kToNoise, .max = MaxRoute::Settings};
constexpr Facts kTolun = kSusan;

// Blocks whose starting values the interface sets itself.
constexpr int kSharpeningStart[] = {1, 1, 1, 1, 1, 0, 0, 1, 1, 1};
constexpr double kDesaturationStart[] = {10.0, 10.0, 10.0, 0.5, 2.0, 0.0, 2.0, 0.5, 3.0};
constexpr int kSmearIntStart = 7;
constexpr double kSmearStart[] = {100.0, 197.5, 42.0};
// Five doubles for the front of the dynamics block; the last three add up to 1 (0.2989 + 0.5866 +
// 0.1145).
constexpr double kDynamicsStart[] = {0.125, 0.5, 0.2989, 0.5866, 0.1145};

} // namespace

// Registers one member. The port keeps working on the member it is given, so the member must live
// as long as the port, and className must outlast the row because just the pointer is stored; the
// string literals in BuildRows satisfy this. F is a template argument so that it can be checked at
// compile time.
template <Facts F, class T>
void TolunInterpolationsInterface1::AddMember(T& member, const char* className, std::initializer_list<int> methodIds) {
    // Compares the facts with what the class offers, so a row claiming, say, a monitor for a class
    // without one stops the build instead of failing at run time.
    static_assert(PortFor<T>::template Offers<F>(), "a member row claims what its class does not offer");
    // Passes the address of the maximum, not its value, because BuildRows runs before the
    // constructor has stored one. The block store must therefore stay at the same address for the
    // life of the port.
    auto port = std::make_unique<PortFor<T>>(member, &Store(Block::MaxGrey).ints[0]);
    MemberRow row;
    row.name = className;
    row.port = port.get();
    row.facts = F;
    // Ids beyond kMaxIds are dropped without a message. The rows below give one id or none; raise
    // the limit before giving a row more than it holds.
    for (const int id : methodIds)
        if (row.idCount < MemberRow::kMaxIds)
            row.ids[static_cast<size_t>(row.idCount++)] = id;
    // The row has already taken the raw pointer with get(), which must come before this move
    // empties port. The port itself stays put on the heap when ports_ grows, so the rows' pointers
    // remain valid.
    ports_.push_back(std::move(port));
    rows_.push_back(row);
}

// Declaration order of the members; seeding runs in this order, so a later member wins an element two report.
void TolunInterpolationsInterface1::BuildRows() {
    // An empty list registers the member without a method id. It still takes part in seeding and
    // in handing out the maximum, and FindRow finds it by name.
    AddMember<kSearch>(suche2_, "BlemishSuche2", {});
    AddMember<kSearch>(suche4_, "BlemishSuche4", {});
    AddMember<kSearch>(clusterSuche1_, "BlemishClusterSuche1", {});
    // The dereferenced searches are held by unique_ptr and were created in the constructor's
    // initializer list, so they exist by the time their rows are built.
    AddMember<kSearch>(*clusterSuche3_, "BlemishClusterSuche3", {});
    AddMember<kSearchTimed>(*clusterSuche4_, "BlemishClusterSuche4", {ids::kClusterSuche4});
    AddMember<kSearchTimed>(*clusterSuche5_, "BlemishClusterSuche5", {ids::kClusterSuche5});
    AddMember<kSearch>(nlpSuche1_, "BlemishNLPSuche1", {});
    AddMember<kBlinker>(blinker001_, "BlemishBlinkerSuche001", {ids::kBlinker001});
    AddMember<kBlinker>(blinker002_, "BlemishBlinkerSuche002", {ids::kBlinker002});
    AddMember<kBlinker>(blinker003_, "BlemishBlinkerSuche003", {ids::kBlinker003});
    AddMember<kBlinker>(blinker005_, "BlemishBlinkerSuche005", {ids::kBlinker005});
    AddMember<kBlinker>(blinkerA001_, "BlemishBlinkerSucheA001", {ids::kBlinkerA001});
    AddMember<kBlinker>(blinkerA002_, "BlemishBlinkerSucheA002", {ids::kBlinkerA002});
    AddMember<kBlinker>(blinkerB001_, "BlemishBlinkerSucheB001", {ids::kBlinkerB001});
    // These two seed the defect search block after the cluster searches, so where several report
    // the same element, the value of spaltenSuche2_ is the one that stays.
    AddMember<kSearchTimed>(*spaltenSuche1_, "BlemishSpaltenSuche1", {ids::kSpaltenSuche1});
    AddMember<kSearchTimed>(*spaltenSuche2_, "BlemishSpaltenSuche2", {ids::kSpaltenSuche2});

    AddMember<kCorrection>(korrektur2_, "BlemishKorrektur2", {});
    AddMember<kCorrectionClamped>(korrektur003_, "BlemishKorrektur003", {});
    AddMember<kCorrectionClamped>(korrektur007_, "BlemishKorrektur007", {});
    AddMember<kCorrectionClamped>(clusterKorrektur3_, "BlemishClusterKorrektur3", {});
    AddMember<kCorrection>(clusterGlaettung2_, "BlemishClusterGlaettung2", {});
    // Takes the correction block like the others, so the border strips shift its offsets too.
    AddMember<kCorrectionClamped>(dsKorrektur000_, "BlemishDSKorrektur000", {});
    AddMember<kCorrectionClamped>(dsKorrektur004_, "BlemishDSKorrektur004", {});
    AddMember<kCorrectionClamped>(rgbKorrektur000_, "RGBBlemishKorrektur000", {});
    AddMember<kCorrectionClamped>(rgbKorrektur001_, "RGBBlemishKorrektur001", {});
    AddMember<kCorrectionClamped>(rgbDsKorrektur000_, "RGBBlemishDSKorrektur000", {});
    AddMember<kCorrectionClamped>(rgbDsKorrektur003_, "RGBBlemishDSKorrektur003", {});

    // Has no block, so it runs on the maximum alone; 041 to 043 additionally receive the
    // interpolation block.
    AddMember<kFullFrame>(bm017_, "BMFarbinterpolation017", {ids::kBayer017});
    AddMember<kFullFrameBlock>(bm041_, "BMFarbinterpolation041", {ids::kBayer041});
    AddMember<kFullFrameBlock>(bm042_, "BMFarbinterpolation042", {ids::kBayer042});
    AddMember<kFullFrameBlock>(bm043_, "BMFarbinterpolation043", {ids::kBayer043});
    // The curvature line; 035 seeds the block's ints 2 and 3 and double 0.
    AddMember<kCurvature(kToInterpolation | kToCurvature)>(bm014_, "BMFarbinterpolation014", {ids::kBayer014});
    AddMember<kCurvature(kTo026)>(bm026_, "BMFarbinterpolation026", {ids::kBayer026});
    AddMember<kCurvature(kTo030)>(bm031_, "BMFarbinterpolation031", {ids::kBayer031});
    AddMember<kCurvature(kTo030)>(bm033_, "BMFarbinterpolation033", {ids::kBayer033});
    AddMember<kCurvature(kTo030)>(bm034_, "BMFarbinterpolation034", {ids::kBayer034});
    AddMember<kCurvature(kTo030, true)>(bm035_, "BMFarbinterpolation035", {ids::kBayer035});
    AddMember<kCurvature(0)>(bm036_, "BMFarbinterpolation036", {ids::kBayer036});
    AddMember<kCurvature(kToInterpolation)>(bm037_, "BMFarbinterpolation037", {ids::kBayer037});
    AddMember<kCurvature(kToInterpolation)>(bm040_, "BMFarbinterpolation040", {ids::kBayer040});
    AddMember<kHue>(d004_, "BMFarbinterpolationD004", {ids::kBayerD004});
    AddMember<kHue>(d008_, "BMFarbinterpolationD008", {ids::kBayerD008});
    AddMember<kHue>(d012_, "BMFarbinterpolationD012", {ids::kBayerD012});
    AddMember<kHue>(d013_, "BMFarbinterpolationD013", {ids::kBayerD013});
    AddMember<kHue>(d016_, "BMFarbinterpolationD016", {ids::kBayerD016});
    // Stands among the kHue rows in seeding order and adds the green count to their facts.
    AddMember<kHueGreen>(d018_, "BMFarbinterpolationD018", {ids::kBayerD018});
    // The hue periphery (before D030: the block 2000 copy is seeded in this order, D032 last).
    AddMember<kHue>(d015_, "BMFarbinterpolationD015", {ids::kBayerD015});
    AddMember<kHue>(d017_, "BMFarbinterpolationD017", {ids::kBayerD017});
    AddMember<kHue>(d019_, "BMFarbinterpolationD019", {ids::kBayerD019});
    AddMember<kHue>(d030_, "BMFarbinterpolationD030", {ids::kBayerD030});
    AddMember<kHue>(d031_, "BMFarbinterpolationD031", {ids::kBayerD031});
    AddMember<kHue>(d032_, "BMFarbinterpolationD032", {ids::kBayerD032});

    AddMember<kBinning>(binning_, "BMBinning", {});
    AddMember<kHighFrame>(hf001_, "HFFarbinterpolation001", {ids::kHighFrameWindow});
    AddMember<kHighFrame>(hfA001_, "HFFarbinterpolationA001", {ids::kHighFrameA001});
    AddMember<kHighFrame>(hfA002_, "HFFarbinterpolationA002", {ids::kHighFrameA002});
    AddMember<kHighFrame>(hfA003_, "HFFarbinterpolationA003", {ids::kHighFrameNarrow});
    AddMember<kHighFrame>(hf007_, "HFFarbinterpolation007", {ids::kHighFrameDoubled12});
    AddMember<kHighFrame>(hfB001_, "HFFarbinterpolationB001", {ids::kHighFrameB001});
    AddMember<kHighFrame>(hfB002_, "HFFarbinterpolationB002", {ids::kHighFrameB002});
    AddMember<kHighFrame>(hfB004_, "HFFarbinterpolationB004", {ids::kHighFrameB004});
    AddMember<kHighFrame>(hfB006_, "HFFarbinterpolationB006", {ids::kHighFrameB006});
    AddMember<kHighFrame>(hfB007_, "HFFarbinterpolationB007", {ids::kHighFrameB007});
    AddMember<kHighFrame>(hfB008_, "HFFarbinterpolationB008", {ids::kHighFrameDoubled});
    // Registered without an id, unlike the other high-frame rows, but it gets the maximum in the
    // same way.
    AddMember<kHighFrame>(hfD002_, "HFFarbinterpolationD002", {});

    // Both noise filters seed the same block, so the values of tolun_ replace those of susan_
    // where they overlap.
    AddMember<kSusan>(susan_, "CNoisefilterSUSAN", {});
    AddMember<kTolun>(tolun_, "CNoisefilterTOLUN", {});

    AddMember<kSieve(kToSieveLowHalf, false)>(sieve002_, "RGBMoireFilter002", {ids::kSieve002});
    AddMember<kSieve(kToSieveLowHalf, false)>(sieve003_, "RGBMoireFilter003", {ids::kSieve003});
    AddMember<kSieve(kToSieveLowHalf, false)>(sieve005_, "RGBMoireFilter005", {ids::kSieve005});
    // The true argument gives 006 and 007 the counter facts that the three sieves above lack.
    AddMember<kSieve(kToSieveLowHalf, true)>(sieve006_, "RGBMoireFilter006", {ids::kSieve006});
    AddMember<kSieve(kToSieve | kToSieveHigh, true)>(sieve007_, "RGBMoireFilter007", {ids::kSieve007});
    AddMember<kBandpassFilter>(bandpass011_, "BPMoireFilter011", {ids::kBandpass011});
    AddMember<kBandpassFilter>(bandpass013_, "BPMoireFilter013", {ids::kBandpass013});

    AddMember<kSigmaFilter>(sigma003_, "SigmaMoireFilter003", {ids::kSigma003});
    AddMember<kSigmaFilter>(sigma004_, "SigmaMoireFilter004", {ids::kSigma004});
    AddMember<kHueFilter>(hue001_, "FarbGlaettung001", {ids::kHue001});
    AddMember<kHueFilter>(hue002_, "FarbGlaettung002", {ids::kHue002});
}

// The initializer list hands the monitor's address to the searches that want it at construction;
// other monitored members get it from the loop in the body. The object is not complete afterwards:
// the caller's maximum and the factory's binning settings arrive in FinishConstruction.
TolunInterpolationsInterface1::TolunInterpolationsInterface1()
    : algorithmTable_(std::make_unique<CTimeTable>()), stepTable_(std::make_unique<CTimeTable>()),
      spareTable_(std::make_unique<CTimeTable>()), clusterSuche3_(std::make_unique<BlemishClusterSuche3>(&monitor_)),
      clusterSuche4_(std::make_unique<BlemishClusterSuche4>(&monitor_)),
      clusterSuche5_(std::make_unique<BlemishClusterSuche5>(&monitor_)),
      spaltenSuche1_(std::make_unique<BlemishSpaltenSuche1>(&monitor_)),
      spaltenSuche2_(std::make_unique<BlemishSpaltenSuche2>(&monitor_)),
      sinBlinker_(std::make_unique<CSinBlinkerPixel<unsigned short>>(14)) {
    monitor_.id = dlx::kErrCancelled;
    // Must come first, because SeedBlocks and the monitor loop both walk rows_ and would do
    // nothing on an empty table.
    BuildRows();
    SeedBlocks();
    for (const MemberRow& row : rows_)
        if (row.facts.monitored)
            row.port->SetMonitor(&monitor_);
    // Has to follow SeedBlocks, so that the hue filters see the seeded values together with the
    // sieve and border switches written over them.
    hue001_.SetParameter(Store(Block::Interpolation).ints, Store(Block::Interpolation).doubles);
    hue002_.SetParameter(Store(Block::Interpolation).ints, Store(Block::Interpolation).doubles);
    maxChanged_ = true;
    dynamicsChanged_ = true;
    // A provisional maximum taken from d016_. CreateTolunInterpolationsInterface replaces it with
    // the caller's value before the object is handed out.
    Store(Block::MaxGrey).ints[0] = d016_.MaxGrauwert;
}

// Fills the blocks in layers: first the members' own values, then the interface's fixed ones over
// them. Moving an explicit assignment above the loop would let a member overwrite it.
void TolunInterpolationsInterface1::SeedBlocks() {
    for (const MemberRow& row : rows_)
        if (row.facts.seeds)
            row.port->SeedFrom(Store(row.facts.block).ints, Store(row.facts.block).doubles);

    namespace dd = dlx::defects;
    // Written after the loop so that these defaults win over whatever the blinker members reported
    // at the same indices.
    BlockStore& blinker = Store(Block::Blinker);
    blinker.ints[dd::kBlkBlinkerType] = dd::kBlkBlinkerTypeDefault;
    blinker.ints[dd::kBlkTwoImageQ2] = dd::kBlkTwoImageQDefault;
    blinker.ints[dd::kBlkTwoImageQ1] = dd::kBlkTwoImageQDefault;
    blinker.ints[dd::kBlkFourShotFactor] = dd::kBlkFourShotFactorDefault;
    blinker.ints[dd::kBlkFourShotShift] = dd::kBlkFourShotShiftDefault;
    blinker.ints[dd::kBlkFourShotWeight] = dd::kBlkFourShotWeightDefault;
    // Sets the first kBlinkerBlockDoubles doubles to one common value, which discards what the
    // members seeded there.
    std::fill_n(blinker.doubles, dd::kBlinkerBlockDoubles, dd::kBlkDoubleDefault);

    Store(Block::Interpolation).ints[dlx::interp::kInterpSieveOn] = sieveSwitch_ ? 1 : 0;
    Store(Block::Interpolation).ints[dlx::interp::kInterpSieveVariant] = sieveVariant_ ? 1 : 0;
    // The border switch exists twice, in the block and in borderSwitch_, and both start at 1. The
    // high-frame border below follows the same pattern; change such a pair together.
    Store(Block::Interpolation).ints[dlx::interp::kInterpBorderOn] = 1;
    borderSwitch_ = 1;
    Store(Block::HighFrameBorder).ints[0] = 1;
    highFrameBorder_ = 1;

    // Filled by hand because the binning row does not seed. Reading Factor any later than
    // FinishConstruction would put 3 into the block instead of the value the class starts with.
    BlockStore& binning = Store(Block::Binning);
    binning.ints[0] = binning_.Factor; // before the factory sets its own factor
    binning.ints[kBinningLowPass] = binningLowPass_ ? 1 : 0;
    // Element i of binningInts_ lands at kBinningSettingsFirst + i, so the block must have room
    // for kBinningSettings ints from that index on.
    std::copy_n(binningInts_, kBinningSettings, binning.ints + kBinningSettingsFirst);

    {
        // A temporary object created just to read out its default settings. It runs after the
        // SUSAN and TOLUN rows, so its values replace theirs where the indices coincide.
        RauschfilterLM000 blending; // ints 4 to 18
        blending.GetParameter(Store(Block::Noise).ints, Store(Block::Noise).doubles);
    }
    {
        // Reads its defaults twice: into the shared noise block, which can change later, and into
        // diffusionDefaults_, which keeps a separate copy.
        ADProcessing001 diffusion;
        diffusion.GetParameter(Store(Block::Noise).ints, Store(Block::Noise).doubles);
        diffusion.GetParameter(diffusionDefaults_.ints, diffusionDefaults_.doubles);
    }

    // The copies take their length from the arrays, here ten ints and nine doubles, so an array
    // that grows needs a block with at least that much room.
    std::copy(std::begin(kSharpeningStart), std::end(kSharpeningStart), Store(Block::Sharpening).ints);
    std::copy(std::begin(kDesaturationStart), std::end(kDesaturationStart), Store(Block::Desaturation).doubles);
    Store(Block::Smear).ints[0] = kSmearIntStart;
    std::copy(std::begin(kSmearStart), std::end(kSmearStart), Store(Block::Smear).doubles);
    std::copy(std::begin(kDynamicsStart), std::end(kDynamicsStart), Store(Block::Dynamics).doubles);
    {
        // Another temporary, used as the source of the seam block's defaults.
        CDualOutputCorrectionRR00 seam;
        seam.GetParameter(Store(Block::Seam).ints, Store(Block::Seam).doubles);
    }

    // Copies the interval the monitor already uses, so that the block and the monitor agree from
    // the start.
    Store(Block::ReportInterval).ints[0] = monitor_.reportInterval;
}

// Members are destroyed in reverse order of declaration: the rows and ports first, the owned searches (which
// borrow the monitor) before the monitor.
TolunInterpolationsInterface1::~TolunInterpolationsInterface1() = default;

// The unique_ptr holds the object until it is complete, so if FinishConstruction throws, the
// object is destroyed and nothing leaks. release() then passes ownership to the caller.
TolunInterpolationsInterface* CreateTolunInterpolationsInterface(int maximum) {
    std::unique_ptr<TolunInterpolationsInterface1> object(new TolunInterpolationsInterface1());
    object->FinishConstruction(maximum);
    return object.release();
}

// Second stage of construction. The maximum is stored before it is handed out, because the ports
// were given the address of that element and should find the new value there.
void TolunInterpolationsInterface1::FinishConstruction(int maximum) {
    // Stored as given: 0 or negative too.
    Store(Block::MaxGrey).ints[0] = maximum;
    // The factory flag makes the noise filters take the maximum itself instead of the noise block.
    GiveMaximumToSinks(maximum, true);
    binning_.SetFactor(kFactoryBinningFactor);
    binning_.Submode = kFactoryBinningSubmode;
    // Written into the block alone; GiveMaximumToSinks hands out the first element and does not
    // touch this one.
    Store(Block::MaxGrey).ints[1] = kMaxGreySecond;
}

// Hands the maximum to the rows that name a route for it. With 4095 and factory set, a blinker
// search and susan_ both get SetMaximum(4095). With factory false, the blinker search gets the
// same call, but susan_ is handed the noise block. Rows with neither route are skipped.
void TolunInterpolationsInterface1::GiveMaximumToSinks(int maximum, bool factory) {
    for (const MemberRow& row : rows_) {
        if (row.facts.max == MaxRoute::Field || (factory && row.facts.max == MaxRoute::Settings))
            row.port->SetMaximum(maximum);
        else if (row.facts.max == MaxRoute::Settings)
            row.port->HandOnBlock(Store(row.facts.block).ints, Store(row.facts.block).doubles);
    }
}

int TolunInterpolationsInterface1::GetVersion(int& major, int& minor, int& patch) {
    major = kVersionMajor;
    minor = kVersionMinor;
    patch = kVersionPatch;
    return 0;
}

// Calls the three-argument overload for the shared part, so the numbers are set in one place.
int TolunInterpolationsInterface1::GetVersion(int& major, int& minor, int& patch, int& build) {
    GetVersion(major, minor, patch);
    build = kVersionBuild;
    return 0;
}

// The interface keeps no error state: every operation reports through its result.
int TolunInterpolationsInterface1::GetLastError() {
    return 0;
}

// Compares names exactly, including case, and returns the first match or nullptr. className must
// not be null, since strcmp would read through it. The result points into rows_ and would dangle
// if rows were added after BuildRows.
const MemberRow* TolunInterpolationsInterface1::FindRow(const char* className) const noexcept {
    for (const MemberRow& row : rows_)
        if (std::strcmp(row.name, className) == 0)
            return &row;
    return nullptr;
}

// The fact is passed as a pointer to a bool field of Facts, so one search serves them all. For
// example, kBayer017 with &Facts::border finds the row of bm017_, but with &Facts::greenCount it
// gives nullptr, because kFullFrame does not set that field. Callers must therefore expect nullptr
// even for a known id.
const MemberRow* TolunInterpolationsInterface1::FindMember(int id, bool Facts::*fact) const noexcept {
    // Both conditions must hold in the same row; with several matches the one registered first is
    // returned.
    for (const MemberRow& row : rows_)
        if (row.facts.*fact && row.Names(id))
            return &row;
    return nullptr;
}
