#pragma once
// The frame around every export: the caller's API version, the private record copies adjusted to it and
// the one library object.

#include "quillet/api/QuilletRecords.h"

#include <atomic>
#include <cstddef>
#include <cstring>
#include <new>

class CQuillet;

namespace qlet_frame {

// The caller's API version; 0 until QLET_SetApiVersion. Read once per call.
extern std::atomic<int> myApiVersion;

// A field that API version 1 added: cleared in the copies made for callers of version 0 or less.
struct NewerField {
    size_t offset;
    size_t size;
};

// Per record type, its size and the fields cleared for version-0 callers.
template <class R> struct RecordTable;

template <> struct RecordTable<QLET_ACQUIS_PARA> { static constexpr NewerField kCleared[] = {{576, 4}}; };
template <> struct RecordTable<QLET_PROCESS_PARA> { static constexpr NewerField kCleared[] = {{0, 0}}; };
template <> struct RecordTable<QLET_IMAGE> { static constexpr NewerField kCleared[] = {{68, 4}, {72, 4}}; };
template <> struct RecordTable<QLET_SHADING_PARA> { static constexpr NewerField kCleared[] = {{576, 4}}; };
template <> struct RecordTable<QLET_ACQUIS_PARA_SCAN> { static constexpr NewerField kCleared[] = {{56, 4}}; };
// The assemble record itself keeps everything; the images it points to are cleared in place.
template <> struct RecordTable<QLET_ACQUIS_PARA_ASSEMBLE> { static constexpr NewerField kCleared[] = {{0, 0}}; };
template <> struct RecordTable<QLET_BLEMISH_SEARCH> { static constexpr NewerField kCleared[] = {{0, 0}}; };

// Clears the newer fields of `record` when `apiVersion` is 0 or less.
template <class R> void gate(R& record, int apiVersion) {
    if (apiVersion > 0)
        return;
    auto* bytes = reinterpret_cast<unsigned char*>(&record);
    for (const NewerField& f : RecordTable<R>::kCleared) {
        if (f.size != 0)
            std::memset(bytes + f.offset, 0, f.size);
    }
}

// Clears the image fields of API version 1 in the caller's own shot images of an assemble record.
void gateAssembleImages(const QLET_ACQUIS_PARA_ASSEMBLE& record, int apiVersion);

// Copies the records in argument order into their private copies: 2 at the first null pointer (nothing
// after it is looked at), else 0. Called as takeRecords(version, in1, copy1, in2, copy2, ...).
inline int takeRecords(int) {
    return 0;
}
template <class R, class... Rest> int takeRecords(int apiVersion, const R* in, R& copy, Rest&&... rest) {
    if (in == nullptr)
        return 2;
    std::memcpy(static_cast<void*>(&copy), in, sizeof(R));
    gate(copy, apiVersion);
    return takeRecords(apiVersion, static_cast<Rest&&>(rest)...);
}

// The library object, made on first use; a construction that throws is tried again by the next call.
CQuillet& library();

} // namespace qlet_frame

// Runs `body` (a callable returning int) so that nothing escapes the C API: an allocation failure or any
// other exception gives 1.
template <class F> int qlet_guarded(F&& body) noexcept {
    try {
        return body();
    } catch (...) {
        return 1;
    }
}
