// Frame features, frame transfer and acquisition control: every step is one frame request, answered in the
// camera's "frame parameter" range. Frame requests carry no id, so those of one camera are serialised.
#include "vexilink/vexilink_callback_thread.h"
#include "vexilink/vexilinkprivate.h"

#include <pthread.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <numeric>

namespace {

constexpr uint32_t kFrameRequestTimeoutMs = 1000;
constexpr uint32_t kStartRequestTimeoutMs = 2000;
constexpr uint32_t kReceivesPerCallback = 50;
constexpr uint32_t kCallbacksPerFrame = 80;

// Outcome of one request. answered means that the wait ended with neither timeout nor disconnect,
// so it is also true when the camera refused; answer and received hold data only then. The initial
// result stands for a failed write, whose own code is kept in writeResult.
struct FrameAnswer {
    int32_t result = Vexil_RES_FAILED; // 1 failed write, 4 no memory, 6 timeout, -2 disconnect, or the success byte
    bool answered = false;
    vlk_frame_param_t answer{};
    size_t received = 0;
    int writeResult = 0; // the write's negative code when the request could not be written
};

// Sends one frame request and waits for its answer. Called with the hand-over held by handOver; returns with it
// released. The camera record must not be used after the call (look it up again).
FrameAnswer sendFrameRequest(vexilink_data_t* d, _VLKNode* camera, const vlk_frame_request_t& request, size_t length,
                             uint32_t timeoutMs, vlk_main_loop_guard& handOver) {
    FrameAnswer out;
    // Copied while the record may still be used, since the hand-over that protects camera is given
    // up below.
    const uint64_t guid = camera->guid;
    std::unique_ptr<vlk_frame_request_pending_t> rec(new (std::nothrow) vlk_frame_request_pending_t);
    if (!rec) {
        handOver.release();
        out.result = Vexil_RES_NO_MEMORY;
        return out;
    }
    vlk_init_event_helper(rec.get(), timeoutMs, guid);
    // Queued before the write, so that an answer arriving right after it already finds a record to
    // fill.
    vlk_pending_append(d->frameRequests, rec.get());
    uint8_t wire[VLK_FRAME_REQUEST_SIZE] = {};
    const size_t written = htonblock_copy(wire, reinterpret_cast<const uint8_t*>(&request), length);
    const int w = vlk_write_node(camera, C1394_ADDR_START_FRM_REQUEST, static_cast<uint32_t>(written), wire);
    // Given up before the wait, which can last the whole of timeoutMs. From here on camera is not
    // touched.
    handOver.release();
    if (w == 0) {
        out.result = vlk_wait_with_helper(rec.get());
        out.answered = out.result != Vexil_RES_TIMEOUT && out.result != Vexil_RES_DISCONNECTED;
    } else {
        vlk_trace("frame request write failed: %d", w);
        out.writeResult = w;
    }
    // The list holds a bare pointer to rec, so it has to leave the list on every path before the
    // unique_ptr frees it.
    vlk_pending_unlink(d->frameRequests, rec.get());
    if (out.answered) {
        // vlk_handle_arm_frame_param fills the record under this same lock.
        std::lock_guard<std::mutex> guard(rec->lock);
        std::memcpy(&out.answer, rec->answer, sizeof out.answer);
        out.received = rec->received;
    }
    return out;
}

// Result of a frame feature request: 1 failed write, else s, or s + 23 above 15.
int32_t featureResult(const FrameAnswer& a) {
    if (!a.answered)
        return a.result;
    // A success byte of 12 is returned as 12, while 16 becomes 16 + 23 = 39.
    const int32_t s = a.answer.success;
    return s > 15 ? s + Vexil_RES_CAMERA_ERROR : s;
}

// Result of an open or close request: s + 29 for every non-zero status.
int32_t channelResult(const FrameAnswer& a) {
    if (!a.answered)
        return a.result == Vexil_RES_TIMEOUT ? Vexil_RES_ISO_CHANNEL_STATUS + Vexil_RES_TIMEOUT : a.result;
    return a.answer.success == 0 ? 0 : a.answer.success + Vexil_RES_ISO_CHANNEL_STATUS;
}

// One feature request under the camera's frame request lock.
FrameAnswer featureRequest(vexilink_data_t* d, uint64_t guid, const vlk_frame_request_t& request, size_t length,
                           int32_t* result) {
    // The request lock comes before the hand-over, here and in the open, start, abort and close
    // paths. It may be held for a whole request by another thread, and waiting for it with the
    // hand-over taken would block everyone else who needs that.
    std::lock_guard<std::mutex> serial(vlk_frame_request_lock(guid));
    vlk_main_loop_guard handOver(d);
    FrameAnswer a;
    _VLKNode* camera = vlk_get_connected_camera(guid, true);
    if (!camera) {
        a.result = Vexil_RES_NOT_CONNECTED;
        *result = a.result;
        return a;
    }
    a = sendFrameRequest(d, camera, request, length, kFrameRequestTimeoutMs, handOver);
    *result = featureResult(a);
    vlk_trace("frame request success: %d status: %d length: %d action_code: %d", a.answer.success, a.answer.status,
              a.answer.length, a.answer.action);
    return a;
}

// Zero repetitions is how the start code recognises a frame type that is not open, so this marks
// every type as closed.
void clearSlots(_VLKNode* camera) {
    for (vlk_frame_slot_t& s : camera->slots)
        s = vlk_frame_slot_t{};
}

// Expects the hand-over held and returns with it held again, although sendFrameRequest releases it
// in between. A record that is no longer valid gets no request, only the local reset.
int closeIsoChannel(vexilink_data_t* d, uint64_t guid, vlk_main_loop_guard& handOver) {
    _VLKNode* camera = vlk_get_connected_camera(guid, false);
    int32_t result = 0;
    if (camera && camera->valid == 1) {
        vlk_frame_request_t request;
        vlk_build_frame_close(&request);
        FrameAnswer a = sendFrameRequest(d, camera, request, VLK_FRAME_REQUEST_SIZE, kFrameRequestTimeoutMs, handOver);
        result = channelResult(a);
        if (result != 0)
            vlk_trace("%s() failed: %d", "vlk_close_iso_channel", result);
        // The record may have been removed or replaced during the wait, so the old pointer is
        // given up for a new lookup.
        handOver.acquire();
        camera = vlk_get_connected_camera(guid, false);
    }
    if (camera) {
        // Reset whatever the camera answered. A negative channel is what closeTransfer,
        // Vexil_OpenFrameTransfer and Vexil_StartAcquisition take as not open.
        camera->channel = -1;
        camera->speed = 0x80000000u;
        camera->packetSize = 0;
        clearSlots(camera);
    }
    return result;
}

// Needs the camera's request lock held by the caller and does not take it itself, because
// Vexil_OpenFrameTransfer calls it with that lock held and a std::mutex cannot be locked twice.
// The order is acquisition, then the camera's channel, then the local reception. An error of the
// close request is reported before one of the shutdown.
Vexil_RES closeTransfer(vexilink_data_t* d, uint64_t guid) {
    vlk_main_loop_guard handOver(d);
    _VLKNode* camera = vlk_get_connected_camera(guid, false);
    if (!camera)
        return Vexil_RES_NOT_CONNECTED;
    // Closing a transfer that is not open counts as success and sends nothing.
    if (camera->channel < 0)
        return Vexil_RES_SUCCESS;
    vlk_camera_cleanup_acquisition(camera);
    const int result = closeIsoChannel(d, guid, handOver);
    // The channel counts as closed either way, so the reception goes too: a later open would set up a second
    // one over it.
    camera = vlk_get_connected_camera(guid, false);
    const int down = camera ? vlk_iso_shutdown(camera) : 0;
    if (result != 0)
        return result;
    if (down != 0) {
        vlk_trace("%s() vlk_iso_shutdown() failed: %d", "Vexil_CloseFrameTransfer", down);
        return Vexil_RES_FAILED;
    }
    vlk_trace("%s() successfully closed iso channel", "Vexil_CloseFrameTransfer");
    return Vexil_RES_SUCCESS;
}

Vexil_RES setFrameParameters(uint64_t guid, const Vexil_FRAME_FEATURES* features, int32_t mode) {
    VLK_TRACE_FN(Vexil_LOG_FRAMES, Vexil_LOG_LEVEL_INTERNAL, "vlk_set_frame_parameters()");
    vexilink_data_t* d = vlk_data();
    if (!d)
        return Vexil_RES_NOT_INITIALIZED;
    if (!features)
        return Vexil_RES_INVALID_PARAMETER;
    vlk_activation_scope active;
    // A count of 0 and one of exactly VLK_SET_FEATURES_MAX both pass. The bound is tested before
    // the request is built from the entries.
    if (features->count < 0 || features->count > static_cast<int32_t>(VLK_SET_FEATURES_MAX)) {
        // The connection is checked first.
        vlk_main_loop_guard handOver(d);
        if (!vlk_get_connected_camera(guid, true))
            return Vexil_RES_NOT_CONNECTED;
        return Vexil_RES_INVALID_PARAMETER;
    }
    for (int32_t i = 0; i < features->count; ++i)
        vlk_trace("vlk_set_frame_param() i: %d id: %d, value: %d", i, static_cast<int>(features->entry[i].id),
                  static_cast<int>(features->entry[i].value));
    vlk_frame_request_t request;
    // Only the length that was built goes out, unlike the open, close, start and abort requests,
    // which are sent at full size.
    const size_t length = vlk_build_frame_set(&request, features->frame, static_cast<uint32_t>(mode), features->entry,
                                              static_cast<size_t>(features->count));
    int32_t result = 0;
    // The returned answer is not needed, since setting features reports nothing but the result
    // code.
    featureRequest(d, guid, request, length, &result);
    return result;
}

// Copies the feature quadlets of a successful answer to output entries first.. (below the caller's count).
size_t copyQuadlets(const FrameAnswer& a, Vexil_FRAME_FEATURES* out, size_t first) {
    const size_t limit = static_cast<size_t>(out->count);
    // Besides skipping blocks beyond the caller's array, this keeps limit - first from wrapping
    // around, both being unsigned.
    if (first >= limit)
        return 0;
    return vlk_parse_feature_quadlets(a.answer, a.received, 0, out->entry + first, limit - first);
}

// A sub-action list answer: one code per byte, clipped to what arrived.
Vexil_RES subActions(vexilink_data_t* d, uint64_t guid, uint32_t subCode, Vexil_FRAME_FEATURES* out) {
    // Needs out->count to be at least 1, because entry 0 is written even for an empty list; both
    // callers see to that.
    vlk_frame_request_t request;
    const size_t length = vlk_build_frame_inquiry(&request, subCode, 0, nullptr, 0);
    int32_t result = 0;
    FrameAnswer a = featureRequest(d, guid, request, length, &result);
    if (result != 0)
        return result;
    const size_t codes = vlk_frame_param_data_bytes(a.answer, a.received);
    const size_t n = std::min(codes, static_cast<size_t>(out->count));
    for (size_t k = 0; k < n; ++k) {
        out->entry[k].id = a.answer.data[k];
        out->entry[k].value = 0;
    }
    // The total the camera sent, not the number stored: with 12 codes and room for 8, eight ids
    // are written and this is 12. A caller must clip it before using it as a loop bound.
    out->entry[0].value = static_cast<uint32_t>(codes);
    return Vexil_RES_SUCCESS;
}

// Picks the kind of inquiry by the top byte of features->frame: the feature id list, a list of
// sub-action codes, the two counts, or the values of the ids that the caller filled in. Answers
// are written over the caller's entries.
Vexil_RES getFrameParameters(uint64_t guid, Vexil_FRAME_FEATURES* features) {
    VLK_TRACE_FN(Vexil_LOG_FRAMES, Vexil_LOG_LEVEL_INTERNAL, "vlk_get_frame_parameters()");
    vexilink_data_t* d = vlk_data();
    if (!d)
        return Vexil_RES_NOT_INITIALIZED;
    if (!features)
        return Vexil_RES_INVALID_PARAMETER;
    vlk_activation_scope active;
    {
        // In a scope of its own, since featureRequest takes the request lock and then the
        // hand-over itself. Looking the camera up this early also makes a missing camera win over
        // a bad count.
        vlk_main_loop_guard handOver(d);
        if (!vlk_get_connected_camera(guid, true))
            return Vexil_RES_NOT_CONNECTED;
    }
    if (features->count <= 0)
        return Vexil_RES_INVALID_PARAMETER;
    // A frame value of 0x02000001 gives sub-code 2; the lower 24 bits play no part in the choice.
    const uint32_t subCode = features->frame >> 24;
    int32_t result = 0;
    if (subCode == VLK_INQUIRY_FEATURE_IDS) {
        // Feature ids come in blocks, and the block count can be asked for only if the camera
        // lists the counts inquiry among its sub-actions. If any step of finding that out fails,
        // one block is read.
        uint32_t blocks = 1;
        // A separate list, because the caller's array may be too short for the sub-action codes
        // and is to receive only the feature ids.
        Vexil_FRAME_FEATURES* list = Vexil_Alloc_FRAME_FEATURES(VLK_VALUE_INQUIRY_MAX);
        if (!list)
            return Vexil_RES_NO_MEMORY;
        std::unique_ptr<Vexil_FRAME_FEATURES, void (*)(void*)> own(list, Vexil_Free);
        list->count = VLK_VALUE_INQUIRY_MAX;
        if (subActions(d, guid, VLK_INQUIRY_SUBACTIONS_2, list) == 0) {
            // Entry 0 holds the unclipped total, so it is limited to the size of the list before
            // the scan.
            const size_t n = std::min<size_t>(list->entry[0].value, VLK_VALUE_INQUIRY_MAX);
            bool hasCounts = false;
            for (size_t k = 0; k < n; ++k)
                hasCounts = hasCounts || list->entry[k].id == VLK_INQUIRY_COUNTS;
            if (hasCounts) {
                vlk_frame_request_t request;
                const size_t length = vlk_build_frame_inquiry(&request, VLK_INQUIRY_COUNTS, 0, nullptr, 0);
                FrameAnswer a = featureRequest(d, guid, request, length, &result);
                uint32_t featureCount = 0;
                uint32_t blockCount = 0;
                if (result == 0 && vlk_parse_counts_answer(a.answer, a.received, &featureCount, &blockCount))
                    blocks = blockCount;
            }
        }
        size_t filled = 0;
        // Ends after at most 256 requests, j from 0 to 255, however many blocks the camera claims.
        for (uint32_t j = 0; j < blocks && j <= 0xFFu; ++j) {
            vlk_frame_request_t request;
            const size_t length = vlk_build_frame_inquiry(&request, VLK_INQUIRY_FEATURE_IDS, j, nullptr, 0);
            FrameAnswer a = featureRequest(d, guid, request, length, &result);
            if (result != 0)
                continue;
            // Each block has a fixed place: block 2 starts at twice VLK_FEATURE_IDS_PER_BLOCK.
            // Blocks beyond the caller's count are still requested, but copyQuadlets stores
            // nothing of them.
            const size_t first = size_t{VLK_FEATURE_IDS_PER_BLOCK} * j;
            const size_t n = copyQuadlets(a, features, first);
            if (n > 0)
                filled = first + n;
            // Entry 0 keeps its id, while its value tells the caller how far the array is filled.
            // It is written anew after each successful block, so it grows with filled.
            features->entry[0].value = static_cast<uint32_t>(filled);
        }
        return result;
    }
    if (subCode == VLK_INQUIRY_SUBACTIONS || subCode == VLK_INQUIRY_SUBACTIONS_2)
        return subActions(d, guid, subCode, features);
    if (subCode == VLK_INQUIRY_COUNTS) {
        vlk_frame_request_t request;
        const size_t length = vlk_build_frame_inquiry(&request, subCode, 0, nullptr, 0);
        FrameAnswer a = featureRequest(d, guid, request, length, &result);
        uint32_t featureCount = 0;
        uint32_t blockCount = 0;
        if (result == 0 && vlk_parse_counts_answer(a.answer, a.received, &featureCount, &blockCount)) {
            // Both counts share the first entry: the number of features as its id, the number of
            // blocks as its value.
            features->entry[0].id = featureCount;
            features->entry[0].value = blockCount;
        }
        return result;
    }
    // This limit concerns the ids that go into the request. It stands after the list inquiries,
    // which send none and may be given a longer array.
    if (features->count > static_cast<int32_t>(VLK_VALUE_INQUIRY_MAX))
        return Vexil_RES_INVALID_PARAMETER;
    vlk_frame_request_t request;
    // The caller's entries name the features asked for, and copyQuadlets later overwrites the same
    // entries from the start with the answer.
    const size_t length = vlk_build_frame_inquiry(&request, subCode, features->frame, features->entry,
                                                  static_cast<size_t>(features->count));
    FrameAnswer a = featureRequest(d, guid, request, length, &result);
    if (result == 0)
        copyQuadlets(a, features, 0);
    return result;
}

} // namespace

