#include "vexilink/vexilinkprivate.h"

#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

std::atomic<vexilink_data_t*> vexilink_g_data{nullptr};

// ---- Byte order ----

void swap32_copy(uint8_t* dst, const uint8_t* src, size_t quadlets) {
    for (size_t k = 0; k < quadlets; ++k) {
        const uint8_t* s = src + 4 * k;
        uint8_t b0 = s[0], b1 = s[1], b2 = s[2], b3 = s[3]; // dst may equal src
        uint8_t* d = dst + 4 * k;
        d[0] = b3;
        d[1] = b2;
        d[2] = b1;
        d[3] = b0;
    }
}

size_t htonblock_copy(uint8_t* dst, const uint8_t* src, size_t length) {
    const size_t whole = length / 4;
    swap32_copy(dst, src, whole);
    const size_t tail = length % 4;
    if (tail == 0)
        return length;
    uint8_t last[4] = {0, 0, 0, 0};
    std::memcpy(last, src + 4 * whole, tail);
    swap32_copy(dst + 4 * whole, last, 1);
    return 4 * whole + 4;
}

void ntohblock_copy(uint8_t* dst, const uint8_t* src, size_t length) {
    const size_t whole = length / 4;
    swap32_copy(dst, src, whole);
    const size_t tail = length % 4;
    if (tail == 0)
        return;
    uint8_t rec[4];
    swap32_copy(rec, src + 4 * whole, 1);
    std::memcpy(dst + 4 * whole, rec, tail);
}

void hton32_quadlet(uint8_t out[4], uint32_t value) {
    out[0] = static_cast<uint8_t>(value >> 24);
    out[1] = static_cast<uint8_t>(value >> 16);
    out[2] = static_cast<uint8_t>(value >> 8);
    out[3] = static_cast<uint8_t>(value);
}

uint32_t ntoh32_quadlet(const uint8_t in[4]) {
    return (uint32_t{in[0]} << 24) | (uint32_t{in[1]} << 16) | (uint32_t{in[2]} << 8) | uint32_t{in[3]};
}

void hton64_guid(uint8_t out[8], uint64_t guid) {
    hton32_quadlet(out, static_cast<uint32_t>(guid >> 32));
    hton32_quadlet(out + 4, static_cast<uint32_t>(guid));
}

uint64_t ntoh64_guid(const uint8_t in[8]) {
    return (uint64_t{ntoh32_quadlet(in)} << 32) | ntoh32_quadlet(in + 4);
}

void hton64_address(uint8_t out[8], uint64_t value) {
    hton32_quadlet(out, static_cast<uint32_t>(value));
    hton32_quadlet(out + 4, static_cast<uint32_t>(value >> 32));
}

uint64_t ntoh64_address(const uint8_t in[8]) {
    return uint64_t{ntoh32_quadlet(in)} | (uint64_t{ntoh32_quadlet(in + 4)} << 32);
}

// ---- Blocks the host writes ----

void vlk_encode_command(uint8_t wire[VLK_COMMAND_BLOCK_SIZE], const Vexil_REQUEST& request, uint16_t unique13) {
    vlk_command_t block{};
    block.flags = static_cast<uint8_t>(request.flags & 0xFFu);
    block.type = VLK_CMD_TYPE_SINGLE;
    block.unique_13 = static_cast<uint16_t>(unique13 & VLK_UNIQUE_13_MASK);
    std::memcpy(block.command, request.command, sizeof block.command);
    vlk_record_to_wire(block, wire);
}

void vlk_encode_host_range(uint8_t wire[VLK_HOST_ADDR_REG_SIZE], uint32_t rangeType, uint64_t address) {
    const uint64_t value = (uint64_t{rangeType & 0xFFFFu} << VLK_HOST_ADDR_TYPE_SHIFT) | (address & VLK_HOST_ADDR_MASK);
    hton64_address(wire, value);
}

