// Timing tables, carried progress counts, border widths and progress unit counts of the processing interface,
// all answered from the member rows.

#include "dravolinex/foundation/RandBereiche.h"
#include "dravolinex/foundation/SafeMath.h"
#include "dravolinex/interfaces/TolunInterpolationsInterface1.h"
#include "dravolinex/interfaces/TolunMethodIds.h"

#include <climits>

using namespace dlx::ifc;

using I1 = TolunInterpolationsInterface1;

namespace {

constexpr int kUnknownBorder = 60; // border width of an id no variant answers

namespace ids = dlx::ids;
constexpr FixedCountRow kFixedCountRows[] = {
    // The 017 line forms: 017's border, ten units whatever the area.
    {{ids::kBayerLine1, ids::kBayerLine2, ids::kBayerLine3}, 3, ids::kBayer017, 10},
};

} // namespace

// The member's own timing table, or the spare table (always empty) for an id that names none. The pointer stays
// valid for the life of the interface.
CTimeTable* I1::GetZeittabelle(int method) {
    const MemberRow* row = FindMember(method, &Facts::timing);
    CTimeTable* t = row ? row->port->TimeTable() : nullptr;
    return t ? t : spareTable_.get();
}

// The filter members' own table for their ids, the step table for every other id.
CTimeTable* I1::GetZeittabelleS(int method) {
    const MemberRow* row = FindMember(method, &Facts::filterTiming);
    CTimeTable* t = row ? row->port->TimeTable() : nullptr;
    return t ? t : stepTable_.get();
}

// The filter members' own table for their ids, the algorithm table for every other id.
CTimeTable* I1::GetZeittabelleK(int method) {
    const MemberRow* row = FindMember(method, &Facts::filterTiming);
    CTimeTable* t = row ? row->port->TimeTable() : nullptr;
    return t ? t : algorithmTable_.get();
}

// Starts a count: the monitor from 0 towards maximum, and for an id whose member has its own counter that counter
// from the given state. Returns 0.
int I1::InitZeitManagement(int method, int remainder, int startRemainder, int count, int maximum) {
    monitor_.ResetCounter();
    monitor_.max = maximum;
    if (const MemberRow* row = FindMember(method, &Facts::ownCounter))
        row->port->InitCount(remainder, startRemainder, count, maximum);
    return 0;
}

// The own counter's state for an id whose member has one; other ids leave the variables as they are. Returns 0.
int I1::GetZeitManagement(int method, int& remainder, int& startRemainder, int& count) {
    if (const MemberRow* row = FindMember(method, &Facts::ownCounter))
        row->port->GetCount(remainder, startRemainder, count);
    return 0;
}

// Border width the id's variant loses over all its passes (asking a hue variant also clamps its settings and fixes
// its pass count for the next run); 60 for an id no variant answers and when the variant throws.
int I1::GetMaxBMIRand(int method) {
    int id = method;
    for (const FixedCountRow& fixed : kFixedCountRows)
        if (fixed.Names(method))
            id = fixed.borderOf;
    const MemberRow* row = FindMember(id, &Facts::border);
    if (!row)
        return kUnknownBorder;
    int width = kUnknownBorder;
    if (CatchInt([&] {
            width = row->port->MaxRand();
            return 0;
        }) != 0)
        return kUnknownBorder;
    return width;
}

// Progress units of one run of the id's variant on an area of an image of the image's size; the fixed count of
// the ids that have one; 0 for other ids, for a missing argument and when the variant throws.
int I1::GetMaxSendCount(int method, CBereich_Offset* area, CI2Matrix* image) {
    for (const FixedCountRow& fixed : kFixedCountRows)
        if (fixed.Names(method))
            return fixed.units;
    const MemberRow* row = FindMember(method, &Facts::sendCount);
    if (!row || !area || !image)
        return 0;
    int units = 0;
    if (CatchInt([&] {
            units = greenFlag_ && row->facts.greenCount ? row->port->MaxSendCountGreen(area, image)
                                                        : row->port->MaxSendCount(area, image);
            return 0;
        }) != 0)
        return 0;
    return units;
}

// Units of a core pass plus its four border strips: the right strip counts as the left one, the bottom strip as
// the top one. Each strip is counted on an area and a pixel-less image of its source rectangle's size.
int I1::GetMaxSendCountMitRand(int method, CBereich_Offset* area, CI2Matrix* image) {
    if (!area || !image)
        return 0;
    long long units = GetMaxSendCount(method, area, image);
    RandBereiche000 split(image, area);
    split.SetRand(GetMaxBMIRand(method));
    auto stripUnits = [&](const CBereich_Offset& source) -> long long {
        const long long h = source.height(), w = source.width();
        if (h < 1 || w < 1 || h > INT_MAX || w > INT_MAX)
            return 0;
        CBereich_Offset stripArea;
        stripArea.Init(0, 0, static_cast<int>(w - 1), static_cast<int>(h - 1));
        stripArea.flag = false;
        stripArea.phase = source.phase;
        CI2Matrix descriptor;
        descriptor.rows = static_cast<int>(h);
        descriptor.columns = static_cast<int>(w);
        return 2LL * GetMaxSendCount(method, &stripArea, &descriptor);
    };
    CBereich_Offset source, target;
    split.GetLinkenRandBereich(&source, &target);
    units += stripUnits(source);
    split.GetOberenRandBereich(&source, &target);
    units += stripUnits(source);
    return dlx::ClampTo<int>(units, INT_MIN, INT_MAX);
}