// One lock per camera GUID, kept for the life of the process so that a waiter never outlives it. It spans the
// whole of an open, start, abort or close (and each feature request), a disconnect and a bus reset's
// suspension, so it serialises the acquisition steps of one camera with whatever frees its record or reception.
std::mutex& vlk_frame_request_lock(uint64_t guid) {
    static std::mutex tableLock;
    static std::map<uint64_t, std::unique_ptr<std::mutex>> table;
    // tableLock covers only the lookup and is free again on return, so waiting for one camera's
    // mutex does not hold up another camera's lookup. Entries are never erased, which keeps the
    // returned reference valid.
    std::lock_guard<std::mutex> guard(tableLock);
    auto& slot = table[guid];
    if (!slot)
        slot = std::make_unique<std::mutex>();
    return *slot;
}

// ---- Answer handler ----

void vlk_handle_arm_frame_param(_VLKNode* camera, size_t length, const uint8_t* bytes) {
    // Completes the request that sendFrameRequest is waiting on. The answer is matched by camera
    // GUID alone, which is enough because the request lock allows each camera one request at a
    // time. An answer that finds no pending record is ignored.
    VLK_TRACE_FN(Vexil_LOG_FRAMES, Vexil_LOG_LEVEL_INTERNAL, "vlk_handle_arm_frame_param()");
    vexilink_data_t* d = vlk_data();
    if (!d || !camera)
        return;
    vlk_frame_param_t answer;
    size_t received = 0;
    // An answer that is too long or cannot be decoded completes nothing, so the waiting request
    // goes on until its deadline unless a usable answer follows.
    if (length > VLK_FRAME_PARAM_SIZE || !vlk_decode_frame_param(bytes, length, &answer, &received)) {
        vlk_trace("arm frame param length: %d", static_cast<int>(length));
        return;
    }
    std::lock_guard<std::mutex> guard(d->frameRequests.lock);
    for (lnode_t* n = list_first(d->frameRequests.list); n; n = list_next(d->frameRequests.list, n)) {
        auto* rec = static_cast<vlk_frame_request_pending_t*>(lnode_get(n));
        if (rec->guid != camera->guid)
            continue;
        {
            // Lock order is the list first, then the record. The status test and the copy share
            // the record lock, so an answer is not written into a request that has already ended.
            std::lock_guard<std::mutex> recordGuard(rec->lock);
            if (rec->status != kVlkPending)
                continue; // ended by its deadline, not yet unlinked
            std::memcpy(rec->answer, &answer, sizeof answer);
            rec->received = received;
        }
        // Called after the copy, so the answer is in place when the waiter wakes. The code given
        // here, 0 or the camera's success byte, is meant for that waiter, which then reads the
        // record.
        vlk_cancel_helper(rec, vlk_frame_request_succeeded(answer.action, answer.success) ? 0 : answer.success);
        return;
    }
}