static void clearFrameRequest(vlk_frame_request_t* request, uint8_t action) {
    std::memset(request, 0, sizeof *request);
    request->action = action;
}

size_t vlk_build_frame_open(vlk_frame_request_t* request, const uint32_t* frameIndices, size_t count) {
    clearFrameRequest(request, VLK_FRM_ACTION_OPEN);
    count = std::min(count, sizeof request->data);
    request->byte1 = static_cast<uint8_t>(count);
    for (size_t i = 0; i < count; ++i)
        request->data[i] = static_cast<uint8_t>(frameIndices[i]);
    return VLK_FRAME_REQUEST_SIZE;
}

size_t vlk_build_frame_start(vlk_frame_request_t* request, const uint32_t* sequence, size_t length, uint32_t repeat) {
    clearFrameRequest(request, VLK_FRM_ACTION_START);
    length = std::min<size_t>(length, VLK_SEQUENCE_MAX);
    const bool endless = repeat == Vexil_REPEAT_ENDLESS;
    request->byte1 = static_cast<uint8_t>(length);
    request->byte2 = endless ? 0 : static_cast<uint8_t>(repeat);
    request->byte3 = static_cast<uint8_t>(VLK_FRM_START_FLAG_ALWAYS | (length ? VLK_FRM_START_FLAG_SEQUENCE : 0u) |
                                          (endless ? VLK_FRM_START_FLAG_ENDLESS : 0u));
    for (size_t i = 0; i < length; ++i)
        request->data[i] = static_cast<uint8_t>(sequence[i]);
    return VLK_FRAME_REQUEST_SIZE;
}

size_t vlk_build_frame_abort(vlk_frame_request_t* request) {
    clearFrameRequest(request, VLK_FRM_ACTION_ABORT);
    return VLK_FRAME_REQUEST_SIZE;
}

size_t vlk_build_frame_close(vlk_frame_request_t* request) {
    clearFrameRequest(request, VLK_FRM_ACTION_CLOSE);
    return VLK_FRAME_REQUEST_SIZE;
}

size_t vlk_build_frame_set(vlk_frame_request_t* request, uint32_t frameWord, uint32_t mode,
                           const Vexil_FEATURE* features, size_t count) {
    clearFrameRequest(request, VLK_FRM_ACTION_SET);
    count = std::min<size_t>(count, VLK_SET_FEATURES_MAX);
    request->byte1 = static_cast<uint8_t>(4 * count);
    request->byte2 = static_cast<uint8_t>(frameWord & 0xFFu);
    request->byte3 = static_cast<uint8_t>(mode & 0xFFu);
    for (size_t i = 0; i < count; ++i) {
        uint8_t* q = request->data + 4 * i;
        q[0] = static_cast<uint8_t>(features[i].value);
        q[1] = static_cast<uint8_t>(features[i].value >> 8);
        q[2] = 0;
        q[3] = static_cast<uint8_t>(features[i].id);
    }
    return 4 + 4 * count;
}

bool vlk_is_value_inquiry(uint32_t subCode) {
    return subCode != VLK_INQUIRY_COUNTS && subCode != VLK_INQUIRY_FEATURE_IDS && subCode != VLK_INQUIRY_SUBACTIONS &&
           subCode != VLK_INQUIRY_SUBACTIONS_2;
}

size_t vlk_build_frame_inquiry(vlk_frame_request_t* request, uint32_t subCode, uint32_t frameWordOrBlock,
                               const Vexil_FEATURE* ids, size_t count) {
    clearFrameRequest(request, VLK_FRM_ACTION_INQUIRY);
    request->byte3 = static_cast<uint8_t>(subCode);
    if (subCode == VLK_INQUIRY_FEATURE_IDS) {
        request->byte2 = static_cast<uint8_t>(frameWordOrBlock);
    } else if (vlk_is_value_inquiry(subCode)) {
        count = std::min<size_t>(count, VLK_VALUE_INQUIRY_MAX);
        request->byte1 = static_cast<uint8_t>(vlk_padded_length(count));
        request->byte2 = static_cast<uint8_t>(frameWordOrBlock & 0xFFu);
        for (size_t i = 0; i < count; ++i)
            request->data[i] = static_cast<uint8_t>(ids[i].id);
    }
    return 4 + size_t{request->byte1};
}

