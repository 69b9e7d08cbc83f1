#pragma once

// The application bundle: its identifier (Info.plist's CFBundleIdentifier), by which the strings tables,
// the nib "main", resources and the custom view classes are found.

#include "platform/corefoundation/CoreFoundation.h"

#define kApplicationBundleIdentifierText "com.orvanta.OrvantaCapture"
#define kApplicationBundleIdentifier CFSTR(kApplicationBundleIdentifierText)
