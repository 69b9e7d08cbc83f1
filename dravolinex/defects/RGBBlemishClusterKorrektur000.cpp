/*
 * Fills the plane pixels spoiled by sensor clusters, working in place. Korrektur stores the planes
 * and the list and takes the clusters in list order; InitMatrizen turns a cluster into three
 * masks, and ClusterdefektKorrektur runs passes over them until nothing is left or no step helps.
 * A mask byte is 0 for usable, 1 for spoiled and 2 for filled in the current pass. For a spoiled
 * pixel the direction methods collect estimates in a shared buffer and RichtungsMittelung picks
 * one. Results travel through members, so the order of mask setup, passes and recount has to be
 * kept.
 */
#include "dravolinex/defects/RGBBlemishClusterKorrektur000.h"

#include "dravolinex/foundation/Errors.h"
#include "dravolinex/foundation/SafeMath.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace {

// Keeps the ratio divisions defined: a grey value of 0 in the other plane divides as 1.
inline float atLeast1(uint16_t v) noexcept {
    return v < 1 ? 1.0f : float(v);
}

} // namespace

int RGBBlemishClusterKorrektur000::Korrektur(CI2Matrix* red, CI2Matrix* green, CI2Matrix* blue,
                                             CBlemishPixel2* list) {
    // The null tests stand before the sameSize calls, which would otherwise dereference a missing
    // plane.
    if (!red || !green || !blue || !list || !red->data || !green->data || !blue->data || !red->sameSize(*green) ||
        !red->sameSize(*blue))
        throw dlx::kErrSizeMismatch;
    red_ = red;
    green_ = green;
    blue_ = blue;
    list_ = list;
    // Reads the members stored just above, so it has to follow them.
    ParameterInitUndCheck();
    for (int i = 0; i < clusterCount_; ++i)
        ClusterdefektKorrektur(i);
    return 0;
}

int RGBBlemishClusterKorrektur000::ParameterInitUndCheck() {
    rows_ = red_->rows;
    columns_ = red_->columns;
    redPx_ = red_->data;
    greenPx_ = green_->data;
    bluePx_ = blue_->data;
    border_ = 4;
    // The list carries a count of its own beside the vector's; the smaller one wins and a negative
    // one becomes 0. With a count of 7 and 5 stored records, 5 clusters are worked on.
    clusterCount_ = std::clamp(list_->AnzClusterDefekte, 0, list_->ClusterDefektListe->count());
    clusters_ = list_->ClusterDefektListe;
    BenoetigteRichtungen = 3;
    return 0;
}

uint16_t RGBBlemishClusterKorrektur000::clampValue(long long v) const noexcept {
    const long long lo = std::max(0, MinGrauwert), hi = std::min(65535, MaxGrauwert);
    // The inner max keeps lo <= hi, which std::clamp requires, when the limits cross: MinGrauwert
    // 100 with MaxGrauwert 50 gives 100 for any input.
    return uint16_t(std::clamp(v, lo, std::max(lo, hi)));
}

int RGBBlemishClusterKorrektur000::Markiere4ShotPixel(int x, int y, uint8_t* mask) {
    // The mask has a margin of 4 on each side, so cluster position (0, 0) sits at mask row 4,
    // column 4. A block can reach one row and one column past the cluster, which is why the scans
    // run beyond its height and width.
    uint8_t* p = mask + ptrdiff_t(4 + y) * maskRowLength_ + (4 + x);
    p[0] = p[1] = p[maskRowLength_] = p[maskRowLength_ + 1] = 1;
    return 0;
}