// ---- Exported functions ----

extern "C" VEXIL_API Vexil_RES Vexil_ConfigureFrame(uint64_t guid, Vexil_FRAME_FEATURES* features) {
    // Differs from Vexil_ConfigureFrameInterim only in the mode sent with the features, 0 here and
    // 1 there; Vexil_ConfigureFrameEx leaves the mode to its caller.
    VLK_TRACE_FN(Vexil_LOG_FRAMES, Vexil_LOG_LEVEL_EXPORTED, "Vexil_ConfigureFrame()");
    return setFrameParameters(guid, features, 0);
}

extern "C" VEXIL_API Vexil_RES Vexil_ConfigureFrameInterim(uint64_t guid, Vexil_FRAME_FEATURES* features) {
    VLK_TRACE_FN(Vexil_LOG_FRAMES, Vexil_LOG_LEVEL_EXPORTED, "Vexil_ConfigureFrameInterim()");
    return setFrameParameters(guid, features, 1);
}

extern "C" VEXIL_API Vexil_RES Vexil_ConfigureFrameEx(uint64_t guid, Vexil_FRAME_FEATURES* features, int32_t mode) {
    VLK_TRACE_FN(Vexil_LOG_FRAMES, Vexil_LOG_LEVEL_EXPORTED, "Vexil_ConfigureFrameEx()");
    return setFrameParameters(guid, features, mode);
}