void vlk_build_data_request(vlk_data_request_t* request, uint32_t setNumber, uint32_t dataId, bool write,
                            uint32_t length, uint64_t dataAddress, uint64_t readyAddress, const uint8_t* userBytes) {
    std::memset(request, 0, sizeof *request);
    request->setNumber = static_cast<uint8_t>(setNumber);
    request->dataId = static_cast<uint8_t>(dataId);
    request->magic = static_cast<uint16_t>(write ? VLK_DATA_MAGIC_TO_CAMERA : VLK_DATA_MAGIC_FROM_CAMERA);
    request->length = length;
    request->dataAddress = htole64_address(dataAddress);
    request->readyAddress = htole64_address(readyAddress);
    if (userBytes)
        std::memcpy(request->user, userBytes, sizeof request->user);
}

// ---- Blocks the camera writes ----

bool vlk_decode_response(const uint8_t* wire, size_t length, vlk_response_t* out) {
    if (!wire || length != VLK_RESPONSE_SIZE)
        return false;
    swap32_copy(reinterpret_cast<uint8_t*>(out), wire, VLK_RESPONSE_SIZE / 4);
    return true;
}

bool vlk_decode_frame_status(const uint8_t* wire, size_t length, vlk_frame_status_t* out) {
    if (!wire || length != VLK_FRAME_STATUS_SIZE)
        return false;
    swap32_copy(reinterpret_cast<uint8_t*>(out), wire, VLK_FRAME_STATUS_SIZE / 4);
    return true;
}

bool vlk_decode_data_ready(const uint8_t* wire, size_t length, vlk_data_ready_t* out) {
    if (!wire || length != VLK_DATA_READY_SIZE)
        return false;
    out->word = ntoh32_quadlet(wire);
    out->length = ntoh32_quadlet(wire + 4);
    return true;
}

// A camera write of any length up to the record's size: the bytes that did not arrive read as zero, and a
// partial last quadlet is converted as a whole.
static void decodePartial(uint8_t* record, size_t recordSize, const uint8_t* wire, size_t length) {
    std::memset(record, 0, recordSize);
    std::memcpy(record, wire, length);
    swap32_copy(record, record, recordSize / 4);
}

bool vlk_decode_message(const uint8_t* wire, size_t length, vlk_message_t* out) {
    if (!wire || length == 0 || length > VLK_MESSAGE_SIZE)
        return false;
    decodePartial(out->bytes, sizeof out->bytes, wire, length);
    return true;
}

bool vlk_decode_frame_param(const uint8_t* wire, size_t length, vlk_frame_param_t* out, size_t* received) {
    if (!wire || length < 4 || length > VLK_FRAME_PARAM_SIZE)
        return false;
    decodePartial(reinterpret_cast<uint8_t*>(out), sizeof *out, wire, length);
    if (received)
        *received = length;
    return true;
}

size_t vlk_frame_param_data_bytes(const vlk_frame_param_t& answer, size_t received) {
    if (received < 4)
        return 0;
    return std::min({size_t{answer.length}, received - 4, sizeof answer.data});
}

static uint32_t dataQuadlet(const vlk_frame_param_t& answer, size_t offset) {
    const uint8_t* q = answer.data + offset;
    return uint32_t{q[0]} | (uint32_t{q[1]} << 8) | (uint32_t{q[2]} << 16) | (uint32_t{q[3]} << 24);
}

