// The image view's orientation: the transforms between image and image pane coordinates against quarter
// turns and mirrorings worked out by hand, the named cases, what the orientation setters do to the pane, and
// the image drawn the way the transforms say.

#include "ViewFixture.h"

#include <cmath>

namespace {

using namespace view_test;
using Transforms = ImageViewTest;

// The reference: a pixel position (x, y) of a W × H image at zoom z, turned r quarter turns clockwise, then
// mirrored left to right and top to bottom, in the pane's y-down coordinates.
CGPoint referenceForward(double x, double y, double W, double H, int r, bool flipHor, bool flipVer, double z) {
    // Scaling comes first, then the turn, then the mirrors. For (10, 5) in a 100 × 50 image at
    // zoom 2 and one turn: scaled (20, 10), pane 100 × 200, result (100 - 10, 20) = (90, 20).
    x *= z, y *= z;
    // The size of the pane after the turn: odd turns swap width and height.
    const double w = (r % 2 ? H : W) * z, h = (r % 2 ? W : H) * z;
    double px = x, py = y;
    switch (r) {
    case 1: px = w - y, py = x; break;      // the top row lands on the right edge
    case 2: px = w - x, py = h - y; break;  // upside down
    case 3: px = y, py = h - x; break;      // the top row lands on the left edge
    default: break;
    }
    // Mirrors use the turned pane's size, so left and right are those seen on screen, not those of
    // the stored image.
    if (flipHor)
        px = w - px;
    if (flipVer)
        py = h - py;
    return CGPointMake(px, py);
}

// Takes the count of quarter turns as the enum value, so kRotationNone to kRotationThreeQuarters
// must stay 0 to 3.
void orient(CImageView& view, int rotation, bool flipHor, bool flipVer) {
    view.SetRotation(Rotation(rotation));
    view.SetFlipHor(flipHor);
    view.SetFlipVer(flipVer);
}

// Checks forward and back, with and without zoom, for every pairing of three zooms, four turns and
// four mirrorings. The points are positions rather than pixels, so the far corner (100, 50) is
// valid too.
TEST_F(Transforms, EveryTurnAndMirroringMapsAsWorkedOutAndBack) {
    // Unequal sides, so that a mix-up of width and height shows.
    const double W = 100, H = 50;
    image(100, 50);
    const CGPoint points[] = {{0, 0}, {10, 5}, {100, 50}, {37.5, 12.25}, {99, 1}};
    for (float z : {1.0f, 2.0f, 0.5f}) {
        view_->SetZoom(z);
        for (int r = 0; r < 4; ++r)
            for (int flips = 0; flips < 4; ++flips) {
                // Bit 0 mirrors left to right and bit 1 top to bottom; 3 is both.
                const bool fh = flips & 1, fv = flips & 2;
                orient(*view_, r, fh, fv);
                HIRect pane{};
                // Read after orienting, because a turn swaps the pane's sides and the transforms
                // are built from these bounds.
                HIViewGetBounds(view_->GetImagePane(), &pane);
                // ASSERT, since with a wrong pane size each point after it would fail as well.
                ASSERT_FLOAT_EQ(pane.size.width, float((r % 2 ? H : W) * z));
                ASSERT_FLOAT_EQ(pane.size.height, float((r % 2 ? W : H) * z));
                const CGAffineTransform fwd = view_->CalcTransformation(pane, true);
                const CGAffineTransform plain = view_->CalcTransformation(pane, false);
                const CGAffineTransform back = view_->CalcTransformation_Back(pane, true);
                const CGAffineTransform plainBack = view_->CalcTransformation_Back(pane, false);
                for (const CGPoint& p : points) {
                    const CGPoint want = referenceForward(p.x, p.y, W, H, r, fh, fv, z);
                    const CGPoint got = CGPointApplyAffineTransform(p, fwd);
                    const std::string at = "r " + std::to_string(r) + " flips " + std::to_string(flips) + " zoom " +
                                           std::to_string(z) + " point " + std::to_string(p.x) + ", " +
                                           std::to_string(p.y);
                    EXPECT_NEAR(got.x, want.x, 1e-3) << at;
                    EXPECT_NEAR(got.y, want.y, 1e-3) << at;
                    // Starts from the view's own forward result, so this tests that the two are
                    // inverses, apart from the reference.
                    const CGPoint again = CGPointApplyAffineTransform(got, back);
                    EXPECT_NEAR(again.x, p.x, 1e-3) << at;
                    EXPECT_NEAR(again.y, p.y, 1e-3) << at;
                    // Takes no pane: it uses the view's current zoom and orientation and must
                    // agree with the backward transform.
                    const CGPoint picked = view_->PointToImageCGPoint(got);
                    EXPECT_NEAR(picked.x, p.x, 1e-3) << at;
                    EXPECT_NEAR(picked.y, p.y, 1e-3) << at;
                    // Without zoom the point is taken as already scaled.
                    const CGPoint scaled = CGPointMake(p.x * z, p.y * z);
                    // The pane bounds already include the zoom, so a point scaled beforehand lands
                    // on the same place as with fwd.
                    const CGPoint unzoomed = CGPointApplyAffineTransform(scaled, plain);
                    EXPECT_NEAR(unzoomed.x, want.x, 1e-3) << at;
                    EXPECT_NEAR(unzoomed.y, want.y, 1e-3) << at;
                    const CGPoint unzoomedBack = CGPointApplyAffineTransform(unzoomed, plainBack);
                    EXPECT_NEAR(unzoomedBack.x, scaled.x, 1e-3) << at;
                    EXPECT_NEAR(unzoomedBack.y, scaled.y, 1e-3) << at;
                }
            }
    }
}

// Results written out as numbers, independent of the reference function. A half turn and both
// mirrors cancel out, leaving (10, 5) × 3 = (30, 15). Three quarter turns give (5 × 2, 200 - 10 ×
// 2) = (10, 180).
TEST_F(Transforms, TheNamedCases) {
    image(100, 50);
    const auto near = [](CGPoint a, CGPoint b) { return std::abs(a.x - b.x) < 1e-3 && std::abs(a.y - b.y) < 1e-3; };
    struct Case {
        const char* what;
        Rotation rotation;
        bool flipHor, flipVer;
        float zoom;
        CGPoint in, out;
    } cases[] = {
        {"the worked example", kRotationQuarter, false, false, 2, {10, 5}, {90, 20}},
        {"upright: a pure scale", kRotationNone, false, false, 2, {10, 5}, {20, 10}},
        {"a half turn and both mirrors: the stored picture", kRotationHalf, true, true, 3, {10, 5}, {30, 15}},
        {"mirrored left to right", kRotationNone, true, false, 2, {10, 5}, {200 - 20, 10}},
        {"three quarter turns", kRotationThreeQuarters, false, false, 2, {10, 5}, {10, (100 - 10) * 2}},
    };
    for (const Case& c : cases) {
        view_->SetZoom(c.zoom);
        orient(*view_, c.rotation, c.flipHor, c.flipVer);
        HIRect pane{};
        HIViewGetBounds(view_->GetImagePane(), &pane);
        const CGAffineTransform fwd = view_->CalcTransformation(pane, true);
        EXPECT_TRUE(near(CGPointApplyAffineTransform(c.in, fwd), c.out)) << c.what;
        EXPECT_TRUE(near(view_->PointToImageCGPoint(c.out), c.in)) << c.what;
        // Upright and unmirrored, the matrix must hold exact zeros outside the scale, with no
        // rounding residue from a turn. Without zoom it is the identity in both directions.
        if (c.rotation == kRotationNone && !c.flipHor) {
            EXPECT_NEAR(fwd.a, c.zoom, 1e-6);
            EXPECT_NEAR(fwd.d, c.zoom, 1e-6);
            EXPECT_EQ(fwd.b, 0);
            EXPECT_EQ(fwd.c, 0);
            EXPECT_EQ(fwd.tx, 0);
            EXPECT_EQ(fwd.ty, 0);
            EXPECT_TRUE(CGAffineTransformIsIdentity(view_->CalcTransformation(pane, false)));
            EXPECT_TRUE(CGAffineTransformIsIdentity(view_->CalcTransformation_Back(pane, false)));
        }
    }
}

// Mirroring changes what is drawn inside the pane, so neither the scroll position nor the frame
// may move.
TEST_F(Transforms, ATurnScrollsToTheCornerAndSwapsThePaneAMirrorChangesNeither) {
    image(400, 300);
    view_->SetZoom(2);
    // At zoom 2 the pane is 800 × 600, so (120, 60) is within the range of (200, 100) and is not
    // cut.
    view_->ScrollTo(CGPointMake(120, 60));
    view_->SetFlipHor(1);
    EXPECT_EQ(scroll().x, 120);
    EXPECT_EQ(scroll().y, 60);
    // At zoom 1 the image fits in both turns, so the pane is centred: turned it is 300 × 400, at
    // ((600 - 300) / 2, (500 - 400) / 2) = (150, 50).
    view_->SetZoom(1);
    view_->SetRotation(kRotationQuarter);
    EXPECT_TRUE(CGRectEqualToRect(paneFrame(), CGRectMake(150, 50, 300, 400)));
    EXPECT_EQ(scroll().x, 0);
    EXPECT_EQ(scroll().y, 0);
    view_->SetFlipHor(0);
    view_->SetFlipVer(1);
    EXPECT_TRUE(CGRectEqualToRect(paneFrame(), CGRectMake(150, 50, 300, 400)));
    EXPECT_EQ(view_->GetFlipVer(), 1);
    EXPECT_EQ(view_->GetRotation(), kRotationQuarter);
}

// Four quarters of distinct colours; the pane's corners show them as the reference turns them.
TEST_F(Transforms, TheImageIsDrawnTurnedAndMirroredAsTheTransformsSay) {
    const uint32_t colours[2][2] = {{0xFF0000, 0x0000FF}, {0x00FF00, 0xFFFF00}};  // [row][column]
    const double W = 40, H = 20;
    // Each colour fills a quarter of 20 × 10 pixels: y picks the row, x the column.
    image(40, 20, [&](size_t x, size_t y) { return colours[y >= 10][x >= 20]; });
    view_->SetZoom(2);
    for (int r = 0; r < 4; ++r)
        for (int flips = 0; flips < 4; ++flips) {
            const bool fh = flips & 1, fv = flips & 2;
            orient(*view_, r, fh, fv);
            const carbon::testing::Pixels shown = driver_.renderPixels(window_);
            // Read again for each orientation, since centring moves the pane: 80 × 40 sits at
            // (260, 230), 40 × 80 at (280, 210).
            const HIRect frame = paneFrame();
            // Sample the middle of each image quarter where the reference puts it.
            for (int qy = 0; qy < 2; ++qy)
                for (int qx = 0; qx < 2; ++qx) {
                    // The middle of a quarter is 20 and 10 screen pixels from its edges at zoom 2,
                    // so blending at the borders cannot touch the sample.
                    const CGPoint at = referenceForward(qx * 20 + 10, qy * 10 + 5, W, H, r, fh, fv, 2);
                    // The picture fits without scrolling, so pane position plus frame origin is
                    // the window position. The mask drops alpha.
                    const uint32_t px = shown.at(frame.origin.x + at.x, frame.origin.y + at.y) & 0xFFFFFF;
                    // With four distinct colours, any two quarters exchanged by a wrong turn or
                    // mirror give a mismatch.
                    EXPECT_EQ(px, colours[qy][qx]) << "r " << r << " flips " << flips << " quarter " << qx << qy;
                }
        }
}

}  // namespace