extern "C" VEXIL_API Vexil_RES Vexil_QueryFrame(uint64_t guid, Vexil_FRAME_FEATURES* features) {
    VLK_TRACE_FN(Vexil_LOG_FRAMES, Vexil_LOG_LEVEL_EXPORTED, "Vexil_QueryFrame()");
    return getFrameParameters(guid, features);
}

// Works in two stages under one hold of the request lock. The first checks the arguments and
// closes a transfer that is still open; the second sends the open request, stores what the camera
// granted in its record and in the caller's sequence, and sets up the reception.
extern "C" VEXIL_API Vexil_RES Vexil_OpenFrameTransfer(uint64_t guid, Vexil_FRAME_SEQUENCE* sequence) {
    VLK_TRACE_FN(Vexil_LOG_FRAMES, Vexil_LOG_LEVEL_EXPORTED, "Vexil_OpenFrameTransfer()");
    vexilink_data_t* d = vlk_data();
    if (!d)
        return Vexil_RES_NOT_INITIALIZED;
    if (!sequence)
        return Vexil_RES_INVALID_PARAMETER;
    vlk_activation_scope active;
    std::lock_guard<std::mutex> serial(vlk_frame_request_lock(guid));
    {
        vlk_main_loop_guard handOver(d);
        _VLKNode* camera = vlk_get_connected_camera(guid, true);
        if (!camera)
            return Vexil_RES_NOT_CONNECTED;
        // Only a probe: the lock is let go at once, and finding it taken means that the transfer
        // is in use.
        if (!camera->frameTransferLock.try_lock())
            return Vexil_RES_FRAME_TRANSFER_BUSY;
        camera->frameTransferLock.unlock();
        if (sequence->count < 0 || static_cast<uint32_t>(sequence->count) > VLK_SEQUENCE_MAX)
            return Vexil_RES_INVALID_PARAMETER;
        // These indices later select camera->slots, so each must be below VLK_SEQUENCE_MAX before
        // anything is sent.
        for (int32_t i = 0; i < sequence->count; ++i)
            if (sequence->entry[i].index >= VLK_SEQUENCE_MAX)
                return Vexil_RES_INVALID_PARAMETER;
        if (camera->channel >= 0) {
            // closeTransfer takes the hand-over itself, so it must be free first. Its result is
            // not needed here: the lookup below starts afresh, and closeIsoChannel resets the
            // channel even when the camera reports an error.
            handOver.release();
            closeTransfer(d, guid);
        }
    }
    vlk_main_loop_guard handOver(d);
    _VLKNode* camera = vlk_get_connected_camera(guid, true);
    if (!camera)
        return Vexil_RES_NOT_CONNECTED;
    uint32_t indices[VLK_SEQUENCE_MAX];
    const size_t count = static_cast<size_t>(sequence->count);
    for (size_t i = 0; i < count; ++i)
        indices[i] = sequence->entry[i].index;
    vlk_frame_request_t request;
    vlk_build_frame_open(&request, indices, count);
    FrameAnswer a = sendFrameRequest(d, camera, request, VLK_FRAME_REQUEST_SIZE, kFrameRequestTimeoutMs, handOver);
    const int32_t result = channelResult(a);
    if (result != 0) {
        vlk_trace("%s() failed: %d", "Vexil_OpenFrameTransfer", result);
        vlk_trace("answer: action %u length %u status %u success %u", a.answer.action, a.answer.length, a.answer.status,
                  a.answer.success);
        return result;
    }
    vlk_open_answer_t open;
    // The hand-over was free during the request, so the camera is looked up again before its
    // record is written.
    handOver.acquire();
    camera = vlk_get_connected_camera(guid, true);
    if (!camera)
        return Vexil_RES_NOT_CONNECTED;
    if (!vlk_parse_open_answer(a.answer, a.received, &open)) {
        vlk_trace("%s() failed: short answer", "Vexil_OpenFrameTransfer");
        return Vexil_RES_FAILED;
    }
    camera->channel = open.channel;
    camera->speed = open.speed;
    camera->packetSize = open.packetSize;
    camera->assemblyPos = 0;
    vlk_trace("OpenFrameTransfer() channel: %u, speed: %u, packet_size: %u", open.channel, open.speed, open.packetSize);
    // Limited by both sides: with three types requested and two answered, two slots are filled and
    // the third sequence entry stays as the caller left it.
    const size_t entries = std::min(open.entries, count);
    for (size_t i = 0; i < entries; ++i) {
        vlk_frame_slot_t& slot = camera->slots[indices[i]];
        slot = vlk_frame_slot_t{};
        // From now on a non-zero value marks this type as open for Vexil_StartAcquisition.
        slot.repetitions = open.repetitions[i];
        slot.packetsPerFrame = open.packetsPerFrame[i];
        sequence->entry[i].repetitions = open.repetitions[i];
        const uint64_t bytes = vlk_frame_bytes(open.packetsPerFrame[i], open.packetSize);
        // The size is computed in 64 bits and clipped to the 32-bit field: 5,000,000,000 bytes
        // would be reported as 4,294,967,295.
        sequence->entry[i].frameBytes = static_cast<uint32_t>(std::min<uint64_t>(bytes, UINT32_MAX));
        vlk_trace("OpenFrameTransfer() i: %u, index: %d, rep: %u, packet number: %u", static_cast<unsigned>(i),
                  static_cast<int>(indices[i]), open.repetitions[i], open.packetsPerFrame[i]);
    }
    const int init = vlk_iso_recv_init(camera, kReceivesPerCallback, kCallbacksPerFrame);
    // Tells the guard that the hand-over is no longer held after vlk_iso_recv_init, whatever that
    // returned. This is why the failure path acquires it again before closeIsoChannel, which
    // expects it held.
    handOver.givenBack();
    if (init != 0) {
        vlk_trace("OpenFrameTransfer() iso_recv_init() failed: %d", init);
        handOver.acquire();
        // The camera has opened its channel by now, so a reception that cannot be set up must be
        // followed by a close request. It also resets the channel and the slots stored above.
        closeIsoChannel(d, guid, handOver);
        return Vexil_RES_FRAME_TRANSFER_BUSY;
    }
    vlk_trace("OpenFrameTransfer() successfully initialized on channel %d", camera->channel);
    return Vexil_RES_SUCCESS;
}

