/*
 * Links ICC profiles into one LittleCMS transform and runs float colours through it. AddXform
 * opens a profile and Add settles its direction, checks it against the end of the chain and
 * appends it; Begin then builds the transform from the whole chain. Apply and ApplyPixels convert
 * from the module's encoding, run the transform and convert back, using the channel counts and
 * spaces that Begin recorded. An accepted profile drops the built transform, so Begin has to
 * follow the last addition.
 */
#include "dravolinex/colour/IccCmm.h"

#include <lcms2.h>

#include <algorithm>
#include <cstdint>

namespace dlx {

// One accepted profile, its direction settled when it was added. For an output the header's two
// spaces are swapped: an RGB profile with a Lab PCS then has src Lab and dst RGB. The chain owns
// the handle until the destructor closes it.
struct IccCmm::Link {
    cmsHPROFILE profile;
    cmsUInt32Number intent;
    bool input;   // device (or source) to PCS; an output is PCS to device
    uint32_t src; // the space it reads and the space it writes in its direction
    uint32_t dst;
};

namespace {

constexpr std::size_t kMaxBlock = std::size_t(0xFFFFFFFFu); // the profile size field is 32 bits
constexpr std::size_t kHeaderSize = 128;
constexpr std::size_t kMaxProfiles = 254; // LittleCMS links at most 255

// Swallows LittleCMS's error messages; failures reach the caller as status values instead.
void Quiet(cmsContext, cmsUInt32Number, const char*) {}

// Signatures are kept as plain 32-bit values: a profile may hold any value there.
bool IsPcs(uint32_t s) {
    return s == cmsSigXYZData || s == cmsSigLabData;
}

// Lab may follow XYZ and the reverse, but RGB may follow only RGB.
bool Compatible(uint32_t a, uint32_t b) {
    return a == b || (IsPcs(a) && IsPcs(b));
}

// The module's float encoding to LittleCMS's float conventions, and back.
void ToLcms(uint32_t space, const float* v, float* o, unsigned n) {
    // Encoded (0.5, 0.5, 0.5) becomes L 50, a -0.5, b -0.5; a neutral a or b is encoded as 128 /
    // 255, about 0.502.
    if (space == cmsSigLabData) {
        o[0] = v[0] * 100.0f;
        o[1] = v[1] * 255.0f - 128.0f;
        o[2] = v[2] * 255.0f - 128.0f;
    } else if (space == cmsSigXYZData) {
        // An encoded 0.5 stands for an XYZ value of about 0.99998, and an encoded 1 for just under
        // 2.
        for (unsigned c = 0; c < 3; ++c)
            o[c] = v[c] * (65535.0f / 32768.0f);
    } else {
        for (unsigned c = 0; c < n; ++c)
            o[c] = v[c];
    }
}

void FromLcms(uint32_t space, const float* v, float* o, unsigned n) {
    if (space == cmsSigLabData) {
        o[0] = v[0] / 100.0f;
        o[1] = (v[1] + 128.0f) / 255.0f;
        o[2] = (v[2] + 128.0f) / 255.0f;
    } else if (space == cmsSigXYZData) {
        for (unsigned c = 0; c < 3; ++c)
            o[c] = v[c] * (32768.0f / 65535.0f);
    } else {
        for (unsigned c = 0; c < n; ++c)
            o[c] = v[c];
    }
}

} // namespace

// lastInput_ starts as the opposite of firstInput because Add gives each new profile the direction
// opposite to the last one.
IccCmm::IccCmm(icColorSpaceSignature source, icColorSpaceSignature destination, bool firstInput)
    : source_(source), destination_(destination), lastInput_(!firstInput) {
    context_ = cmsCreateContext(nullptr, nullptr);
    if (context_ != nullptr)
        cmsSetLogErrorHandlerTHR(static_cast<cmsContext>(context_), Quiet);
}

IccCmm::~IccCmm() {
    // The context is deleted last, since the transform and the profiles were created in it.
    DropTransform();
    for (Link& l : chain_)
        cmsCloseProfile(l.profile);
    if (context_ != nullptr)
        cmsDeleteContext(static_cast<cmsContext>(context_));
}

// Clearing the pointer makes Begun false and lets this be called repeatedly without deleting
// twice.
void IccCmm::DropTransform() {
    if (transform_ != nullptr)
        cmsDeleteTransform(static_cast<cmsHTRANSFORM>(transform_));
    transform_ = nullptr;
}

icStatusCMM IccCmm::AddXform(const icChar* path, icRenderingIntent intent, icXformInterp, icXformLutType lutType,
                             bool) {
    if (path == nullptr || context_ == nullptr)
        return icCmmStatCantOpenProfile;
    // A file that cannot be opened arrives in Add as a null handle and gives the same status as a
    // null path.
    return Add(cmsOpenProfileFromFileTHR(static_cast<cmsContext>(context_), path, "r"), intent, lutType);
}

icStatusCMM IccCmm::AddXform(const icUInt8Number* data, std::size_t size, icRenderingIntent intent, icXformInterp,
                             icXformLutType lutType, bool) {
    // The size is tested first so that the four header bytes read below exist.
    if (data == nullptr || size < kHeaderSize || size > kMaxBlock || context_ == nullptr)
        return icCmmStatCantOpenProfile;
    // The header's own size must fit the block: a cut profile is refused before any tag is read.
    const uint32_t declared = uint32_t(data[0]) << 24 | uint32_t(data[1]) << 16 | uint32_t(data[2]) << 8 | data[3];
    // Bytes 00 00 02 0C declare 524 bytes, so a block of 400 is refused; a block longer than
    // declared is accepted.
    if (declared > size || declared < kHeaderSize)
        return icCmmStatCantOpenProfile;
    return Add(cmsOpenProfileFromMemTHR(static_cast<cmsContext>(context_), data, static_cast<cmsUInt32Number>(size)),
               intent, lutType);
}

// Takes over the opened handle: acceptance moves it into chain_, and a refusal closes it and
// leaves the chain, the next direction and any built transform as they were.
icStatusCMM IccCmm::Add(void* opened, icRenderingIntent intent, icXformLutType lutType) {
    cmsHPROFILE h = static_cast<cmsHPROFILE>(opened);
    if (h == nullptr)
        return icCmmStatCantOpenProfile;
    auto refuse = [h](icStatusCMM s) {
        cmsCloseProfile(h);
        return s;
    };
    if (lutType != icXformLutColor)
        return refuse(icCmmStatBadLutType);
    if (intent != icUnknownIntent && static_cast<uint32_t>(intent) > 3u)
        return refuse(icCmmStatBadXform);
    if (chain_.size() >= kMaxProfiles)
        return refuse(icCmmStatBadXform);

    const uint32_t space = cmsGetColorSpace(h), pcs = cmsGetPCS(h), cls = cmsGetDeviceClass(h);
    // The spaces are first set as for an input, device to PCS, and swapped further down for an
    // ordinary output.
    Link link{h, 0, !lastInput_, space, pcs};
    if (cls == cmsSigNamedColorClass)
        return refuse(icCmmStatBadSpaceLink);
    // A device link runs one way only, so it cannot fill an output position.
    if (cls == cmsSigLinkClass) {
        if (!link.input)
            return refuse(icCmmStatBadSpaceLink);
    } else if (cls == cmsSigAbstractClass) {
        // Counting it as an input keeps the alternation going: after an RGB input and an abstract
        // profile, the next profile is an output again.
        if (!link.input) {
            intent = icPerceptual;
            link.input = true;
        }
    } else if (!link.input) {
        link.src = pcs;
        link.dst = space;
    }

    // The first profile is held against the constructor's source space, later ones against what
    // the previous link writes.
    const bool fits = chain_.empty() ? (source_ == icSigUnknownData || Compatible(link.src, source_))
                                     : Compatible(link.src, chain_.back().dst);
    if (!fits)
        return refuse(icCmmStatBadSpaceLink);

    if (intent == icUnknownIntent) {
        const cmsUInt32Number header = cmsGetHeaderRenderingIntent(h);
        // An input whose header says 1 followed by an output of unknown intent gives both intent
        // 1. A header value above 3 falls back to 0, perceptual.
        link.intent = link.input ? (header <= 3 ? header : 0) : (chain_.empty() ? 0 : chain_.back().intent);
    } else {
        link.intent = static_cast<cmsUInt32Number>(intent);
    }
    // A profile without any transform for its direction could never be linked.
    const cmsUInt32Number direction = link.input ? LCMS_USED_AS_INPUT : LCMS_USED_AS_OUTPUT;
    // A profile lacking the wanted intent still passes if it supports the perceptual one. Device
    // links and abstract profiles are exempt from this test.
    if (cls != cmsSigLinkClass && cls != cmsSigAbstractClass && !cmsIsIntentSupported(h, link.intent, direction) &&
        !cmsIsIntentSupported(h, INTENT_PERCEPTUAL, direction))
        return refuse(icCmmStatProfileMissingTag);

    chain_.push_back(link);
    lastInput_ = link.input;
    DropTransform(); // a changed chain needs a new Begin
    return icCmmStatOk;
}

icStatusCMM IccCmm::Begin() {
    // Dropped before anything can fail, so an unsuccessful Begin leaves no earlier transform in
    // use.
    DropTransform();
    if (chain_.empty() || context_ == nullptr)
        return icCmmStatBadXform;
    const Link& first = chain_.front();
    const Link& last = chain_.back();
    // The format follows the side of the profile that the chain end uses, its colour space or its
    // PCS, with 4-byte float channels.
    const cmsUInt32Number inFormat = first.src == static_cast<uint32_t>(cmsGetColorSpace(first.profile))
                                         ? cmsFormatterForColorspaceOfProfile(first.profile, 4, TRUE)
                                         : cmsFormatterForPCSOfProfile(first.profile, 4, TRUE);
    const cmsUInt32Number outFormat = last.dst == static_cast<uint32_t>(cmsGetColorSpace(last.profile))
                                          ? cmsFormatterForColorspaceOfProfile(last.profile, 4, TRUE)
                                          : cmsFormatterForPCSOfProfile(last.profile, 4, TRUE);
    const unsigned nIn = T_CHANNELS(inFormat), nOut = T_CHANNELS(outFormat);
    // Apply's local arrays and the callers' pixels hold three floats, so a CMYK end with its four
    // channels has to be refused here.
    if ((nIn != 1 && nIn != 3) || (nOut != 1 && nOut != 3) || T_EXTRA(inFormat) != 0 || T_EXTRA(outFormat) != 0)
        return icCmmStatBadSpaceLink;

    // Parallel arrays with one entry per link, in chain order: black point compensation off, the
    // link's own intent, and full adaptation.
    std::vector<cmsHPROFILE> profiles;
    std::vector<cmsBool> bpc;
    std::vector<cmsUInt32Number> intents;
    std::vector<cmsFloat64Number> adaptation;
    for (const Link& l : chain_) {
        profiles.push_back(l.profile);
        bpc.push_back(FALSE);
        intents.push_back(l.intent);
        adaptation.push_back(1.0);
    }
    // The null and 0 mean no gamut check profile. The flags turn off the one-pixel cache and the
    // optimisation of the linked pipeline.
    cmsHTRANSFORM xf = cmsCreateExtendedTransform(
        static_cast<cmsContext>(context_), static_cast<cmsUInt32Number>(profiles.size()), profiles.data(), bpc.data(),
        intents.data(), adaptation.data(), nullptr, 0, inFormat, outFormat, cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE);
    if (xf == nullptr)
        return icCmmStatBadXform;
    // Recorded together and only on success, so the channel counts and spaces match the transform
    // whenever transform_ is set.
    transform_ = xf;
    inChannels_ = nIn;
    outChannels_ = nOut;
    inSpace_ = first.src;
    outSpace_ = last.dst;
    return icCmmStatOk;
}

icStatusCMM IccCmm::RemoveAllIO() {
    return transform_ != nullptr ? icCmmStatOk : icCmmStatBadXform;
}

icStatusCMM IccCmm::Apply(icFloatNumber* dst, const icFloatNumber* src) {
    if (transform_ == nullptr || dst == nullptr || src == nullptr)
        return icCmmStatIncorrectApply;
    // Going through local arrays is what allows dst and src to be the same buffer.
    float in[3], out[3];
    ToLcms(inSpace_, src, in, inChannels_);
    cmsDoTransform(static_cast<cmsHTRANSFORM>(transform_), in, out, 1);
    FromLcms(outSpace_, out, dst, outChannels_);
    return icCmmStatOk;
}

icStatusCMM IccCmm::ApplyPixels(icFloatNumber* pixels, std::size_t count) {
    // The limit, 715827882 pixels, keeps count * 3 below 2^31 and lets count fit LittleCMS's
    // 32-bit argument.
    if (transform_ == nullptr || pixels == nullptr || count > (std::size_t(1) << 31) / 3)
        return icCmmStatIncorrectApply;
    // The scratch rows only grow, so a stream of equal rows allocates once.
    if (in_.size() < count * 3) {
        in_.resize(count * 3);
        // Grown together with in_, so the size test on in_ covers both rows.
        out_.resize(count * 3);
    }
    // Pixels lie three floats apart, but LittleCMS gets them packed by channel count: for a grey
    // input, floats 0, 3 and 6 go to 0, 1 and 2.
    for (std::size_t i = 0; i < count; ++i)
        ToLcms(inSpace_, pixels + i * 3, in_.data() + i * inChannels_, inChannels_);
    cmsDoTransform(static_cast<cmsHTRANSFORM>(transform_), in_.data(), out_.data(),
                   static_cast<cmsUInt32Number>(count));
    // With a one-channel output only the first float of each pixel is replaced; the other two keep
    // their input values.
    for (std::size_t i = 0; i < count; ++i)
        FromLcms(outSpace_, out_.data() + i * outChannels_, pixels + i * 3, outChannels_);
    return icCmmStatOk;
}

} // namespace dlx