bool vlk_parse_open_answer(const vlk_frame_param_t& answer, size_t received, vlk_open_answer_t* out) {
    const size_t bytes = vlk_frame_param_data_bytes(answer, received);
    if (bytes < 4)
        return false;
    out->channel = answer.data[0];
    out->speed = answer.data[1];
    out->packetSize = static_cast<uint16_t>(answer.data[2] | (answer.data[3] << 8));
    out->entries = std::min((bytes - 4) / 4, sizeof out->repetitions);
    for (size_t i = 0; i < out->entries; ++i) {
        const uint32_t q = dataQuadlet(answer, 4 + 4 * i);
        out->repetitions[i] = static_cast<uint8_t>(q >> 24);
        out->packetsPerFrame[i] = q & 0xFFFFFFu;
    }
    return true;
}

size_t vlk_parse_feature_quadlets(const vlk_frame_param_t& answer, size_t received, size_t offset, Vexil_FEATURE* out,
                                  size_t max) {
    const size_t bytes = vlk_frame_param_data_bytes(answer, received);
    if (offset >= bytes)
        return 0;
    const size_t count = std::min((bytes - offset) / 4, max);
    for (size_t i = 0; i < count; ++i) {
        const uint32_t q = dataQuadlet(answer, offset + 4 * i);
        out[i].id = q >> 24;
        out[i].value = q & 0xFFFFu;
    }
    return count;
}

bool vlk_parse_counts_answer(const vlk_frame_param_t& answer, size_t received, uint32_t* features, uint32_t* blocks) {
    if (vlk_frame_param_data_bytes(answer, received) < 4)
        return false;
    *features = uint32_t{answer.data[0]} | (uint32_t{answer.data[1]} << 8);
    *blocks = uint32_t{answer.data[2]} | (uint32_t{answer.data[3]} << 8);
    return true;
}

// ---- Isochronous packets ----

vlk_iso_header_t vlk_iso_decode_header(uint32_t quadlet) {
    vlk_iso_header_t h;
    h.dataLength = static_cast<uint16_t>(quadlet >> 16);
    h.tag = static_cast<uint8_t>((quadlet >> 14) & 0x3u);
    h.channel = static_cast<uint8_t>((quadlet >> 8) & 0x3Fu);
    h.tcode = static_cast<uint8_t>((quadlet >> 4) & 0xFu);
    h.sy = static_cast<uint8_t>(quadlet & 0xFu);
    return h;
}

uint32_t vlk_iso_encode_header(const vlk_iso_header_t& h) {
    return (uint32_t{h.dataLength} << 16) | ((uint32_t{h.tag} & 0x3u) << 14) | ((uint32_t{h.channel} & 0x3Fu) << 8) |
           ((uint32_t{h.tcode} & 0xFu) << 4) | (uint32_t{h.sy} & 0xFu);
}

// ---- Tracing and the log callback ----

namespace {

struct LogSink {
    std::mutex lock;
    Vexil_ERROR_CALLBACK callback = nullptr; // guarded by lock
    uint32_t mask = 0;                       // guarded by lock
    uint32_t level = 0;                      // guarded by lock
    void* user = nullptr;                    // guarded by lock
    std::atomic<bool> installed{false};      // lets vlk_log skip the lock when nothing is installed
};

LogSink& logSink() {
    static LogSink sink;
    return sink;
}

} // namespace

int vlk_trace_prefix(char* buf, size_t size) {
    // The thread id as the platform's thread handle, shown as a pointer.
    const void* id = reinterpret_cast<const void*>(pthread_self());
    return std::snprintf(buf, size, "Vexilink(%16p): ", id);
}

void vlk_trace(const char* format, ...) {
    if (!kVlkTraceToStderr)
        return;
    char line[1024];
    int n = vlk_trace_prefix(line, sizeof line);
    if (n < 0 || static_cast<size_t>(n) >= sizeof line)
        return;
    va_list args;
    va_start(args, format);
    int m = std::vsnprintf(line + n, sizeof line - static_cast<size_t>(n), format, args);
    va_end(args);
    if (m < 0)
        return;
    size_t len = std::min(sizeof line - 1, static_cast<size_t>(n) + static_cast<size_t>(m));
    if (len == 0 || line[len - 1] != '\n') {
        if (len == sizeof line - 1)
            --len;
        line[len++] = '\n';
        line[len] = '\0';
    }
    std::fputs(line, stderr);
}