int RGBBlemishClusterKorrektur000::InitMatrizen(int i) {
    const ClusterDefekt& cl = (*clusters_)[i];
    // Computed in 64 bits so that extreme list values cannot overflow the subtraction or the
    // bounds test.
    const long long r = (long long)cl.row - rowOffset_, c = (long long)cl.col - columnOffset_;
    const long long h = cl.height, w = cl.width;
    // The bounds leave room for the longest reach, three pixels from a spoiled one. With 100
    // columns and a width of 3, c may be 4 to 93: at 93 the last block ends in column 96 and t[3 *
    // s] reads column 99.
    if (!cl.mask || h < 1 || w < 1 || c < border_ || c + w - 1 > columns_ - 5 || r < border_ ||
        r + h - 1 > rows_ - 5)
        return -1;
    clusterRow_ = r;
    clusterColumn_ = c;
    clusterHeight_ = int(h);
    clusterWidth_ = int(w);
    maskRowLength_ = int(w + 8);
    maskRows_ = int(h + 8);
    const size_t size = size_t(maskRowLength_) * size_t(maskRows_);
    try {
        redMask_.assign(size, 0);
        greenMask_.assign(size, 0);
        blueMask_.assign(size, 0);
    } catch (const std::bad_alloc&) {
        ExitMatrizen();
        throw dlx::kErrNoMemory;
    }
    masksLive_ = true;
    RestRot = RestGruen = RestBlau = 0;
    const int phase = Phase & 3;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (!cl.mask[size_t(y) * size_t(w) + size_t(x)])
                continue;
            // Numbers the place in the 2 x 2 sensor pattern. With phase 0, red is at 0, blue
            // diagonally opposite at 0 ^ 3 = 3, and 1 and 2 are green. The parity is taken after
            // the offsets, so an odd change of an offset changes the colour assigned.
            const int pos = int((c + x) & 1) + 2 * int((r + y) & 1);
            if (pos == phase) {
                Markiere4ShotPixel(x, y, redMask_.data());
                RestRot += 4;
            } else if (pos == (phase ^ 3)) {
                Markiere4ShotPixel(x, y, blueMask_.data());
                RestBlau += 4;
            } else {
                Markiere4ShotPixel(x, y, greenMask_.data());
                // Blocks of two diagonal green neighbours share a pixel, so 8 is counted for 7
                // marks. The sum is an upper bound until the first recount replaces it.
                RestGruen += 4;
            }
        }
    RestGesamt = RestRot + RestGruen + RestBlau;
    return 0;
}

// The vectors keep their storage for the next cluster; only a failed allocation gives it back.
int RGBBlemishClusterKorrektur000::ExitMatrizen() {
    masksLive_ = false;
    return 0;
}

// f may set its own byte to 2 without disturbing the scan. mo and io address the same pixel in
// mask and image, mask index 4 being cluster row or column 0. The result counts the pixels
// visited, whether f filled them or not.
template <class F> int RGBBlemishClusterKorrektur000::forEachSpoiled(uint8_t* mask, F f) {
    int n = 0;
    for (int my = 4; my <= clusterHeight_ + 7; ++my) {
        const long long ir = clusterRow_ + my - 4;
        for (int mx = 4; mx <= clusterWidth_ + 7; ++mx) {
            const ptrdiff_t mo = ptrdiff_t(my) * maskRowLength_ + mx;
            if (mask[mo] != 1)
                continue;
            const ptrdiff_t io = ptrdiff_t(ir) * columns_ + ptrdiff_t(clusterColumn_ + mx - 4);
            f(mo, io);
            ++n;
        }
    }
    return n;
}

// Ends a pass for one mask: pixels filled in it become usable as neighbours from here on. The
// shortcut for 0 relies on count being the number left by InitMatrizen or the previous call.
int RGBBlemishClusterKorrektur000::ClusterdefektLoeschen(int count, uint8_t* mask) {
    if (count == 0)
        return 0;
    int ones = 0;
    for (int my = 4; my <= clusterHeight_ + 7; ++my)
        for (int mx = 4; mx <= clusterWidth_ + 7; ++mx) {
            uint8_t& b = mask[ptrdiff_t(my) * maskRowLength_ + mx];
            if (b == 2)
                b = 0;
            else if (b == 1)
                ++ones;
        }
    return ones;
}

// Belongs after a pass has gone over the three planes. Clearing the 2s between planes would let
// fresh estimates of one plane feed the ratios of the next, and the result would depend on the
// plane order.
void RGBBlemishClusterKorrektur000::recount() {
    RestRot = ClusterdefektLoeschen(RestRot, redMask_.data());
    RestGruen = ClusterdefektLoeschen(RestGruen, greenMask_.data());
    RestBlau = ClusterdefektLoeschen(RestBlau, blueMask_.data());
    RestGesamt = RestRot + RestGruen + RestBlau;
}

void RGBBlemishClusterKorrektur000::addEstimate() {
    // 16 slots hold the largest set, eight one-sided directions for each of two other planes.
    if (directionCount_ < 16) {
        values_[directionCount_] = currentValue_;
        errors_[directionCount_] = currentError_;
        ++directionCount_;
    }
}