extern "C" VEXIL_API Vexil_RES Vexil_CloseFrameTransfer(uint64_t guid) {
    VLK_TRACE_FN(Vexil_LOG_FRAMES, Vexil_LOG_LEVEL_EXPORTED, "Vexil_CloseFrameTransfer()");
    vexilink_data_t* d = vlk_data();
    if (!d)
        return Vexil_RES_NOT_INITIALIZED;
    vlk_activation_scope active;
    // Taken here because closeTransfer relies on its caller for it.
    std::lock_guard<std::mutex> serial(vlk_frame_request_lock(guid));
    return closeTransfer(d, guid);
}

// Returns 1 while an acquisition is active and -1 when there is none; -2 stands for both a library
// that is not initialised and a camera that is not connected.
extern "C" VEXIL_API Vexil_RES Vexil_GetFrameTransferMode(uint64_t guid) {
    vexilink_data_t* d = vlk_data();
    if (!d)
        return -2;
    vlk_main_loop_guard handOver(d);
    _VLKNode* camera = vlk_get_connected_camera(guid, true);
    if (!camera)
        return -2;
    return camera->acquisition_active ? 1 : -1;
}

namespace {

// Sets or clears the held mark on every ring entry with this address, since one buffer may be
// listed several times. The first pass only checks and the second only writes, so a refused hold
// changes no entry. An entry that is already held passes the check, so holding twice succeeds.
Vexil_RES holdBuffer(uint64_t guid, const void* address, bool hold) {
    vexilink_data_t* d = vlk_data();
    if (!d)
        return Vexil_RES_NOT_INITIALIZED;
    if (!address)
        return Vexil_RES_INVALID_PARAMETER;
    vlk_activation_scope active;
    vlk_main_loop_guard handOver(d);
    _VLKNode* camera = vlk_get_connected_camera(guid, true);
    if (!camera)
        return Vexil_RES_NOT_CONNECTED;
    // The buffer list exists only from vlk_acquisition_setup until vlk_camera_cleanup_acquisition,
    // so outside an acquisition there is nothing to hold or release.
    if (!camera->acquisition_active || !camera->frameBuffers)
        return Vexil_RES_NOT_AVAILABLE;
    bool found = false;
    for (uint32_t i = 0; i < camera->bufferCount; ++i) {
        const vlk_buffer_entry_t& e = camera->frameBuffers[i];
        if (e.address != address)
            continue;
        found = true;
        // A frame under way there has already overwritten the one the caller was told about.
        if (hold && !e.held && !e.completed)
            return Vexil_RES_FRAME_TRANSFER_BUSY;
    }
    if (!found)
        return Vexil_RES_NOT_AVAILABLE;
    for (uint32_t i = 0; i < camera->bufferCount; ++i)
        if (camera->frameBuffers[i].address == address)
            camera->frameBuffers[i].held = hold ? 1 : 0;
    return Vexil_RES_SUCCESS;
}

} // namespace