void vlk_log(uint32_t category, uint32_t level, const char* text) {
    LogSink& sink = logSink();
    if (!sink.installed.load(std::memory_order_acquire))
        return;
    Vexil_ERROR_CALLBACK callback;
    void* user;
    {
        std::lock_guard<std::mutex> guard(sink.lock);
        if (!sink.callback || (sink.mask & category) == 0 || sink.level < level)
            return;
        callback = sink.callback;
        user = sink.user;
    }
    // Called without the lock, so that the callback may trace or reinstall itself.
    callback(category, level, text, user);
}

void vlk_log_install(Vexil_ERROR_CALLBACK callback, int32_t categoryMask, int32_t level, void* user) {
    LogSink& sink = logSink();
    std::lock_guard<std::mutex> guard(sink.lock);
    sink.callback = callback;
    sink.mask = static_cast<uint32_t>(categoryMask);
    sink.level = level < 0 ? 0u : static_cast<uint32_t>(level);
    sink.user = user;
    sink.installed.store(callback != nullptr, std::memory_order_release);
}

void vlk_log_reset() {
    vlk_log_install(nullptr, 0, 0, nullptr);
}

// =====================================================================================================
// ---- The core ----
// =====================================================================================================

#include "vexilink/camera_table.h"
#include "vexilink/vexilink_callback_thread.h"

#include <time.h>
#include <unistd.h>

#include <new>

// ---- Node records ----

_VLKNode* vlk_node_alloc() {
    auto* node = new (std::nothrow) _VLKNode;
    if (!node)
        return nullptr;
    pthread_mutex_init(&node->acquisitionLock, nullptr);
    for (int& s : node->sequence)
        s = -1;
    return node;
}

void vlk_node_free(_VLKNode* node) {
    if (!node)
        return;
    pthread_mutex_destroy(&node->acquisitionLock);
    vlk_receivestatuslist_destroy(node);
    delete[] node->frameBuffers;
    delete node;
}

_VLKNode* vlk_dup_node(const _VLKNode* node) {
    if (!node)
        return nullptr;
    _VLKNode* copy = vlk_node_alloc();
    if (!copy)
        return nullptr;
    // The record's fields, but locks, callbacks, ranges and transfer state of its own.
    copy->card = node->card;
    copy->device = node->device;
    copy->nodeId = node->nodeId;
    copy->generation = node->generation;
    copy->guid = node->guid;
    copy->valid = node->valid;
    copy->os = node->os;
    VLK_TRACE_FN(Vexil_LOG_GENERAL, Vexil_LOG_LEVEL_RECORDS, "vlk_dup_node()");
    return copy;
}

_VLKNode* vlk_get_node(uint64_t guid) {
    vexilink_data_t* d = vlk_data();
    if (!d)
        return nullptr;
    for (lnode_t* n = list_first(d->nodes); n; n = list_next(d->nodes, n)) {
        auto* node = static_cast<_VLKNode*>(lnode_get(n));
        if (node->guid == guid)
            return node;
    }
    return nullptr;
}

_VLKNode* vlk_get_connected_camera(uint64_t guid, bool requireValid) {
    vexilink_data_t* d = vlk_data();
    if (!d)
        return nullptr;
    for (lnode_t* n = list_first(d->cameras); n; n = list_next(d->cameras, n)) {
        auto* cam = static_cast<_VLKNode*>(lnode_get(n));
        if (cam->guid != guid)
            continue;
        if (requireValid && cam->valid != 1)
            return nullptr;
        return cam;
    }
    return nullptr;
}