//   t[-s] [t] t[s], o the intact other plane:  v = (t[-s] / o[-s] + t[s] / o[s]) o[0] / 2
int RGBBlemishClusterKorrektur000::RichtungsKorrelationIntern(uint8_t* mt, uint8_t* mo, uint16_t* t, uint16_t* o,
                                                             int s, int m) {
    // A 2 blocks the direction just as a 1 does, so values filled in this pass are not used as
    // input within it. The mask at o[0] is not tested here; the pass methods do that beforehand.
    if (mt[-m] || mt[m] || mo[-m] || mo[m])
        return 0;
    const float f = (float(t[-s]) / atLeast1(o[-s]) + float(t[s]) / atLeast1(o[s])) * float(o[0]) * 0.5f;
    const long long v = clampValue(dlx::SaturateToInt(f));
    currentValue_ = int(v);
    // Adds the bend at the estimate to the step between the two sides. With t = 100 and 120, o =
    // 50 and 60 and o[0] = 55, both ratios are 2, v is 110 and the error is 0 + 20 = 20.
    currentError_ = int(std::llabs(t[-s] + t[s] - 2 * v) + std::llabs((long long)t[s] - t[-s]));
    return 1;
}

//   [t] t[s] t[2s]:  v = (2 t[s] / o[s] - t[2s] / o[2s]) o[0]
int RGBBlemishClusterKorrektur000::RichtungsKorrelationExtern(uint8_t* mt, uint8_t* mo, uint16_t* t, uint16_t* o,
                                                             int s, int m) {
    if (mt[m] || mo[m] || mt[2 * m] || mo[2 * m])
        return 0;
    const float f = (2.0f * (float(t[s]) / atLeast1(o[s])) - float(t[2 * s]) / atLeast1(o[2 * s])) * float(o[0]);
    const long long v = clampValue(dlx::SaturateToInt(f));
    currentValue_ = int(v);
    // Judges the bend alone, as there is no far side to compare with. With t[s] = 100, t[2s] = 75,
    // both o at 50 and o[0] = 40, v is (4 - 1.5) x 40 = 100 and the error |75 + 100 - 200| = 25.
    currentError_ = int(std::llabs(t[2 * s] + v - 2 * (long long)t[s]));
    return 1;
}

//   t[-s] [t] t[s]:  v = floor((t[-s] + t[s]) / 2)
int RGBBlemishClusterKorrektur000::RichtungsInterpolation(uint8_t* mt, uint16_t* t, int s, int m) {
    if (mt[-m] || mt[m])
        return 0;
    // 101 and 104 give 205 >> 1 = 102, with an error of 1 + 3 = 4.
    const long long v = clampValue((int(t[-s]) + int(t[s])) >> 1);
    currentValue_ = int(v);
    currentError_ = int(std::llabs(t[-s] + t[s] - 2 * v) + std::llabs((long long)t[s] - t[-s]));
    return 1;
}

//   [t] t[s] t[2s] t[3s]:  v = 2 t[s] - t[2s]
int RGBBlemishClusterKorrektur000::RichtungsExtrapolation(uint8_t* mt, uint16_t* t, int s, int m) {
    if (mt[m] || mt[2 * m] || mt[3 * m])
        return 0;
    // The continued slope can leave the grey range on either side, hence the clamp. t[3s] enters
    // the error only, which rates the three intact pixels and not v: 100, 90, 85 give v = 110 and
    // an error of 5 + 10 = 15.
    const long long v = clampValue(2 * (long long)t[s] - t[2 * s]);
    currentValue_ = int(v);
    currentError_ = int(std::llabs((long long)t[s] + t[3 * s] - 2 * (long long)t[2 * s]) +
                        std::llabs((long long)t[2 * s] - t[s]));
    return 1;
}

// Nothing is averaged. At least one estimate must have been collected, or a value from an earlier
// pixel would come back; the pass methods test directionCount_ first. On ties the order of planes
// and strides decides.
int RGBBlemishClusterKorrektur000::RichtungsMittelung() {
    int best = 0;
    for (int k = 1; k < directionCount_; ++k)
        if (errors_[k] < errors_[best])
            best = k;
    return values_[best];
}