extern "C" VEXIL_API Vexil_RES Vexil_HoldBuffer(uint64_t guid, const void* address) {
    VLK_TRACE_FN(Vexil_LOG_FRAMES, Vexil_LOG_LEVEL_EXPORTED, "Vexil_HoldBuffer()");
    return holdBuffer(guid, address, true);
}

extern "C" VEXIL_API Vexil_RES Vexil_ReleaseBuffer(uint64_t guid, const void* address) {
    VLK_TRACE_FN(Vexil_LOG_FRAMES, Vexil_LOG_LEVEL_EXPORTED, "Vexil_ReleaseBuffer()");
    return holdBuffer(guid, address, false);
}

// Packet size and speed are read into value, while the frame timeout is set from it. A null value
// changes nothing and still returns success, as does an id within the range that has no case here.
extern "C" VEXIL_API Vexil_RES Vexil_InternConfig(uint64_t guid, int32_t* value, uint32_t id) {
    VLK_TRACE_FN(Vexil_LOG_FRAMES, Vexil_LOG_LEVEL_EXPORTED, "Vexil_InternConfig()");
    vexilink_data_t* d = vlk_data();
    if (!d)
        return Vexil_RES_NOT_INITIALIZED;
    if (id > Vexil_INTERN_CONFIG_MAX)
        return Vexil_RES_INVALID_PARAMETER;
    vlk_activation_scope active;
    vlk_main_loop_guard handOver(d);
    _VLKNode* camera = vlk_get_connected_camera(guid, true);
    if (!camera)
        return Vexil_RES_NOT_CONNECTED;
    switch (id) {
    case Vexil_INTERN_CONFIG_PACKET_SIZE:
        if (value)
            *value = static_cast<int32_t>(camera->packetSize);
        break;
    case Vexil_INTERN_CONFIG_SPEED:
        if (value)
            *value = static_cast<int32_t>(camera->speed);
        break;
    case Vexil_INTERN_CONFIG_FRAME_TIMEOUT:
        if (value)
            camera->frameTimeoutMs = static_cast<uint32_t>(std::max<int32_t>(*value, 0));
        break;
    default:
        break;
    }
    return Vexil_RES_SUCCESS;
}

// Fills the camera record for a new run. Runs with the hand-over held, after
// Vexil_StartAcquisition has checked p, and before the start request, so that the record is ready
// for the first packet. On failure the caller has to clean up.
int vlk_acquisition_setup(_VLKNode* camera, const Vexil_ACQPARA* p) {
    // The sequence: the caller's, or every opened type in index order.
    size_t n = 0;
    if (p->sequenceLength) {
        for (uint32_t i = 0; i < p->sequenceLength && n < VLK_SEQUENCE_MAX; ++i)
            if (p->sequence[i] < VLK_SEQUENCE_MAX)
                camera->sequence[n++] = static_cast<int>(p->sequence[i]);
    } else {
        for (int s = 0; s < static_cast<int>(VLK_SEQUENCE_MAX); ++s)
            if (camera->slots[s].repetitions != 0)
                camera->sequence[n++] = s;
    }
    // Unused places are -1: a caller's sequence of 2, 0 is stored as 2, 0, -1 and so on to the
    // end.
    for (size_t i = n; i < VLK_SEQUENCE_MAX; ++i)
        camera->sequence[i] = -1;
    for (size_t i = 0; i < n; ++i) {
        camera->slots[camera->sequence[i]].repCounter = 0;
        camera->slots[camera->sequence[i]].packetCounter = 0;
    }
    camera->frameCallback = p->callback;
    camera->frameUser = p->user;
    // A new number for each start, so that frames still queued from an earlier run can be told
    // from those of this one.
    camera->frameRun = vlk_frame_run_begin(camera->guid);
    // An acquisition started while the previous one is still active keeps its old list up to this
    // point. After a cleanup the pointer is null and the delete does nothing.
    delete[] camera->frameBuffers;
    camera->frameBuffers = new (std::nothrow) vlk_buffer_entry_t[p->bufferCount];
    // Kept in step with the pointer, so that a loop over bufferCount has no entries to visit when
    // the allocation failed.
    camera->bufferCount = camera->frameBuffers ? p->bufferCount : 0;
    if (!camera->frameBuffers)
        return Vexil_RES_NO_MEMORY;
    for (uint32_t i = 0; i < p->bufferCount; ++i) {
        // Only address and length are copied. The frame memory stays the caller's, and freeing
        // this list does not free it.
        camera->frameBuffers[i].address = static_cast<uint8_t*>(p->buffers[i]->address);
        camera->frameBuffers[i].length = p->buffers[i]->length;
    }
    camera->currentBuffer = 0;
    camera->firstBuffer = 0;
    camera->assemblyPos = 0;
    camera->ticksWithoutPackets = 0;
    camera->packetsPending = 0;
    const int created = vlk_receivestatuslist_create(camera);
    // Three repeats of a cycle of 4 frames plan 12; an endless run is stored as 0. Widening repeat
    // first keeps the product in 64 bits.
    camera->plannedFrames = p->repeat == Vexil_REPEAT_ENDLESS ? 0 : uint64_t{p->repeat} * camera->cycleFrames;
    return created;
}

