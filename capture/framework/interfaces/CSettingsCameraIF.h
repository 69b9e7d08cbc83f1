#pragma once
// What a settings file needs of the current camera: its entries written into, and read back from, the
// settings file's dictionary (the camera wrapper implements it; it shows its own alerts for missing
// entries). Main thread.

#include "platform/corefoundation/CoreFoundation.h"

class CSettingsCameraIF {
public:
    virtual void Save(CFMutableDictionaryRef dict) = 0;
    virtual void Load(CFDictionaryRef dict) = 0;
    virtual ~CSettingsCameraIF() = default;
};
