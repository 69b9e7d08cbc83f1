/*
 * Gives a drawer its starting limits, edge and background, using its present content width as both
 * least and greatest width; a null drawer is ignored.
 */
#include "capture/windows/main/DrawerSetup.h"

void PrepareDrawerWindow(WindowRef drawer) {
    if (!drawer)
        return;
    Rect content{};
    GetWindowBounds(drawer, kWindowContentRgn, &content);
    const double width = content.right - content.left;
    const HISize minimum{width, 10}, maximum{width, 10000};
    SetWindowResizeLimits(drawer, &minimum, &maximum);
    SetDrawerPreferredEdge(drawer, kWindowEdgeRight);
    SetThemeWindowBackground(drawer, kThemeBrushDrawerBackground, false);
}
