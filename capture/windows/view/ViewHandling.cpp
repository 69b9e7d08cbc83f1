// Rotation and zoom buttons and context menus.
#include "capture/windows/view/ViewHandling.h"

#include <initializer_list>

#include "capture/framework/util/MenuItems.h"
#include "capture/framework/util/SystemKeys.h"
#include "capture/framework/util/ZoomSteps.h"

namespace {

// Turns button presses and context menu choices into calls on the owner. Each handler asks the
// callback for the current rotation, zoom or flip, works out the new value and hands it back. The
// menus are made on first use and kept, so the rotation or zoom tick set before a menu opens is
// taken off once it closes.
constexpr MenuItemIndex kRotationFlipHorItem = 6;
constexpr MenuItemIndex kRotationFlipVerItem = 7;
constexpr MenuCommand kZoomInCommand = 0x696E2020;   // 'in  '
constexpr MenuCommand kZoomOutCommand = 0x6F757420;  // 'out '
constexpr MenuCommand kZoomFitCommand = 0x6175746F;  // 'auto'

// The chosen item of a contextual menu without help item; 0 when none was chosen.
MenuItemIndex ChooseFromViewMenu(MenuRef menu, Point where) {
    UInt32 selectionType = 0;
    MenuID menuID = 0;
    MenuItemIndex item = 0;
    // An error and a menu closed without a choice both give 0, which no item can have, as menu
    // items count from 1.
    if (ContextualMenuSelect(menu, where, false, kCMHelpItemNoHelp, nullptr, nullptr, &selectionType, &menuID,
                             &item) != noErr ||
        selectionType != kCMMenuItemSelected)
        return 0;
    return item;
}

}  // namespace

CViewHandling::CViewHandling(CViewHandlingCallbackIF* callback) : callback_(callback) {}

// The menus go with the object: a window made again and again would otherwise leave one pair each time.
CViewHandling::~CViewHandling() {
    // Either menu is null if it was never opened. The ID is read from the menu, so this has to
    // come before the release.
    for (MenuRef menu : {rotationMenu_, zoomMenu_}) {
        if (menu) {
            DeleteMenu(GetMenuID(menu));
            ReleaseMenu(menu);
        }
    }
}

void CViewHandling::HandleButton_Rotation() {
    const Rotation r = callback_->GetRotation();
    // Steps 3, 2, 1, 0 and then 3 again; without the wrap, upright would give -1, which is no
    // rotation.
    callback_->RotationChanged(r == kRotationNone ? kRotationThreeQuarters : Rotation(r - 1));
    // Asked after the rotation is reported, so that the owner can fit the turned image, whose
    // width and height may have swapped.
    if (CommandPressed())
        callback_->ZoomChanged(callback_->CalcOptimalZoom());
}

void CViewHandling::HandleButton_ZoomIn() {
    callback_->ZoomChanged(CommandPressed() ? callback_->CalcOptimalZoom() : GetZoomInFactor(callback_->GetZoom()));
}

void CViewHandling::HandleButton_ZoomOut() {
    callback_->ZoomChanged(CommandPressed() ? callback_->CalcOptimalZoom() : GetZoomOutFactor(callback_->GetZoom()));
}

void CViewHandling::HandleContextMenu_Rotation(Point where) {
    const Rotation r = callback_->GetRotation();
    if (!rotationMenu_)
        rotationMenu_ = InstallContextMenu(CFSTR("Rotation"));
    if (!rotationMenu_)
        return;
    // Items 1 to 4 stand for rotations 0 to 3: a half turn, 2, ticks item 3.
    const MenuItemIndex current = MenuItemIndex(r + 1);
    CheckMenuItem(rotationMenu_, current, true);
    CheckMenuItem(rotationMenu_, kRotationFlipHorItem, callback_->GetFlipHor() != 0);
    CheckMenuItem(rotationMenu_, kRotationFlipVerItem, callback_->GetFlipVer() != 0);
    const MenuItemIndex item = ChooseFromViewMenu(rotationMenu_, where);
    CheckMenuItem(rotationMenu_, current, false);
    if (item >= 1 && item <= 4) {
        const Rotation chosen = Rotation(item - 1);
        // Picking the ticked rotation changes nothing, not even the zoom with Command held.
        if (chosen != r) {
            callback_->RotationChanged(chosen);
            if (CommandPressed())
                callback_->ZoomChanged(callback_->CalcOptimalZoom());
        }
    } else if (item == kRotationFlipHorItem) {
        callback_->FlipHorChanged(callback_->GetFlipHor() ? 0 : 1);
    } else if (item == kRotationFlipVerItem) {
        callback_->FlipVerChanged(callback_->GetFlipVer() ? 0 : 1);
    }
}

void CViewHandling::HandleContextMenu_Zoom(Point where) {
    if (!zoomMenu_) {
        zoomMenu_ = InstallContextMenu(CFSTR("Zoom"));
        if (zoomMenu_)
            BuildZoomMenu(zoomMenu_);
    }
    if (!zoomMenu_)
        return;
    const float z = callback_->GetZoom();
    const int index = GetZoomIndex(z);
    // A negative index means no step to tick; index 2 ticks item 3.
    if (index >= 0)
        CheckMenuItem(zoomMenu_, MenuItemIndex(index + 1), true);
    const MenuItemIndex item = ChooseFromViewMenu(zoomMenu_, where);
    if (index >= 0)
        CheckMenuItem(zoomMenu_, MenuItemIndex(index + 1), false);
    if (item == 0)
        return;
    MenuCommand command = 0;
    GetMenuItemCommandID(zoomMenu_, item, &command);
    float zoom;
    if (command == kZoomInCommand)
        zoom = GetZoomInFactor(z);
    else if (command == kZoomOutCommand)
        zoom = GetZoomOutFactor(z);
    else if (command == kZoomFitCommand)
        zoom = callback_->CalcOptimalZoom();
    else
        zoom = GetIndexedZoomFactor(int16_t(item - 1));
    callback_->ZoomChanged(zoom);
}