// Checks all that can be checked before anything changes on the bus, then starts the reception,
// prepares the record and only then asks the camera to send. If the request fails, the acquisition
// is cleaned up again.
extern "C" VEXIL_API Vexil_RES Vexil_StartAcquisition(uint64_t guid, Vexil_ACQPARA* p) {
    VLK_TRACE_FN(Vexil_LOG_FRAMES, Vexil_LOG_LEVEL_EXPORTED, "Vexil_StartAcquisition()");
    vexilink_data_t* d = vlk_data();
    if (!d)
        return Vexil_RES_NOT_INITIALIZED;
    // A repeat is either below 256 or the endless marker. The test for zero buffers also protects
    // the division by bufferCount further down.
    if (!p || !p->callback || p->bufferCount == 0 || !p->buffers ||
        (p->repeat >= 256 && p->repeat != Vexil_REPEAT_ENDLESS) || p->sequenceLength > VLK_SEQUENCE_MAX)
        return Vexil_RES_INVALID_PARAMETER;
    for (uint32_t i = 0; i < p->bufferCount; ++i)
        if (!p->buffers[i] || !p->buffers[i]->address)
            return Vexil_RES_INVALID_PARAMETER;
    for (uint32_t i = 0; i < p->sequenceLength; ++i)
        if (p->sequence[i] >= VLK_SEQUENCE_MAX)
            return Vexil_RES_INVALID_PARAMETER;
    vlk_activation_scope active;
    std::lock_guard<std::mutex> serial(vlk_frame_request_lock(guid));
    vlk_main_loop_guard handOver(d);
    _VLKNode* camera = vlk_get_connected_camera(guid, true);
    if (!camera)
        return Vexil_RES_NOT_CONNECTED;
    if (!camera->frameTransferLock.try_lock())
        return Vexil_RES_FRAME_TRANSFER_BUSY;
    camera->frameTransferLock.unlock();
    // Without an open channel there are no slots to plan with; this too is reported as busy.
    if (camera->channel < 0)
        return Vexil_RES_FRAME_TRANSFER_BUSY;

    vlk_frame_request_t request;
    vlk_build_frame_start(&request, p->sequence, p->sequenceLength, p->repeat);
    camera->endless = p->repeat == Vexil_REPEAT_ENDLESS;

    // Every buffer must hold the frame planned for it, and every planned type must be open.
    {
        // Builds the same order of frame types that vlk_acquisition_setup stores later. The two
        // must stay in step, or the buffers would be checked against a different plan than the one
        // that runs.
        size_t n = 0;
        uint32_t plan[VLK_SEQUENCE_MAX];
        if (p->sequenceLength) {
            for (uint32_t i = 0; i < p->sequenceLength; ++i)
                plan[n++] = p->sequence[i];
        } else {
            for (uint32_t s = 0; s < VLK_SEQUENCE_MAX; ++s)
                if (camera->slots[s].repetitions != 0)
                    plan[n++] = s;
        }
        if (n == 0)
            return Vexil_RES_INVALID_PARAMETER;
        uint64_t frames = 0; // frames of one sequence cycle
        uint64_t largest = 0;
        for (size_t i = 0; i < n; ++i) {
            const vlk_frame_slot_t& slot = camera->slots[plan[i]];
            // Also guarantees that frames is at least 1 after the loop, so the period below is not
            // zero.
            if (slot.repetitions == 0 || slot.packetsPerFrame == 0)
                return Vexil_RES_INVALID_PARAMETER;
            frames += slot.repetitions;
            largest = std::max(largest, vlk_frame_bytes(slot.packetsPerFrame, camera->packetSize));
        }
        // Frame f of the acquisition goes to buffer f mod bufferCount; the pairs repeat after lcm(frames, buffers).
        const uint64_t period = std::lcm(frames, uint64_t{p->bufferCount});
        // Above 4,194,304 pairs the walk would take too long, so every buffer must hold the
        // largest frame. That is stricter and may refuse a list which the walk would accept.
        if (period > (uint64_t{1} << 22)) {
            for (uint32_t i = 0; i < p->bufferCount; ++i)
                if (p->buffers[i]->length < largest)
                    return Vexil_RES_INVALID_PARAMETER;
        } else {
            // pos is the place in the plan and rep the frames already counted there. With 2
            // repetitions of A and 1 of B the walk sees A, A, B and then A again.
            size_t pos = 0;
            uint32_t rep = 0;
            for (uint64_t f = 0; f < period; ++f) {
                const vlk_frame_slot_t& slot = camera->slots[plan[pos]];
                const uint32_t k = static_cast<uint32_t>(f % p->bufferCount);
                if (p->buffers[k]->length < vlk_frame_bytes(slot.packetsPerFrame, camera->packetSize)) {
                    vlk_trace("StartAcquisition() buffer %u too short for frame type %u", k, plan[pos]);
                    return Vexil_RES_INVALID_PARAMETER;
                }
                if (++rep >= slot.repetitions) {
                    rep = 0;
                    pos = (pos + 1) % n;
                }
            }
        }
    }

    // Read before the start, so that the remaining time can be put back once the camera has
    // accepted the request.
    const uint32_t rest = vlk_get_isoch_flush_timer(camera);
    vlk_trace("StartAcquisition() abs=%llu, rst=%u", static_cast<unsigned long long>(camera->packetTotal), rest);
    // An acquisition that is already active keeps its running reception, and only its record and
    // the camera's request are renewed.
    if (!camera->acquisition_active) {
        const int started = vlk_iso_recv_start(camera);
        if (started != 0) {
            vlk_trace("StartAcquisition() vlk_iso_recv_start() failed: %d", started);
            vlk_camera_cleanup_acquisition(camera);
            return Vexil_RES_ISO_START_FAILED;
        }
    }
    // Set before the setup and the request, because vlk_camera_cleanup_acquisition returns at once
    // when this is 0 and the failure paths below depend on it.
    camera->acquisition_active = 1;
    camera->transferError = 0;
    camera->packetTotal = 0;
    const int setup = vlk_acquisition_setup(camera, p);
    if (setup != 0) {
        vlk_camera_cleanup_acquisition(camera);
        return setup == Vexil_RES_NO_MEMORY ? Vexil_RES_NO_MEMORY : Vexil_RES_FAILED;
    }
    // The reception is running and the buffers are in place by now, since frames may follow as
    // soon as the camera has the request.
    FrameAnswer a = sendFrameRequest(d, camera, request, VLK_FRAME_REQUEST_SIZE, kStartRequestTimeoutMs, handOver);
    // The camera's own status comes first, then the negative code of a failed write, then the
    // result of the wait. A write that failed with -3 is thus returned as -3.
    const int32_t result = a.answered ? a.answer.success : a.writeResult != 0 ? a.writeResult : a.result;
    vlk_trace("StartAcquisition() got answer: %d", result);
    handOver.acquire();
    // The camera may have gone during the wait, so both paths below test for null before they use
    // the record.
    camera = vlk_get_connected_camera(guid, false);
    if (result != 0) {
        if (camera)
            vlk_camera_cleanup_acquisition(camera);
        return result;
    }
    if (camera && rest != 0)
        vlk_start_isoch_flush_timer(camera, rest);
    return Vexil_RES_SUCCESS;
}

