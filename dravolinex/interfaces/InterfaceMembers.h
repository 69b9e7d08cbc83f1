#pragma once

// Private to the processing interface: the parameter blocks it keeps, the row that carries every per-id fact of
// one algorithm member, and the adapter through which the interface reaches a member whatever its family.
// Every table of the interface (maximum sinks, seeding, hand-on, timing tables, own counters, border widths,
// unit counts) is a walk over the rows; a family joins by adding its rows.

#include "dravolinex/filters/CNoisefilterSUSAN.h"
#include "dravolinex/filters/CNoisefilterTOLUN.h"
#include "dravolinex/foundation/AblaufUeberwachung.h"
#include "dravolinex/foundation/CBereich.h"
#include "dravolinex/foundation/CI2Matrix.h"
#include "dravolinex/foundation/CTimeTable.h"
#include "dravolinex/foundation/Errors.h"
#include "dravolinex/interpolation/BMBinning.h"

#include <array>
#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <new>

namespace dlx::ifc {

// The interface's parameter blocks. Storage is uniform (kBlockInts ints, kBlockDoubles doubles), so a member
// handed a block never reads past it; the protocol's counts are in the parameter table.
enum class Block : uint8_t {
    None,
    DefectSearch,
    Blinker,
    Correction,
    Interpolation,
    HighFrameBorder,
    Sieve,
    Binning,
    Noise,
    Bandpass,
    Sigma,
    Sharpening,
    Desaturation,
    Smear,
    Dynamics,
    Seam,
    Subsampling,
    MaxGrey,        // int 0 the maximum grey value, int 1 its second value
    ReportInterval, // int 0
    kCount
};
inline constexpr int kBlockInts = 40;
inline constexpr int kBlockDoubles = 11;

// Positions in the noise and binning blocks that the interface itself reads.
inline constexpr int kNoiseSusanMode = 2;        // int
inline constexpr int kNoiseSusanRadius = 3;      // int
inline constexpr int kNoiseSusanThreshold = 2;   // double
inline constexpr int kNoiseTolunMask = 0;        // int
inline constexpr int kNoiseTolunTableMode = 1;   // int, non-zero on
inline constexpr int kNoiseTolunEdgeFactor = 0;  // double
inline constexpr int kNoiseTolunTableFactor = 1; // double
inline constexpr int kBinningLowPass = 1;
inline constexpr int kBinningSettingsFirst = 2; // box radius, low-pass count, low-pass setting, column mode
inline constexpr int kBinningSettings = 4;
inline constexpr int kBinningColumnMode = 5; // 1: the binned column correction is widened by the factor

struct BlockStore {
    int ints[kBlockInts] = {};
    double doubles[kBlockDoubles] = {};
};

// Who receives a block when SetParameter stores it: one bit per hand-on row of the parameter table.
enum HandOn : uint32_t {
    kToDefectSearch = 1u << 0,
    kToBlinker = 1u << 1,
    kToCorrection = 1u << 2,
    kToInterpolation = 1u << 3, // 2000
    kToCurvature = 1u << 4,     // 2015
    kToInterpDouble = 1u << 5,  // 2027
    kTo030Setting = 1u << 6,    // 2031
    kToSieve = 1u << 7,         // 4001
    kToSieveLow = 1u << 8,      // 4002
    kToSieveHigh = 1u << 9,     // 4008
    kToNoise = 1u << 10,        // 6001
    kToBandpass = 1u << 11,     // 7001
    kToSigma = 1u << 12,        // 8001
};

// How a member takes the maximum grey value of the factory and of parameters 1999/2001.
enum class MaxRoute : uint8_t {
    None,
    Field,    // its clamp field is written directly
    Settings, // the factory gives it through its own setter, keeping its other settings; 1999/2001 hand its
              // block on again, which carries the new maximum
};

// The facts of one member that are not its method ids (a structural type, so that the rows are checked against
// the member's class at compile time).
struct Facts {
    Block block = Block::None; // the block it seeds and receives
    bool seeds = false;        // its GetParameter seeds the block at construction
    uint32_t receives = 0;     // HandOn bits
    MaxRoute max = MaxRoute::None;
    bool monitored = false;    // reports through the interface's monitor
    bool ownCounter = false;   // carries its own progress counter (progress functions, report interval, counts)
    bool timing = false;       // its timing table answers GetZeittabelle
    bool filterTiming = false; // ... and GetZeittabelleS/K as well
    bool border = false;       // answers GetMaxBMIRand with its GetMaxRand
    bool sendCount = false;    // answers GetMaxSendCount
    bool greenCount = false;   // answers with its green-only count while the green flag is set
};

// Block handling of a member. The generic forms call the member's SetParameter(int*, double*) and
// GetParameter(int*, double*); a member whose settings take another shape has its own overloads beside these.
// A member without block settings (the high-frame variants) takes and gives nothing.
template <class T> int HandBlock(T& m, int* ints, double* doubles, int /*maximum*/) {
    if constexpr (requires { m.SetParameter(ints, doubles); })
        return m.SetParameter(ints, doubles);
    else
        return 0;
}
template <class T> int SeedBlock(T& m, int* ints, double* doubles) {
    if constexpr (requires { m.GetParameter(ints, doubles); })
        return m.GetParameter(ints, doubles);
    else
        return 0;
}
template <class T> void GiveMaximum(T& m, int maximum) {
    if constexpr (requires { m.MaxGrauwert = maximum; })
        m.MaxGrauwert = maximum;
    else if constexpr (requires { m.ObereGrenze = maximum; })
        m.ObereGrenze = maximum; // the sieve filters' upper limit
}

// SUSAN takes the noise block as (maximum, int 2, double 2, int 3); the maximum is the interface's.
inline int HandBlock(CNoisefilterSUSAN& m, int* ints, double* doubles, int maximum) {
    return m.SetParameter(maximum, ints[kNoiseSusanMode], doubles[kNoiseSusanThreshold], ints[kNoiseSusanRadius]);
}
inline int SeedBlock(CNoisefilterSUSAN& m, int* ints, double* doubles) {
    ints[kNoiseSusanMode] = m.Mode();
    ints[kNoiseSusanRadius] = m.Radius();
    doubles[kNoiseSusanThreshold] = m.Threshold();
    return 0;
}
inline void GiveMaximum(CNoisefilterSUSAN& m, int maximum) {
    m.SetParameter(maximum, m.Mode(), m.Threshold(), m.Radius());
}

// The edge-adaptive mask filter takes the noise block as (maximum, double 0, int 0, int 1 != 0, double 1); the
// maximum is the interface's. The factory's maximum keeps its other settings.
inline int HandBlock(CNoisefilterTOLUN& m, int* ints, double* doubles, int maximum) {
    return m.SetParameter(maximum, doubles[kNoiseTolunEdgeFactor], ints[kNoiseTolunMask],
                          ints[kNoiseTolunTableMode] != 0, doubles[kNoiseTolunTableFactor]);
}
inline int SeedBlock(CNoisefilterTOLUN& m, int* ints, double* doubles) {
    bool tableMode = false;
    m.GetParameter(nullptr, &doubles[kNoiseTolunEdgeFactor], &ints[kNoiseTolunMask], &tableMode,
                   &doubles[kNoiseTolunTableFactor]);
    ints[kNoiseTolunTableMode] = tableMode ? 1 : 0;
    return 0;
}
inline void GiveMaximum(CNoisefilterTOLUN& m, int maximum) {
    m.SetParameter(maximum, m.EdgeFactor(), m.MaskSize(), m.TableMode(), m.TableFactor());
}

// The binning object's block is applied by the parameter protocol itself (its factor and the interface's
// switches); through its row it takes only the maximum.
inline int HandBlock(BMBinning&, int*, double*, int) {
    return 0;
}
inline int SeedBlock(BMBinning&, int*, double*) {
    return 0;
}

// What the interface asks of one member. Every call forwards to the member; a member without the ability
// answers with the neutral value (the rows say which abilities the interface uses).
class MemberPort {
public:
    virtual ~MemberPort() = default;
    virtual int HandOnBlock(int* ints, double* doubles) = 0;
    virtual void SeedFrom(int* ints, double* doubles) = 0;
    virtual void SetMaximum(int maximum) = 0;
    virtual int* MaximumField() noexcept = 0;
    virtual void SetMonitor(AblaufUeberwachung* monitor) = 0;
    virtual CTimeTable* TimeTable() noexcept = 0;
    virtual int MaxRand() = 0;
    virtual int MaxSendCount(CBereich_Offset* area, CI2Matrix* image) = 0;
    virtual int MaxSendCountGreen(CBereich_Offset* area, CI2Matrix* image) = 0;
    // Own counter.
    virtual void InstallCountFn(void* fn) = 0;
    virtual void InstallCountFnCtx(void* fn) = 0;
    virtual void SetCountContext(void* context) noexcept = 0;
    virtual void SetReportInterval(int units) noexcept = 0;
    virtual void InitCount(int remainder, int startRemainder, int count, int maximum) noexcept = 0;
    virtual void GetCount(int& remainder, int& startRemainder, int& count) const noexcept = 0;
};

template <class T> class PortFor final : public MemberPort {
public:
    static constexpr bool kGreyField = requires(T & m) { m.MaxGrauwert = 0; };
    static constexpr bool kField = kGreyField || requires(T & m) { m.ObereGrenze = 0; };
    static constexpr bool kMonitor = requires(T & m, AblaufUeberwachung* a) { m.SetAblaufUeberwachung(a); };
    static constexpr bool kZeitTabelle = requires(T & m) {
        { m.GetZeitTabelle() } -> std::same_as<CTimeTable*>;
    };
    static constexpr bool kTimeTable = requires(T & m) {
        { m.GetTimeTable() } -> std::same_as<CTimeTable*>;
    };
    // The filters' spelling of the same accessor.
    static constexpr bool kFilterTable = requires(T & m) {
        { m.ZeitTabelle() } -> std::same_as<CTimeTable*>;
    };
    static constexpr bool kBorder = requires(T & m) {
        { m.GetMaxRand() } -> std::same_as<int>;
    };
    static constexpr bool kSendCount = requires(T & m, CBereich_Offset* a, CI2Matrix* i) { m.GetMaxSendCount(a, i); };
    static constexpr bool kGreenCount = requires(T & m, CBereich_Offset* a, CI2Matrix* i) {
        m.GetMaxSendCountGruen(a, i);
    };
    static constexpr bool kCounter = requires(T & m, void* p) {
        m.SetCountMsg(p);
        m.SetCountMsgmC(p);
        m.CountMsgKontext = p;
        m.SendCountIntervall = 0;
        m.PixelRest = 0;
        m.PixelRestStart = 0;
        m.SendCounter = 0;
        m.MaxSendCount = 0;
    };

    PortFor(T& member, const int* interfaceMaximum) noexcept : m_(member), maximum_(interfaceMaximum) {}

    T& Member() noexcept { return m_; }

    int HandOnBlock(int* ints, double* doubles) override { return HandBlock(m_, ints, doubles, *maximum_); }
    void SeedFrom(int* ints, double* doubles) override { SeedBlock(m_, ints, doubles); }
    void SetMaximum(int maximum) override { GiveMaximum(m_, maximum); }
    int* MaximumField() noexcept override {
        if constexpr (kGreyField)
            return &m_.MaxGrauwert;
        else if constexpr (kField)
            return &m_.ObereGrenze;
        else
            return nullptr;
    }
    void SetMonitor(AblaufUeberwachung* monitor) override {
        if constexpr (kMonitor)
            m_.SetAblaufUeberwachung(monitor);
    }
    CTimeTable* TimeTable() noexcept override {
        if constexpr (kZeitTabelle)
            return m_.GetZeitTabelle();
        else if constexpr (kTimeTable)
            return m_.GetTimeTable();
        else if constexpr (kFilterTable)
            return m_.ZeitTabelle();
        else
            return nullptr;
    }
    int MaxRand() override {
        if constexpr (kBorder)
            return m_.GetMaxRand();
        else
            return 0;
    }
    int MaxSendCount(CBereich_Offset* area, CI2Matrix* image) override {
        if constexpr (kSendCount)
            return m_.GetMaxSendCount(area, image);
        else
            return 0;
    }
    int MaxSendCountGreen(CBereich_Offset* area, CI2Matrix* image) override {
        if constexpr (kGreenCount)
            return m_.GetMaxSendCountGruen(area, image);
        else
            return MaxSendCount(area, image);
    }
    void InstallCountFn(void* fn) override {
        if constexpr (kCounter)
            m_.SetCountMsg(fn);
    }
    void InstallCountFnCtx(void* fn) override {
        if constexpr (kCounter)
            m_.SetCountMsgmC(fn);
    }
    void SetCountContext(void* context) noexcept override {
        if constexpr (kCounter)
            m_.CountMsgKontext = context;
    }
    void SetReportInterval(int units) noexcept override {
        if constexpr (kCounter)
            m_.SendCountIntervall = units;
    }
    void InitCount(int remainder, int startRemainder, int count, int maximum) noexcept override {
        if constexpr (kCounter) {
            m_.PixelRest = remainder;
            m_.PixelRestStart = startRemainder;
            m_.SendCounter = count;
            m_.MaxSendCount = maximum;
        }
    }
    void GetCount(int& remainder, int& startRemainder, int& count) const noexcept override {
        if constexpr (kCounter) {
            remainder = m_.PixelRest;
            startRemainder = m_.PixelRestStart;
            count = m_.SendCounter;
        }
    }

    // A row may claim only what the member's class offers.
    template <Facts F> static constexpr bool Offers() {
        return (F.max != MaxRoute::Field || kField) && (!F.monitored || kMonitor) &&
               (!F.timing || kZeitTabelle || kTimeTable || kFilterTable) && (!F.border || kBorder) &&
               (!F.sendCount || kSendCount) && (!F.greenCount || kGreenCount) && (!F.ownCounter || kCounter);
    }

private:
    T& m_;
    const int* maximum_;
};

// One algorithm member: its class name, the method ids that name it, and its facts.
struct MemberRow {
    static constexpr int kMaxIds = 4;
    const char* name = nullptr;
    MemberPort* port = nullptr;
    std::array<int, kMaxIds> ids{};
    int idCount = 0;
    Facts facts;

