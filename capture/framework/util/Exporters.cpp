/*
 * Walks the installed QuickTime graphics exporters and reports each usable one to a callback, some
 * of them twice. For each component the name is read first, then the component is opened just long
 * enough to ask for its default file type, which decides whether it is left out and whether a
 * 16-bit entry follows. One handle serves as the name buffer for the whole walk.
 */
#include "capture/framework/util/Exporters.h"

#include "platform/carbon/MacMemory.h"
#include "platform/quicktime/Components.h"
#include "platform/quicktime/ImageCompression.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

constexpr OSType kSkippedTypes[] = {kQTFileTypeMacPaint, kQTFileTypeTargaImage, kQTFileTypeSGIImage, kQTFileTypePicture,
                                    kQTFileTypeQuickTimeImage};
constexpr char k16BitSuffix[] = "-16 Bit";

bool skipped(OSType type) {
    return std::find(std::begin(kSkippedTypes), std::end(kSkippedTypes), type) != std::end(kSkippedTypes);
}

// The component's name as a length-prefixed string (empty when it has none).
void componentName(Component c, Handle buffer, Str255 name) {
    // Emptied first, so that a failed query or an empty handle leaves a valid string of length 0.
    name[0] = 0;
    if (GetComponentInfo(c, nullptr, buffer, nullptr, nullptr) != noErr || GetHandleSize(buffer) < 1)
        return;
    // The length byte is not taken beyond the data: a byte of 20 in an 11-byte handle gives 10
    // characters.
    const Size length = std::min<Size>(UInt8((*buffer)[0]), GetHandleSize(buffer) - 1);
    name[0] = UInt8(length);
    std::memcpy(name + 1, *buffer + 1, size_t(length));
}

} // namespace

void GetImageExporters(ImageExporterProc callback, void* userData) {
    if (!callback || !userData)
        return;
    Handle buffer = NewHandle(0);
    if (!buffer)
        return;
    // The zero type fields match anything. The last field is the flag mask: with the flags at 0,
    // only components whose base exporter bit is clear match.
    ComponentDescription looking{GraphicsExporterComponentType, 0, 0, 0, graphicsExporterIsBaseExporter};
    for (Component c = FindNextComponent(nullptr, &looking); c; c = FindNextComponent(c, &looking)) {
        Str255 name;
        componentName(c, buffer, name);
        GraphicsExportComponent exporter = OpenComponent(c);
        if (!exporter)
            continue;
        OSType fileType = 0, creator = 0;
        const ComponentResult got = GraphicsExportGetDefaultFileTypeAndCreator(exporter, &fileType, &creator);
        CloseComponent(exporter);
        if (got != noErr || skipped(fileType))
            continue;
        if (!callback(0, name, fileType, false, userData))
            break;
        if (fileType == kQTFileTypePNG || fileType == kQTFileTypeTIFF) {
            // A Str255 holds at most 255 characters, so the suffix is cut to fit: after a
            // 250-character name only 5 of its 7 characters are added.
            const size_t room = 255 - name[0];
            const size_t added = std::min(room, sizeof k16BitSuffix - 1);
            std::memcpy(name + 1 + name[0], k16BitSuffix, added);
            name[0] = UInt8(name[0] + added);
            if (!callback(1, name, fileType, true, userData))
                break;
        }
    }
    DisposeHandle(buffer);
}
