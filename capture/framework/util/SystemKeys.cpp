/*
 * Small queries to the system: its version, keys held at this moment, and sounds from the
 * application bundle's resources. The key functions share one reader of the keyboard map.
 */
#include "capture/framework/util/SystemKeys.h"

#include "capture/framework/util/ApplicationBundle.h"
#include "platform/carbon/Events.h"
#include "platform/carbon/Gestalt.h"
#include "platform/carbon/Resources.h"
#include "platform/carbon/Sound.h"

namespace {

enum : UInt16 { kKeySpace = 49, kKeyCommand = 55, kKeyShift = 56, kKeyOption = 58 };

// The map holds one bit per virtual key code, lowest bit first in each byte. Command, 55, is byte
// 6, bit 7.
bool isKeyDown(UInt16 keyCode) {
    KeyMap map{};
    GetKeys(map);
    const auto* bytes = reinterpret_cast<const UInt8*>(map);
    return (bytes[keyCode / 8] >> (keyCode % 8)) & 1u;
}

} // namespace

bool CheckSystem(SInt32 minimumVersion) {
    SInt32 version = 0;
    if (Gestalt(gestaltSystemVersion, &version) != noErr)
        return false;
    return version >= minimumVersion;
}

bool ShiftPressed() {
    return isKeyDown(kKeyShift);
}

bool OptionPressed() {
    return isKeyDown(kKeyOption);
}

bool CommandPressed() {
    return isKeyDown(kKeyCommand);
}

bool SpacePressed() {
    return isKeyDown(kKeySpace);
}

// The sound plays synchronously, so the resource can be released as soon as SndPlay returns and
// the bundle's map closed after that.
void PlaySound(SInt16 resourceID) {
    // The application's own resources come first, whether or not its map is open already.
    CFBundleRef bundle = CFBundleGetBundleWithIdentifier(kApplicationBundleIdentifier);
    const ResFileRefNum refNum = bundle ? CFBundleOpenBundleResourceMap(bundle) : -1;
    if (Handle sound = GetResource(kSoundResourceType, resourceID)) {
        SndPlay(nullptr, reinterpret_cast<SndListHandle>(sound), false);
        ReleaseResource(sound);
    }
    if (bundle)
        CFBundleCloseBundleResourceMap(bundle, refNum);
}
