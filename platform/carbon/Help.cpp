/*
 * Stores one help string and its content type on each control, replacing both together. The setter
 * turns Pascal text into a CFString, so the getter and the tag text reader deal only with
 * CFStrings. Localized content is stored as its key and looked up at each read.
 */
#include "platform/carbon/MacHelp.h"

#include "platform/carbon/ToolboxInternal.h"

extern "C" {

OSStatus HMSetControlHelpContent(ControlRef c, const HMHelpContentRec* in) {
    if (!carbon::isView(c))
        return paramErr;
    CFStringRef text = nullptr;
    // A null record counts as kHMNoContent and so clears the tag. Only the first content entry is
    // read.
    UInt32 type = in ? in->content[kHMMinimumContentIndex].contentType : UInt32(kHMNoContent);
    switch (type) {
    case kHMNoContent: break;
    case kHMCFStringContent:
    case kHMCFStringLocalizedContent:
        if (!in->content[0].u.tagCFString)
            return paramErr;
        text = CFStringCreateCopy(nullptr, in->content[0].u.tagCFString);
        break;
    case kHMPascalStrContent:
        // Byte 0 of a Pascal string is its length: 3,'a','b','c' gives "abc".
        text = CFStringCreateWithBytes(nullptr, in->content[0].u.tagString + 1, in->content[0].u.tagString[0],
                                       kCFStringEncodingMacRoman, false);
        type = kHMCFStringContent;
        break;
    default: return paramErr;
    }
    // The old string goes only after the new content was accepted, so a paramErr return leaves the
    // tag as it was.
    if (c->help)
        CFRelease(c->help);
    c->help = text;
    c->helpType = text ? type : 0;
    return noErr;
}

OSStatus HMGetControlHelpContent(ControlRef c, HMHelpContentRec* out) {
    if (!carbon::isView(c) || !out)
        return paramErr;
    *out = HMHelpContentRec{};
    out->version = kMacHelpVersion;
    out->tagSide = kHMDefaultSide;
    out->content[0].contentType = c->help ? c->helpType : UInt32(kHMNoContent);
    out->content[1].contentType = kHMNoContent;
    if (c->help)
        out->content[0].u.tagCFString = CFStringCreateCopy(nullptr, c->help);
    return noErr;
}

CFStringRef CarbonStandInCopyHelpTagText(ControlRef c) {
    if (!carbon::isView(c) || !c->help)
        return nullptr;
    // The key is also the fallback value, so a key missing from the table yields itself.
    if (c->helpType == kHMCFStringLocalizedContent)
        return CFBundleCopyLocalizedString(CFBundleGetMainBundle(), c->help, c->help, nullptr);
    return CFStringCreateCopy(nullptr, c->help);
}

} // extern "C"
