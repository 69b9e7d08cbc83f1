#pragma once

// The loaded channel images of a fluorescence set (image i belongs to channel i) and the merged colour
// image made from them: each channel in the merge tinted by its wavelength, shifted by its offset and
// screen-blended over black. Main thread.

#include "capture/framework/prefs/CObjectList.h"
#include "capture/windows/gallery/FluorescenceDict.h"
#include "capture/windows/gallery/GalleryImage.h"

class CFluorescenceImage : public CObjectList {
public:
    CFluorescenceImage() = default;
    ~CFluorescenceImage() override = default;

    // Loads each channel's file from the folder in order: 0, fnfErr (-43) for a channel whose file is
    // missing (or whose name is no single component), or the first image's error; the images loaded
    // before stay.
    OSStatus Allocate(const FSRef* folder, CFluorescenceDict& set);
    // A new image with the default parameters and the record's intensity as brightness, loaded from
    // file and appended; on failure destroyed, its error answered.
    OSStatus AddImageForFilter(const FSRef* file, const CFluorescenceInfo& info);
    // Destroys the images (the set and the folder stay).
    void Free();
    // The record whose file is file (by identity) and its index; null when none.
    CFluorescenceInfo* GetInfoByFileRef(const FSRef* file, unsigned long* index) const;
    CGalleryImage* GetImageByFileRef(const FSRef* file) const;
    bool IsInList(const CGalleryImage* image) const;
    // Each image's brightness becomes its record's intensity.
    void UpdateIntensity();
    // Renders the merge into dest (pad, red, green, blue; the channel images' size): 0, or -108 when the
    // scratch picture cannot be had (dest is then black). Without a set or channels nothing is drawn. A
    // channel image of another size than dest adds nothing.
    OSStatus Merge(vImage_Buffer& dest);

    CGalleryImage* GetImage(unsigned long index) const;
    // The set of the last Allocate (null before).
    CFluorescenceDict* GetSet() const { return set_; }

private:
    FSRef folder_{};
    CFluorescenceDict* set_ = nullptr;
};
