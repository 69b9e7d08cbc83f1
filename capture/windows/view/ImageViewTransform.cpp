// The image view's orientation: quarter turns clockwise, then mirroring of the turned image, and the two
// transforms between image coordinates and image pane coordinates that every draw, hit test and drag uses.

#include "capture/windows/view/ImageView.h"

#include "platform/carbon/Controls.h"

namespace {

// The angles are formed from π in single precision.
constexpr float kViewPi = 3.14159265358979323846f;

// Each step acts after every earlier one.
CGAffineTransform thenStep(CGAffineTransform t, CGAffineTransform step) {
    return CGAffineTransformConcat(t, step);
}

// Mirrors the turned image left to right, then top to bottom, as asked; the same steps either way.
CGAffineTransform thenMirror(CGAffineTransform t, unsigned char flipHor, unsigned char flipVer, CGFloat w, CGFloat h) {
    if (flipHor) {
        t = thenStep(t, CGAffineTransformMakeScale(-1, 1));
        t = thenStep(t, CGAffineTransformMakeTranslation(w, 0));
    }
    if (flipVer) {
        t = thenStep(t, CGAffineTransformMakeScale(1, -1));
        t = thenStep(t, CGAffineTransformMakeTranslation(0, h));
    }
    return t;
}

}  // namespace

CGAffineTransform CImageView::CalcTransformation(CGRect paneRect, unsigned char withZoom) const {
    const CGFloat w = paneRect.size.width, h = paneRect.size.height;
    CGAffineTransform t = CGAffineTransformIdentity;
    if (withZoom)
        t = thenStep(t, CGAffineTransformMakeScale(zoom, zoom));
    switch (rotation) {
    case kRotationQuarter:
        t = thenStep(t, CGAffineTransformMakeRotation(kViewPi / 2));
        t = thenStep(t, CGAffineTransformMakeTranslation(w, 0));
        break;
    case kRotationHalf:
        t = thenStep(t, CGAffineTransformMakeRotation(kViewPi));
        t = thenStep(t, CGAffineTransformMakeTranslation(w, h));
        break;
    case kRotationThreeQuarters:
        t = thenStep(t, CGAffineTransformMakeRotation(3 * kViewPi / 2));
        t = thenStep(t, CGAffineTransformMakeTranslation(0, h));
        break;
    default:
        break;
    }
    return thenMirror(t, flipHor, flipVer, w, h);
}

CGAffineTransform CImageView::CalcTransformation_Back(CGRect paneRect, unsigned char withZoom) const {
    const CGFloat w = paneRect.size.width, h = paneRect.size.height;
    CGAffineTransform t = thenMirror(CGAffineTransformIdentity, flipHor, flipVer, w, h);
    switch (rotation) {
    case kRotationQuarter:
        t = thenStep(t, CGAffineTransformMakeTranslation(-w, 0));
        t = thenStep(t, CGAffineTransformMakeRotation(-kViewPi / 2));
        break;
    case kRotationHalf:
        t = thenStep(t, CGAffineTransformMakeTranslation(-w, -h));
        t = thenStep(t, CGAffineTransformMakeRotation(-kViewPi));
        break;
    case kRotationThreeQuarters:
        t = thenStep(t, CGAffineTransformMakeTranslation(0, -h));
        t = thenStep(t, CGAffineTransformMakeRotation(-3 * kViewPi / 2));
        break;
    default:
        break;
    }
    if (withZoom)
        t = thenStep(t, CGAffineTransformMakeScale(1.0f / zoom, 1.0f / zoom));
    return t;
}

CGPoint CImageView::PointToImageCGPoint(CGPoint panePoint) const {
    return CGPointApplyAffineTransform(panePoint, CalcTransformation_Back(PaneBounds(), true));
}

void CImageView::SetRotation(Rotation r) {
    rotation = r;
    HIScrollViewNavigate(scrollView, kHIScrollViewScrollToTop | kHIScrollViewScrollToLeft);
    ForceRecalc();
}

void CImageView::SetFlipHor(unsigned char flip) {
    flipHor = flip;
    HIViewSetNeedsDisplay(userPane, true);
}

void CImageView::SetFlipVer(unsigned char flip) {
    flipVer = flip;
    HIViewSetNeedsDisplay(userPane, true);
}
