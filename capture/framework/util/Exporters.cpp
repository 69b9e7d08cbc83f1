#include "capture/framework/util/Exporters.h"

#include <algorithm>
#include <cstring>

#include "capture/framework/util/TextNumbers.h"
#include "platform/carbon/MacMemory.h"
#include "platform/quicktime/Components.h"
#include "platform/quicktime/ImageCompression.h"

namespace {

constexpr OSType fourCC(const char (&s)[5]) {
    return (OSType(UInt8(s[0])) << 24) | (OSType(UInt8(s[1])) << 16) | (OSType(UInt8(s[2])) << 8) | OSType(UInt8(s[3]));
}

bool skipped(OSType type) {
    return type == fourCC("PNTG") || type == fourCC("TPIC") || type == fourCC(".SGI") || type == fourCC("PICT") ||
           type == fourCC("qtif");
}

}  // namespace

void GetImageExporters(ImageExportersCallback callback, void* userData) {
    if (!callback || !userData) {
        return;
    }
    ComponentDescription looking{};
    looking.componentType = GraphicsExporterComponentType;
    looking.componentFlagsMask = graphicsExporterIsBaseExporter;  // flag clear
    Handle nameHandle = NewHandle(0);
    for (Component c = FindNextComponent(nullptr, &looking); c; c = FindNextComponent(c, &looking)) {
        ComponentDescription cd{};
        Str255 name = {0};
        if (GetComponentInfo(c, &cd, nameHandle, nullptr, nullptr) == noErr && nameHandle && *nameHandle &&
            GetHandleSize(nameHandle) > 0) {
            const auto* p = reinterpret_cast<const unsigned char*>(*nameHandle);
            const size_t n = std::min<size_t>(p[0], size_t(GetHandleSize(nameHandle) - 1));
            name[0] = static_cast<unsigned char>(n);
            std::memcpy(name + 1, p + 1, n);
        }
        OSType type = 0, creator = 0;
        ComponentInstance ci = OpenComponent(c);
        if (!ci) {
            continue;
        }
        const ComponentResult err = GraphicsExportGetDefaultFileTypeAndCreator(ci, &type, &creator);
        CloseComponent(ci);
        if (err != noErr || skipped(type)) {
            continue;
        }
        if (!callback(0, name, type, false, userData)) {
            break;
        }
        if (type == fourCC("PNGf") || type == fourCC("TIFF")) {
            Str255 name16;
            std::memcpy(name16, name, size_t(name[0]) + 1);
            const unsigned char suffix[] = {7, '-', '1', '6', ' ', 'B', 'i', 't'};
            pstrcat(name16, suffix);
            if (!callback(1, name16, type, true, userData)) {
                break;
            }
        }
    }
    DisposeHandle(nameHandle);
}
