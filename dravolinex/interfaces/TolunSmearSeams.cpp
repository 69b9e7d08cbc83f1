// Smear removal and seam correction of the processing interface: whole raw images corrected in place by a
// routine or class chosen by id, with the settings of blocks 13001 and 16001 and start and end lines.

#include "dravolinex/interfaces/TolunInterpolationsInterface1.h"
#include "dravolinex/interfaces/TolunMethodIds.h"
#include "dravolinex/interfaces/WholeImageFrame.h"
#include "dravolinex/interpolation/CDualOutputCorrectionRR00.h"
#include "dravolinex/interpolation/CDualOutputCorrectionRR01.h"
#include "dravolinex/interpolation/EntSchmierung.h"
#include "dravolinex/interpolation/TRGGBBitmapDestitchHV.h"

using namespace dlx::ifc;
namespace ids = dlx::ids;
using I1 = TolunInterpolationsInterface1;

namespace {

// Positions in the smear block.
constexpr int kSmearBinning = 0;                        // int: binning factor of the binned forms
constexpr int kSmearD0 = 0, kSmearD1 = 1, kSmearD2 = 2; // doubles
constexpr int kSeamPasses = 2;                          // int: also the tile correction's passes

using PlainSmear = int (*)(CI2Matrix*, double, double, int);
using BinnedSmear = int (*)(CI2Matrix*, double, double, double, int, int);

struct PlainRow {
    int id;
    const char* name;
    PlainSmear run;
};
struct BinnedRow {
    int id;
    const char* name;
    BinnedSmear run;
};

// clang-format off
constexpr PlainRow kUnbinnedRows[] = {
    {ids::kSmear000, "EntSchmierung000", EntSchmierung000},
    {ids::kSmear005, "EntSchmierung005", EntSchmierung005},
    {ids::kSmearKodak, "KodakEntSchmierung000", KodakEntSchmierung000},
};
constexpr PlainRow kUnbinnedDefault = {ids::kSmear003, "EntSchmierung003", EntSchmierung003};
constexpr BinnedRow kBinnedRows[] = {
    {ids::kSmear003, "BinningEntSchmierung001", BinningEntSchmierung001},
};
constexpr BinnedRow kBinnedDefault = {ids::kSmear000, "BinningEntSchmierung000", BinningEntSchmierung000};
// clang-format on

template <class Row, size_t N> const Row& Pick(const Row (&rows)[N], const Row& fallback, int id) noexcept {
    for (const Row& r : rows)
        if (r.id == id)
            return r;
    return fallback;
}

} // namespace

// Unbinned smear: 13002 EntSchmierung000, 13004 EntSchmierung005, 13005 the Kodak routine, any other id
// EntSchmierung003; doubles 0 and 1 of block 13001, clamped to the maximum grey value. Returns 0; 8 without an
// image.
int I1::Entschmierung(int method, CI2Matrix* image) {
    if (!image)
        return dlx::kErrSizeMismatch;
    const PlainRow& row = Pick(kUnbinnedRows, kUnbinnedDefault, method);
    const BlockStore& b = Store(Block::Smear);
    return WholeImageFrame(stepTable_.get(), busyFlag_, image, [&] {
        lastRan_ = row.name;
        row.run(image, b.doubles[kSmearD0], b.doubles[kSmearD1], MaxGrauwert());
        return 0;
    });
}

// Binned smear: 13003 BinningEntSchmierung001, any other id BinningEntSchmierung000; doubles 0 to 2 and the
// binning factor of block 13001. Returns 0; 8 without an image.
int I1::BinningEntschmierung(int method, CI2Matrix* image) {
    if (!image)
        return dlx::kErrSizeMismatch;
    const BinnedRow& row = Pick(kBinnedRows, kBinnedDefault, method);
    const BlockStore& b = Store(Block::Smear);
    return WholeImageFrame(stepTable_.get(), busyFlag_, image, [&] {
        lastRan_ = row.name;
        row.run(image, b.doubles[kSmearD0], b.doubles[kSmearD1], b.doubles[kSmearD2], b.ints[kSmearBinning],
                MaxGrauwert());
        return 0;
    });
}

// The Kodak routine whatever the id. Returns 0; 8 without an image.
int I1::KodakEntschmierung(int, CI2Matrix* image) {
    if (!image)
        return dlx::kErrSizeMismatch;
    const BlockStore& b = Store(Block::Smear);
    return WholeImageFrame(stepTable_.get(), busyFlag_, image, [&] {
        lastRan_ = "KodakEntSchmierung000";
        KodakEntSchmierung000(image, b.doubles[kSmearD0], b.doubles[kSmearD1], MaxGrauwert());
        return 0;
    });
}

// The binned Kodak routine whatever the id. Returns 0; 8 without an image.
int I1::KodakBinningEntschmierung(int, CI2Matrix* image) {
    if (!image)
        return dlx::kErrSizeMismatch;
    const BlockStore& b = Store(Block::Smear);
    return WholeImageFrame(stepTable_.get(), busyFlag_, image, [&] {
        lastRan_ = "KodakBinningEntSchmierung000";
        KodakBinningEntSchmierung000(image, b.doubles[kSmearD0], b.doubles[kSmearD1], b.doubles[kSmearD2],
                                     b.ints[kSmearBinning], MaxGrauwert());
        return 0;
    });
}

// Seams: 16003 and 16004 the dual-output corrections set from block 16001, 16002 the tile correction with the
// passes of int 2 of the block, any other id the tile correction with its default passes; each made for the call.
// Returns 0, or the int a correction throws (2 when its work image cannot be had; the image is then unchanged),
// with the end line written; 8 without an image.
int I1::Destitch(int method, CI2Matrix* image) {
    if (!image)
        return dlx::kErrSizeMismatch;
    BlockStore& b = Store(Block::Seam);
    return WholeImageFrame(stepTable_.get(), busyFlag_, image, [&] {
        return CatchInt([&] {
            auto dual = [&](CDualOutputCorrectionRR00& c, const char* name) {
                lastRan_ = name;
                c.SetParameter(b.ints, b.doubles);
                c.Destitch(image);
                return 0;
            };
            if (method == ids::kSeamDual00) {
                CDualOutputCorrectionRR00 c;
                return dual(c, "CDualOutputCorrectionRR00");
            }
            if (method == ids::kSeamDual01) {
                CDualOutputCorrectionRR01 c;
                return dual(c, "CDualOutputCorrectionRR01");
            }
            lastRan_ = "TRGGBBitmapDestitchHV";
            if (image->empty())
                return 0;
            TRGGBBitmapDestitchHV tiles(image->data, static_cast<unsigned int>(image->columns),
                                        static_cast<unsigned int>(image->rows));
            if (method == ids::kSeamTilesPasses)
                tiles.mode = b.ints[kSeamPasses];
            tiles.hvDestitch();
            return 0;
        });
    });
}