int RGBBlemishClusterKorrektur000::ClusterdefektKorrelationIntern(uint8_t* mt, uint8_t* mo, uint16_t* t,
                                                                 uint16_t* o) {
    const int C = columns_, M = maskRowLength_;
    // Entry k of s and m must describe the same line: vertical, rising, horizontal, falling. Four
    // entries are enough because the direction method looks at both sides.
    const int s[4] = {C, C - 1, 1, C + 1}, m[4] = {M, M - 1, 1, M + 1};
    int n = 0;
    for (int k = 0; k < 4; ++k)
        if (RichtungsKorrelationIntern(mt, mo, t, o, s[k], m[k])) {
            addEstimate();
            ++n;
        }
    return n;
}

int RGBBlemishClusterKorrektur000::ClusterdefektKorrelationExtern(uint8_t* mt, uint8_t* mo, uint16_t* t,
                                                                 uint16_t* o) {
    const int C = columns_, M = maskRowLength_;
    // Both ends of a line are separate directions here, listed clockwise from straight up. The two
    // arrays have to stay in step, or the mask would vouch for other pixels than those read.
    const int s[8] = {-C, 1 - C, 1, C + 1, C, C - 1, -1, -C - 1}, m[8] = {-M, 1 - M, 1, M + 1, M, M - 1, -1, -M - 1};
    int n = 0;
    for (int k = 0; k < 8; ++k)
        if (RichtungsKorrelationExtern(mt, mo, t, o, s[k], m[k])) {
            addEstimate();
            ++n;
        }
    return n;
}

int RGBBlemishClusterKorrektur000::ClusterdefektInterpolation(uint8_t* mt, uint16_t* t) {
    const int C = columns_, M = maskRowLength_;
    const int s[4] = {C, C - 1, 1, C + 1}, m[4] = {M, M - 1, 1, M + 1};
    int n = 0;
    for (int k = 0; k < 4; ++k)
        if (RichtungsInterpolation(mt, t, s[k], m[k])) {
            addEstimate();
            ++n;
        }
    return n;
}

int RGBBlemishClusterKorrektur000::ClusterdefektExtrapolation(uint8_t* mt, uint16_t* t) {
    const int C = columns_, M = maskRowLength_;
    const int s[8] = {-C, 1 - C, 1, C + 1, C, C - 1, -1, -C - 1}, m[8] = {-M, 1 - M, 1, M + 1, M, M - 1, -1, -M - 1};
    int n = 0;
    for (int k = 0; k < 8; ++k)
        if (RichtungsExtrapolation(mt, t, s[k], m[k])) {
            addEstimate();
            ++n;
        }
    return n;
}

int RGBBlemishClusterKorrektur000::ClusterdefektKorrekturMitKorrelationIntern(uint8_t* mt, uint8_t* m1, uint8_t* m2,
                                                                              uint16_t* t, uint16_t* o1,
                                                                              uint16_t* o2) {
    return forEachSpoiled(mt, [&](ptrdiff_t mo, ptrdiff_t io) {
        directionCount_ = 0;
        // Another plane takes part where its own pixel is intact, because that pixel scales the
        // ratio.
        if (m1[mo] == 0)
            ClusterdefektKorrelationIntern(mt + mo, m1 + mo, t + io, o1 + io);
        if (m2[mo] == 0)
            ClusterdefektKorrelationIntern(mt + mo, m2 + mo, t + io, o2 + io);
        if (directionCount_ >= 1) {
            t[io] = uint16_t(RichtungsMittelung());
            mt[mo] = 2;
        }
    });
}

int RGBBlemishClusterKorrektur000::ClusterdefektKorrekturMitKorrelationExtern(uint8_t* mt, uint8_t* m1, uint8_t* m2,
                                                                              uint16_t* t, uint16_t* o1,
                                                                              uint16_t* o2) {
    return forEachSpoiled(mt, [&](ptrdiff_t mo, ptrdiff_t io) {
        directionCount_ = 0;
        if (m1[mo] == 0)
            ClusterdefektKorrelationExtern(mt + mo, m1 + mo, t + io, o1 + io);
        if (m2[mo] == 0)
            ClusterdefektKorrelationExtern(mt + mo, m2 + mo, t + io, o2 + io);
        // The demand has to be exceeded: 3 asks for four directions, counted over both planes
        // together. The test for 1 matters once the demand is below 0, where an empty set would
        // otherwise pass.
        if (directionCount_ > BenoetigteRichtungen && directionCount_ >= 1) {
            t[io] = uint16_t(RichtungsMittelung());
            mt[mo] = 2;
        }
    });
}