extern "C" VEXIL_API Vexil_RES Vexil_AbortAcquisition(uint64_t guid) {
    VLK_TRACE_FN(Vexil_LOG_FRAMES, Vexil_LOG_LEVEL_EXPORTED, "Vexil_AbortAcquisition()");
    vexilink_data_t* d = vlk_data();
    if (!d)
        return Vexil_RES_NOT_INITIALIZED;
    vlk_activation_scope active;
    // Frames still on their way, and those the camera sends before it stops, belong to no later run. Before
    // the camera's request lock: the frame callback being waited for may itself send a frame request.
    vlk_frame_run_end_all(guid);
    // Waits for an open, start or close in progress on this camera, so the state read below is not
    // that of a half-finished step.
    std::lock_guard<std::mutex> serial(vlk_frame_request_lock(guid));
    vlk_main_loop_guard handOver(d);
    _VLKNode* camera = vlk_get_connected_camera(guid, false);
    if (!camera)
        return Vexil_RES_NOT_CONNECTED;
    vlk_trace("Vexil_AbortAcquisition() acq_active: %d", camera->acquisition_active);
    // Nothing to stop counts as success. The runs were ended above all the same, so frames still
    // queued are dropped in this case too.
    if (!camera->acquisition_active)
        return Vexil_RES_SUCCESS;
    bool failed = false;
    // A record that is no longer valid gets no abort request, only the local cleanup.
    if (camera->valid == 1) {
        vlk_frame_request_t request;
        vlk_build_frame_abort(&request);
        FrameAnswer a = sendFrameRequest(d, camera, request, VLK_FRAME_REQUEST_SIZE, kFrameRequestTimeoutMs, handOver);
        const int32_t result =
            a.answered ? (vlk_frame_request_succeeded(a.answer.action, a.answer.success) ? 0 : 1) : a.result;
        if (result != 0) {
            vlk_trace("Vexil_AbortAcquisition() abort request failed: %d", result);
            // Only remembered, so that the local cleanup below still runs when the camera does not
            // answer or refuses. The caller then gets the general failure code in place of the
            // timeout or status.
            failed = true;
        }
        handOver.acquire();
        camera = vlk_get_connected_camera(guid, false);
    }
    if (camera)
        vlk_camera_cleanup_acquisition(camera);
    return failed ? Vexil_RES_FAILED : Vexil_RES_SUCCESS;
}

// Undoes vlk_acquisition_setup and stops the reception, but leaves the channel open. Does nothing
// without an active acquisition, so it can be called again. The caller holds the hand-over.
void vlk_camera_cleanup_acquisition(_VLKNode* camera) {
    if (!camera || !camera->acquisition_active)
        return;
    // A failure is only traced: the buffers and the state have to be given up either way.
    const int stopped = vlk_iso_stop(camera);
    if (stopped != 0)
        vlk_trace("camera_cleanup_acq() vlk_iso_stop failed: %d", stopped);
    // Cleared before the flush, so that flushed packets deliver no frame.
    camera->frameCallback = nullptr;
    camera->frameUser = nullptr;
    vlk_iso_recv_flush(camera);
    camera->acquisition_active = 0;
    camera->assemblyPos = 0;
    camera->ticksWithoutPackets = 0;
    camera->packetsPending = 0;
    camera->packetTotal = 0;
    for (int& s : camera->sequence)
        s = -1;
    // Only the counters are reset. Repetitions and packets per frame stay, so the next acquisition
    // can start without opening the transfer again.
    for (vlk_frame_slot_t& s : camera->slots)
        s.repCounter = s.packetCounter = 0;
    // Comes after the stop and the flush, which may still deal with packets meant for these
    // buffers. The null pointer is what holdBuffer tests.
    delete[] camera->frameBuffers;
    camera->frameBuffers = nullptr;
    camera->bufferCount = 0;
    // Like firstBuffer below, -1 until the next setup puts it back to 0.
    camera->currentBuffer = -1;
    vlk_receivestatuslist_destroy(camera);
    camera->firstBuffer = -1;
}
