// Any bytes as a stored settings atom container (the preferences hold them): each exporter and the
// compression dialog takes them or refuses them with paramErr, and a refusal leaves the settings
// byte for byte as they were.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/quicktime/ImageCompression.h"
#include "platform/quicktime/QuickTimeStandIn.h"

namespace {

bool same(Handle a, Handle b) {
    return GetHandleSize(a) == GetHandleSize(b) && std::memcmp(*a, *b, size_t(GetHandleSize(a))) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const long handles = CarbonStandInLiveHandleCount();
    Handle in = nullptr;
    if (PtrToHand(data, &in, long(size)) != noErr)
        return 0;
    static const OSType exporters[] = {kQTFileTypeTIFF, kQTFileTypePNG, kQTFileTypeJPEG};
    for (OSType t : exporters) {
        GraphicsExportComponent ci = OpenDefaultComponent(GraphicsExporterComponentType, t);
        Handle before = nullptr, after = nullptr;
        GraphicsExportGetSettingsAsAtomContainer(ci, &before);
        const ComponentResult r = GraphicsExportSetSettingsFromAtomContainer(ci, in);
        GraphicsExportGetSettingsAsAtomContainer(ci, &after);
        if ((r != noErr && r != paramErr) || (r == paramErr && !same(before, after)))
            std::abort();
        DisposeHandle(before);
        DisposeHandle(after);
        CloseComponent(ci);
    }
    ComponentInstanceSC sc = OpenDefaultComponent(StandardCompressionType, StandardCompressionSubTypeImage);
    Handle before = nullptr, after = nullptr;
    SCGetSettingsAsAtomContainer(sc, &before);
    const ComponentResult r = SCSetSettingsFromAtomContainer(sc, in);
    SCGetSettingsAsAtomContainer(sc, &after);
    if ((r != noErr && r != paramErr) || (r == paramErr && !same(before, after)))
        std::abort();
    DisposeHandle(before);
    DisposeHandle(after);
    CloseComponent(sc);
    DisposeHandle(in);
    if (CarbonStandInLiveHandleCount() != handles || QTStandInLiveComponentInstances() != 0)
        std::abort();
    return 0;
}