bool vlk_is_a_camera(const _VLKNode* node) {
    vexilink_data_t* d = vlk_data();
    if (!d || !node)
        return false;
    for (uint32_t i = 0; i < d->foundCount; ++i) {
        if (d->found[i] == node->guid)
            return true;
    }
    return false;
}

// ---- Ownership registers ----

int vlk_is_valid_flag_set(_VLKNode* camera) {
    uint8_t wire[VLK_HGUID_VALID_SIZE];
    const int r = vlk_read_node(camera, C1394_ADDR_START_HGUID_VALID, sizeof wire, wire);
    if (r != 0) {
        vlk_trace("vlk_is_valid_flag_set() read failed with %d", r);
        return r < 0 ? r : -1;
    }
    return ntoh32_quadlet(wire) == C1394_HOSTGUID_VALID ? 1 : 0;
}

int vlk_set_valid_flag(_VLKNode* camera, bool valid) {
    VLK_TRACE_FN(Vexil_LOG_CONNECTION, Vexil_LOG_LEVEL_INTERNAL, "vlk_set_valid_flag()");
    uint8_t wire[VLK_HGUID_VALID_SIZE];
    hton32_quadlet(wire, valid ? C1394_HOSTGUID_VALID : C1394_HOSTGUID_INVALID);
    return vlk_write_node(camera, C1394_ADDR_START_HGUID_VALID, sizeof wire, wire);
}

bool vlk_read_connected_guid(_VLKNode* camera, uint64_t* guid) {
    uint8_t wire[VLK_HOSTGUID_REG_SIZE];
    if (vlk_read_node(camera, C1394_ADDR_START_HOSTGUID, sizeof wire, wire) != 0)
        return false;
    *guid = ntoh64_guid(wire);
    return true;
}

int vlk_set_own_guid(_VLKNode* camera) {
    VLK_TRACE_FN(Vexil_LOG_CONNECTION, Vexil_LOG_LEVEL_INTERNAL, "vlk_set_own_guid()");
    if (!camera || !camera->card)
        return -1;
    uint8_t wire[VLK_HOSTGUID_REG_SIZE];
    hton64_guid(wire, camera->card->guid);
    return vlk_write_node(camera, C1394_ADDR_START_HOSTGUID, sizeof wire, wire);
}

bool vlk_is_local_guid(uint64_t guid) {
    vexilink_data_t* d = vlk_data();
    if (!d)
        return false;
    for (lnode_t* n = list_first(d->cards); n; n = list_next(d->cards, n)) {
        if (static_cast<_VLKCard*>(lnode_get(n))->guid == guid)
            return true;
    }
    return false;
}

// ---- Host address ranges ----

int vlk_map_address_range(_VLKNode* camera, uint32_t type) {
    static const uint32_t kSizes[6] = {
        0, VLK_RESPONSE_SIZE, VLK_RESPONSE_SIZE, VLK_MESSAGE_SIZE, VLK_FRAME_STATUS_SIZE, VLK_FRAME_PARAM_SIZE};
    if (!camera)
        return -1;
    if (type < 1 || type > 5)
        return -2;
    VLK_TRACE_FN(Vexil_LOG_CONNECTION, Vexil_LOG_LEVEL_INTERNAL, "vlk_map_address_range()");
    vlk_range_t* range = vlk_arm_register(camera, kSizes[type], type, kVlkArmWrite, nullptr);
    if (!range)
        return Vexil_RES_NOT_CONNECTED;
    camera->ranges[type] = range;
    uint8_t wire[VLK_HOST_ADDR_REG_SIZE];
    vlk_encode_host_range(wire, type, vlk_extract_address(range));
    if (vlk_write_node(camera, C1394_ADDR_START_HOST_ADDR, sizeof wire, wire) != 0)
        return Vexil_RES_NOT_CONNECTED;
    return 0;
}

// ---- The hand-over ----