    bool Names(int id) const noexcept {
        for (int i = 0; i < idCount; ++i)
            if (ids[i] == id)
                return true;
        return false;
    }
};

// Method ids whose unit count is a constant and whose border width is that of another member's id.
struct FixedCountRow {
    std::array<int, MemberRow::kMaxIds> ids{};
    int idCount = 0;
    int borderOf = 0; // the id whose member answers GetMaxBMIRand
    int units = 0;
    bool Names(int id) const noexcept {
        for (int i = 0; i < idCount; ++i)
            if (ids[i] == id)
                return true;
        return false;
    }
};

// Sets a flag of the interface for the scope of an operation; any way out clears it.
class FlagScope {
public:
    explicit FlagScope(bool& flag) noexcept : flag_(flag) { flag_ = true; }
    ~FlagScope() { flag_ = false; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    bool& flag_;
};

// The catch of the operations that catch: a thrown int is returned, a failed allocation becomes 2; anything
// else travels on.
template <class F> int CatchInt(F&& f) {
    try {
        return f();
    } catch (int code) {
        return code;
    } catch (const std::bad_alloc&) {
        return kErrNoMemory;
    }
}

// For the operations that let thrown ints pass: an object made for the call that cannot get its memory fails
// as the algorithms do, with 2.
template <class F> int NoMemoryAsInt(F&& f) {
    try {
        return f();
    } catch (const std::bad_alloc&) {
        throw static_cast<int>(kErrNoMemory);
    }
}

} // namespace dlx::ifc
