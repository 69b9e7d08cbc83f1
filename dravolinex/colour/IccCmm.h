#pragma once

#include "dravolinex/colour/IccTypes.h"

#include <cstddef>
#include <vector>

// A colour management module over LittleCMS 2 with the surface the ICC profile transform calls: profiles are
// added in chain order, Begin builds the transform, Apply converts one colour in place and ApplyPixels a run of
// three-float pixels. Colours cross it in the module's float encoding: device channels 0 .. 1, Lab as
// (L / 100, (a + 128) / 255, (b + 128) / 255), XYZ as X * 32768 / 65535.
//
// Chain rules: the first profile is an input (device to PCS) when firstInput, and each next one alternates. A
// device link is allowed only as an input; an abstract profile in an output position is used PCS to PCS with
// the perceptual intent and counts as an input. Adjacent spaces must be equal or both PCS (XYZ, Lab), which
// are converted into each other. An unknown intent takes the header's intent for an input and the previous
// intent for an output (perceptual for the first).
//
// Where LittleCMS cannot do what the module's interface describes:
// - the interpolation choice is accepted and not used (LittleCMS interpolates three-input tables
//   tetrahedrally);
// - the float tags are always preferred when present, so useMpeTags false is accepted and not honoured;
// - named colour, preview and gamut transforms give icCmmStatBadLutType;
// - a profile whose own colour space is Lab or XYZ is used in the direction LittleCMS picks for it.
//
// Chains whose first input or last output is not 1 or 3 channels are refused at Begin, so Apply never writes
// more than three floats. One module serves one thread at a time.
namespace dlx {

class IccCmm {
public:
    explicit IccCmm(icColorSpaceSignature source = icSigUnknownData,
                    icColorSpaceSignature destination = icSigUnknownData, bool firstInput = true);
    ~IccCmm();
    IccCmm(const IccCmm&) = delete;
    IccCmm& operator=(const IccCmm&) = delete;

    // Adds a profile from a file or a memory block (copied; the caller may free it). Ok, or (nothing kept):
    // CantOpenProfile for an unreadable or malformed profile or a block over 4 GiB, BadSpaceLink for a profile
    // that does not fit the chain (also a named colour profile or a device link as an output), BadLutType for
    // any but the colour transform, BadXform for an intent outside the four or a chain of 255 profiles,
    // ProfileMissingTag for a profile with no transform for its direction.
    icStatusCMM AddXform(const icChar* path, icRenderingIntent intent, icXformInterp interp, icXformLutType lutType,
                         bool useMpeTags);
    icStatusCMM AddXform(const icUInt8Number* data, std::size_t size, icRenderingIntent intent, icXformInterp interp,
                         icXformLutType lutType, bool useMpeTags);
    // Builds the transform. Ok; BadXform without profiles or when LittleCMS cannot link them; BadSpaceLink for
    // chain ends that are not 1 or 3 channels. Until a successful Begin (and after any later AddXform) Apply
    // changes nothing.
    icStatusCMM Begin();
    // Ok after a successful Begin (the profiles are held in memory already), BadXform before.
    icStatusCMM RemoveAllIO();
    // dst := the chain applied to src (dst may be src). Reads as many floats as the first space has channels
    // and writes as many as the last one has. IncorrectApply (dst unchanged) without a successful Begin.
    icStatusCMM Apply(icFloatNumber* dst, const icFloatNumber* src);
    // The same for count interleaved three-float pixels in place, in one LittleCMS call.
    icStatusCMM ApplyPixels(icFloatNumber* pixels, std::size_t count);

    bool Begun() const { return transform_ != nullptr; }

private:
    struct Link;
    icStatusCMM Add(void* profile, icRenderingIntent intent, icXformLutType lutType);
    void DropTransform();

    void* context_ = nullptr;
    void* transform_ = nullptr;
    std::vector<Link> chain_;
    uint32_t source_;
    uint32_t destination_;
    bool lastInput_;
    // Of the built transform: channels and spaces at both ends, and scratch rows kept between calls.
    unsigned inChannels_ = 0, outChannels_ = 0;
    uint32_t inSpace_ = 0, outSpace_ = 0;
    std::vector<float> in_, out_;
};

} // namespace dlx
