/*
 * Loads one image for each channel record and blends them into a single picture. Allocate stores
 * the folder and the set, then appends images in record order, and the other methods pair image
 * and record by that index; records added or removed afterwards would break the pairing until a
 * reload. Merge reads wavelength, offset and merge flag from the records on each call but not the
 * intensity, so UpdateIntensity has to run first when that has changed.
 */
#include "capture/windows/gallery/FluorescenceImage.h"

#include "capture/ImgLib/PlaneMemory.h"
#include "platform/quartz/CoreGraphics.h"

#include <cstdlib>
#include <memory>

OSStatus CFluorescenceImage::Allocate(const FSRef* folder, CFluorescenceDict& set) {
    if (!folder)
        return paramErr;
    folder_ = *folder;
    // The set is kept by address and not owned; it must outlive the later lookups and merges.
    set_ = &set;
    // Images are appended to those already held, so Free has to come before a second Allocate, or
    // image and record indexes no longer match.
    for (unsigned long i = 0; i < set.GetNumObjects(); ++i) {
        const CFluorescenceInfo* info = set.GetInfoByIndex(i);
        FSRef file;
        if (!info || !info->GetFileRef(folder, &file))
            return fnfErr;
        if (const OSStatus e = AddImageForFilter(&file, *info))
            return e;
    }
    return noErr;
}

OSStatus CFluorescenceImage::AddImageForFilter(const FSRef* file, const CFluorescenceInfo& info) {
    auto image = std::make_unique<CGalleryImage>();
    image->SetDefaultParameters();
    // This must follow SetDefaultParameters, which puts the brightness back to 1.
    image->SetBrightness(info.Intensity.value);
    if (const OSStatus e = image->Allocate(file, nullptr, nullptr, nullptr, nullptr))
        return e;
    // Until here the smart pointer destroys the image on an early return; release hands it to the
    // list, where Free destroys it.
    AddObject(image.release());
    return noErr;
}

void CFluorescenceImage::Free() {
    DestroyObjects();
}

CGalleryImage* CFluorescenceImage::GetImage(unsigned long index) const {
    return dynamic_cast<CGalleryImage*>(GetObjectByIndex(index));
}

CFluorescenceInfo* CFluorescenceImage::GetInfoByFileRef(const FSRef* file, unsigned long* index) const {
    if (!set_ || !file)
        return nullptr;
    for (unsigned long i = 0; i < set_->GetNumObjects(); ++i) {
        CFluorescenceInfo* info = set_->GetInfoByIndex(i);
        FSRef ref;
        // Each record's name is resolved in the folder again, and the file manager decides whether
        // both references mean the same file, so a record whose file has gone is passed over.
        if (info && info->GetFileRef(&folder_, &ref) && FSCompareFSRefs(&ref, file) == noErr) {
            if (index)
                *index = i;
            return info;
        }
    }
    return nullptr;
}

CGalleryImage* CFluorescenceImage::GetImageByFileRef(const FSRef* file) const {
    unsigned long index = 0;
    return GetInfoByFileRef(file, &index) ? GetImage(index) : nullptr;
}

bool CFluorescenceImage::IsInList(const CGalleryImage* image) const {
    return image && HasObject(image);
}

void CFluorescenceImage::UpdateIntensity() {
    if (!set_)
        return;
    // The loop counts images rather than records, because a load that stopped early leaves fewer
    // images than records.
    for (unsigned long i = 0; i < GetNumObjects(); ++i) {
        const CFluorescenceInfo* info = set_->GetInfoByIndex(i);
        if (CGalleryImage* image = GetImage(i); image && info)
            image->SetBrightness(info->Intensity.value);
    }
}

OSStatus CFluorescenceImage::Merge(vImage_Buffer& dest) {
    if (!set_ || set_->GetNumObjects() == 0)
        return noErr;
    CGColorSpaceRef rgb = CGColorSpaceCreateDeviceRGB();
    // The context draws straight into dest's memory, so releasing it later leaves the finished
    // pixels there.
    CGContextRef ctx =
        CGBitmapContextCreate(dest.data, dest.width, dest.height, 8, dest.rowBytes, rgb, kCGImageAlphaNoneSkipFirst);
    if (!ctx) {
        CGColorSpaceRelease(rgb);
        return paramErr;
    }
    const CGRect all = CGRectMake(0, 0, CGFloat(dest.width), CGFloat(dest.height));
    // The black fill needs the normal blend mode, since screening with black changes nothing and
    // would leave dest's old pixels. Screening then adds light without overflow: 0.5 over 0.5
    // gives 1 - 0.5 * 0.5 = 0.75.
    CGContextSetGrayFillColor(ctx, 0, 1);
    CGContextFillRect(ctx, all);
    CGContextSetBlendMode(ctx, kCGBlendModeScreen);
    const size_t bytes = dest.height * dest.rowBytes;
    void* scratch = ImgLibAllocate(bytes);
    if (!scratch) {
        CGContextRelease(ctx);
        CGColorSpaceRelease(rgb);
        return memFullErr;
    }
    vImage_Buffer channel{scratch, dest.height, dest.width, dest.rowBytes};
    for (unsigned long i = 0; i < set_->GetNumObjects(); ++i) {
        const CFluorescenceInfo* info = set_->GetInfoByIndex(i);
        CGalleryImage* image = GetImage(i);
        if (!info || !image || !info->UseWithMerge.value)
            continue;
        unsigned long h = 0, w = 0;
        image->GetInfo(&h, &w, nullptr, nullptr);
        if (h != dest.height || w != dest.width)
            continue; // rendering it would write past the scratch picture
        // A wavelength of zero or less is passed as 0, as a negative value would turn into a huge
        // unsigned one.
        const unsigned long nm = info->Wavelength.value > 0 ? static_cast<unsigned long>(info->Wavelength.value) : 0;
        image->UpdateImage(channel, &nm);
        // The provider reads scratch in place and has no release callback, so the picture must be
        // drawn and released before the next channel overwrites the memory.
        CGDataProviderRef pixels = CGDataProviderCreateWithData(nullptr, scratch, bytes, nullptr);
        CGImageRef picture = CGImageCreate(dest.width, dest.height, 8, 32, dest.rowBytes, rgb,
                                           kCGImageAlphaNoneSkipFirst, pixels, nullptr, false,
                                           kCGRenderingIntentDefault);
        const CGPoint shift = info->Offset.GetValue();
        // The context's y axis points up, so an offset of (3, -2) moves the channel 3 pixels right
        // and 2 down; what leaves the rectangle is clipped.
        if (picture)
            CGContextDrawImage(ctx, CGRectOffset(all, shift.x, shift.y), picture);
        CGImageRelease(picture);
        CGDataProviderRelease(pixels);
    }
    std::free(scratch);
    CGContextRelease(ctx);
    CGColorSpaceRelease(rgb);
    return noErr;
}