void LOCK_MAIN_LOOP_MUTEX(vexilink_data_t* d) {
    d->mainLoopLock.lock();
    if (!d->runLoopLock.try_lock()) {
        // The event thread holds the run-loop lock inside its loop: ask it to give it up.
        const char byte = '~';
        while (write(d->pipeWrite, &byte, 1) < 0 && errno == EINTR) {
        }
        d->runLoopLock.lock();
    }
}

void UNLOCK_MAIN_LOOP_MUTEX(vexilink_data_t* d) {
    d->runLoopLock.unlock();
    d->mainLoopLock.unlock();
}

// ---- Activation counting ----

void vlk_increase_activations() {
    vexilink_data_t* d = vlk_data();
    if (!d)
        return;
    VLK_TRACE_FN(Vexil_LOG_GENERAL, Vexil_LOG_LEVEL_QUEUEING, "vlk_increase_activations()");
    std::lock_guard<std::mutex> guard(d->activationLock);
    ++d->activations;
}

void vlk_decrease_activations() {
    vexilink_data_t* d = vlk_data();
    if (!d)
        return;
    VLK_TRACE_FN(Vexil_LOG_GENERAL, Vexil_LOG_LEVEL_QUEUEING, "vlk_decrease_activations()");
    std::lock_guard<std::mutex> guard(d->activationLock);
    --d->activations;
}

void vlk_delete_invalid_nodes() {
    vexilink_data_t* d = vlk_data();
    if (!d)
        return;
    lnode_t* n = list_first(d->nodes);
    while (n) {
        lnode_t* next = list_next(d->nodes, n);
        auto* node = static_cast<_VLKNode*>(lnode_get(n));
        if (node->valid == 0) {
            list_delete(d->nodes, n);
            lnode_destroy(n);
            vlk_delete_node(node);
        }
        n = next;
    }
}

// ---- Request ids and waiting ----

uint16_t vlk_get_next_unique_13() {
    vexilink_data_t* d = vlk_data();
    std::lock_guard<std::mutex> guard(d->idLock);
    const uint16_t id = static_cast<uint16_t>(d->idCounter);
    d->idCounter = (d->idCounter + 1u) % (VLK_UNIQUE_13_MASK + 1u);
    return id;
}

void vlk_init_event_helper(vlk_pending_t* record, uint32_t timeoutMs, uint64_t guid) {
    record->status = kVlkPending;
    record->deadlineMs = vlk_now_ms() + timeoutMs;
    record->guid = guid;
}

int32_t vlk_wait_with_helper(vlk_pending_t* record) {
    std::unique_lock<std::mutex> lock(record->lock);
    record->cond.wait(lock, [record] { return record->status != kVlkPending; });
    return record->status;
}

void vlk_cancel_helper(vlk_pending_t* record, int32_t status) {
    std::lock_guard<std::mutex> guard(record->lock);
    record->status = status;
    record->cond.notify_all();
}

// ---- Pending lists ----

void vlk_pending_append(vlk_pending_list_t& list, vlk_pending_t* record) {
    VLK_TRACE_FN(Vexil_LOG_GENERAL, Vexil_LOG_LEVEL_RECORDS, "vlk_pending_append()");
    std::lock_guard<std::mutex> guard(list.lock);
    list_ins_before(list.list, &record->link, list_nil(list.list));
}

void vlk_pending_unlink(vlk_pending_list_t& list, vlk_pending_t* record) {
    std::lock_guard<std::mutex> guard(list.lock);
    if (lnode_is_in_a_list(&record->link))
        list_delete(list.list, &record->link);
}

void vlk_pending_free_all(vlk_pending_list_t& list) {
    std::lock_guard<std::mutex> guard(list.lock);
    while (!list_isempty(list.list)) {
        lnode_t* n = list_delete(list.list, list_first(list.list));
        delete static_cast<vlk_pending_t*>(lnode_get(n));
    }
}