int RGBBlemishClusterKorrektur000::ClusterdefektKorrekturMitInterpolation(uint8_t* mt, uint16_t* t) {
    return forEachSpoiled(mt, [&](ptrdiff_t mo, ptrdiff_t io) {
        directionCount_ = 0;
        ClusterdefektInterpolation(mt + mo, t + io);
        if (directionCount_ >= 1) {
            t[io] = uint16_t(RichtungsMittelung());
            mt[mo] = 2;
        }
    });
}

int RGBBlemishClusterKorrektur000::ClusterdefektKorrekturMitExtrapolation(uint8_t* mt, uint16_t* t) {
    return forEachSpoiled(mt, [&](ptrdiff_t mo, ptrdiff_t io) {
        directionCount_ = 0;
        ClusterdefektExtrapolation(mt + mo, t + io);
        // Same rule with the own plane alone, so a demand of 3 asks for four of the eight
        // directions.
        if (directionCount_ > BenoetigteRichtungen && directionCount_ >= 1) {
            t[io] = uint16_t(RichtungsMittelung());
            mt[mo] = 2;
        }
    });
}

int RGBBlemishClusterKorrektur000::ClusterdefektKorrektur(int i) {
    if (InitMatrizen(i) < 0)
        return -1;
    uint8_t *mr = redMask_.data(), *mg = greenMask_.data(), *mb = blueMask_.data();
    auto correlationPass = [&](bool inner) {
        if (RestRot > 0)
            inner ? ClusterdefektKorrekturMitKorrelationIntern(mr, mg, mb, redPx_, greenPx_, bluePx_)
                  : ClusterdefektKorrekturMitKorrelationExtern(mr, mg, mb, redPx_, greenPx_, bluePx_);
        if (RestGruen > 0)
            inner ? ClusterdefektKorrekturMitKorrelationIntern(mg, mr, mb, greenPx_, redPx_, bluePx_)
                  : ClusterdefektKorrekturMitKorrelationExtern(mg, mr, mb, greenPx_, redPx_, bluePx_);
        if (RestBlau > 0)
            inner ? ClusterdefektKorrekturMitKorrelationIntern(mb, mr, mg, bluePx_, redPx_, greenPx_)
                  : ClusterdefektKorrekturMitKorrelationExtern(mb, mr, mg, bluePx_, redPx_, greenPx_);
        recount();
    };
    // Two-sided ratios repeat while they fill something, since a filled pixel can serve its
    // neighbours in the next round. One-sided ratios step in when a round stalls; if they stall as
    // well, the own-plane steps take over.
    while (RestGesamt > 0) {
        const int before = RestGesamt;
        correlationPass(true);
        if (RestGesamt == before)
            correlationPass(false);
        if (RestGesamt >= before)
            break;
    }
    auto ownPass = [&](bool interpolate) {
        // A copy of the rests is enough here: a plane is filled from its own pixels, and the
        // counts change in the recount afterwards.
        const struct {
            int rest;
            uint8_t* m;
            uint16_t* t;
        } planes[3] = {{RestRot, mr, redPx_}, {RestGruen, mg, greenPx_}, {RestBlau, mb, bluePx_}};
        for (const auto& p : planes)
            if (p.rest > 0)
                interpolate ? ClusterdefektKorrekturMitInterpolation(p.m, p.t)
                            : ClusterdefektKorrekturMitExtrapolation(p.m, p.t);
        recount();
    };
    while (RestGesamt > 0) {
        const int before = RestGesamt;
        ownPass(true);
        if (RestGesamt < before)
            continue;
        ownPass(false);
        // A stalled round lowers the demand, so 3, 2, 1, 0 ask for four, three, two and finally
        // one direction. Below 0 the loop ends, which bounds the rounds even when a pixel has no
        // usable direction.
        if (RestGesamt == before)
            --BenoetigteRichtungen;
        if (BenoetigteRichtungen < 0)
            break;
    }
    ExitMatrizen();
    return 1;
}

int RGBBlemishClusterKorrektur000::SetParameter(int* ints, double*) {
    // ints needs two elements; null leaves the offsets as they are. They act from the next
    // InitMatrizen and stay set, since Korrektur does not reset them.
    if (ints) {
        rowOffset_ = ints[0];
        columnOffset_ = ints[1];
    }
    return 1;
}

int RGBBlemishClusterKorrektur000::GetParameter(int* ints, double*) {
    if (ints) {
        ints[0] = rowOffset_;
        ints[1] = columnOffset_;
    }
    return 1;
}