namespace {

// Ends (status -2) every waiting record of one camera in a list; the waiters unlink and delete them.
void cancelCameraRequests(vlk_pending_list_t& list, uint64_t guid) {
    std::lock_guard<std::mutex> guard(list.lock);
    for (lnode_t* n = list_first(list.list); n; n = list_next(list.list, n)) {
        auto* rec = static_cast<vlk_pending_t*>(lnode_get(n));
        if (rec->guid == guid)
            vlk_cancel_helper(rec, Vexil_RES_DISCONNECTED);
    }
}

} // namespace

void vlk_operate_commands_destroy(uint64_t guid) {
    cancelCameraRequests(vlk_data()->commands, guid);
}
void vlk_operate_large_commands_destroy(uint64_t guid) {
    cancelCameraRequests(vlk_data()->largeCommands, guid);
}
void vlk_frame_param_requests_destroy(uint64_t guid) {
    cancelCameraRequests(vlk_data()->frameRequests, guid);
}

void vlk_transfer_datas_destroy(uint64_t guid) {
    vexilink_data_t* d = vlk_data();
    _VLKNode* camera = vlk_get_connected_camera(guid, false);
    std::lock_guard<std::mutex> guard(d->dataTransfers.lock);
    for (lnode_t* n = list_first(d->dataTransfers.list); n; n = list_next(d->dataTransfers.list, n)) {
        auto* rec = static_cast<vlk_transfer_pending_t*>(lnode_get(n));
        if (rec->guid != guid)
            continue;
        // The ranges go now, while the camera record that holds them still exists; the waiter finds them gone.
        if (rec->dataRange)
            vlk_arm_unregister(camera, rec->dataRange);
        if (rec->readyRange)
            vlk_arm_unregister(camera, rec->readyRange);
        rec->dataRange = nullptr;
        rec->readyRange = nullptr;
        vlk_cancel_helper(rec, Vexil_RES_DISCONNECTED);
    }
}

void vlk_send_commands_destroy(uint64_t guid) {
    vexilink_data_t* d = vlk_data();
    std::lock_guard<std::mutex> guard(d->sendCommands.lock);
    lnode_t* n = list_first(d->sendCommands.list);
    while (n) {
        lnode_t* next = list_next(d->sendCommands.list, n);
        auto* rec = static_cast<vlk_pending_t*>(lnode_get(n));
        if (rec->guid == guid) {
            list_delete(d->sendCommands.list, n);
            delete rec;
        }
        n = next;
    }
}

// ---- The deadline scan ----

void vlk_check_pending_actions_for_timeout() {
    vexilink_data_t* d = vlk_data();
    if (!d)
        return;
    const uint64_t now = vlk_now_ms();
    auto endWaiting = [now](vlk_pending_list_t& list) {
        std::lock_guard<std::mutex> guard(list.lock);
        for (lnode_t* n = list_first(list.list); n; n = list_next(list.list, n)) {
            auto* rec = static_cast<vlk_pending_t*>(lnode_get(n));
            if (rec->deadlineMs <= now)
                vlk_cancel_helper(rec, Vexil_RES_TIMEOUT);
        }
    };
    endWaiting(d->commands);
    endWaiting(d->largeCommands);
    endWaiting(d->frameRequests);
    {
        // Nobody waits for a send command: its time-out is its response callback with status 1.
        std::lock_guard<std::mutex> guard(d->sendCommands.lock);
        lnode_t* n = list_first(d->sendCommands.list);
        while (n) {
            lnode_t* next = list_next(d->sendCommands.list, n);
            auto* rec = static_cast<vlk_send_command_pending_t*>(lnode_get(n));
            if (rec->deadlineMs <= now) {
                vlk_enqueue_response_callback(rec->callback, Vexil_RESP_STATUS_TIMEOUT, rec->user, rec->request,
                                              rec->guid);
                list_delete(d->sendCommands.list, n);
                delete rec;
            }
            n = next;
        }
    }
    endWaiting(d->dataTransfers);
}
