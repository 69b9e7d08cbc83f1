// Handlers of the camera's writes into host address ranges: command answers, batch answers, ready messages,
// read data and camera messages. They run on the event thread with the run-loop lock held.
#include "vexilink/vexilink_callback_thread.h"
#include "vexilink/vexilinkprivate.h"

#include <algorithm>
#include <cstring>

namespace {

// The result of a command answer: 0, 23 + error byte, or 23 when the code is not echoed.
int32_t commandResult(uint8_t sentCode, const uint8_t* answer) {
    // The code is compared first, because the error byte belongs to this command only when the
    // answer echoes its code. An echoed code with error byte 3 gives 23 + 3 = 26, so the camera's
    // own error can be had back by subtracting 23.
    if (answer[VLK_ANSWER_CODE] != sentCode) {
        vlk_trace("arm response a: cmd: 0x%.2x oc.data[3]: 0x%.2x ", answer[VLK_ANSWER_CODE], sentCode);
        return Vexil_RES_CAMERA_ERROR;
    }
    if (answer[VLK_ANSWER_ERROR] == 0)
        return Vexil_RES_SUCCESS;
    vlk_trace("arm response a: buf[4+2]: 0x%.2x", answer[VLK_ANSWER_ERROR]);
    return Vexil_RES_CAMERA_ERROR + answer[VLK_ANSWER_ERROR];
}

// Finds the pending record an answer belongs to, or null. Both keys are needed: an equal id from
// another camera must not end this camera's command. The payload is cast unchecked, so Record has
// to be the type stored in that list, and the caller holds the list's lock for the search and for
// as long as it uses the result.
template <class Record> Record* findById(vlk_pending_list_t& list, uint16_t id, uint64_t guid) {
    for (lnode_t* n = list_first(list.list); n; n = list_next(list.list, n)) {
        auto* rec = static_cast<Record*>(lnode_get(n));
        if (rec->unique_13 == id && rec->guid == guid)
            return rec;
    }
    return nullptr;
}

// Ends a transfer with its ready message (transfer list lock held).
void endWithReady(vlk_transfer_pending_t* rec, const vlk_data_ready_t& ready) {
    // The record's numbers are cut to their low byte before the comparison, so a record with data
    // id 0x1234 accepts a ready message carrying 0x34. A mismatch ends the transfer as failed
    // instead of leaving it to wait for another message.
    if (ready.dataId() != (rec->dataId & 0xFFu) || ready.setNumber() != (rec->setNumber & 0xFFu)) {
        vlk_trace(
            "vlk_handle_arm_transfer_data_ready() failed by invalid data-id/ set-num (0x%x/0x%x, expected 0x%x/0x%x)",
            ready.dataId(), ready.setNumber(), rec->dataId & 0xFFu, rec->setNumber & 0xFFu);
        vlk_cancel_helper(rec, Vexil_RES_FAILED);
        return;
    }
    vlk_cancel_helper(rec, vlk_map_success_code(ready.successCode()));
}

// On false the callers return without touching the transfer, so an undecodable write leaves it
// pending.
bool decodeReady(size_t length, const uint8_t* bytes, vlk_data_ready_t* ready) {
    if (!vlk_decode_data_ready(bytes, length, ready)) {
        vlk_trace("vlk_handle_arm_transfer_data_ready() ready message of %zu bytes ignored", length);
        return false;
    }
    vlk_trace("vlk_handle_arm_transfer_data_ready() data-id=0x%x, set-num=0x%x, success-code=0x%x, len=%u",
              ready->dataId(), ready->setNumber(), ready->successCode(), ready->length);
    return true;
}

} // namespace

Vexil_RES vlk_map_success_code(uint32_t code) {
    if (code == VLK_DATA_SUCCESS)
        return Vexil_RES_SUCCESS;
    // User codes are handed to the caller unchanged. They are tested before the switch, so a code
    // in this range is not translated into one of the library's own results.
    if (code >= VLK_DATA_USER_FIRST && code <= VLK_DATA_USER_LAST) {
        vlk_trace("vlk_handle_arm_transfer_data_ready() failed by user defined success-code 0x%x", code);
        return static_cast<Vexil_RES>(code);
    }
    switch (code) {
    case VLK_DATA_CODE_E01:
    case VLK_DATA_CODE_E02:
        return Vexil_RES_REFUSED_14;
    case VLK_DATA_CODE_E03:
    case VLK_DATA_CODE_E04:
    case VLK_DATA_CODE_E21:
        return Vexil_RES_REFUSED_15;
    case VLK_DATA_CODE_E10:
        return Vexil_RES_REFUSED_20;
    case VLK_DATA_CODE_E11:
        return Vexil_RES_REFUSED_22;
    case VLK_DATA_CODE_E12:
        return Vexil_RES_REFUSED_21;
    case VLK_DATA_CODE_E14:
        return Vexil_RES_INVALID_PARAMETER;
    default:
        vlk_trace("vlk_handle_arm_transfer_data_ready() failed by user bad success-code 0x%x", code);
        return Vexil_RES_FAILED;
    }
}

// Matches a command answer to its pending record by id and camera, first among the large commands,
// then among the plain ones. The first match copies the answer and ends the command with the
// result from commandResult(); without a match the answer is only traced.
void vlk_handle_arm_response_type_a(_VLKNode* camera, size_t length, const uint8_t* bytes) {
    VLK_TRACE_FN(Vexil_LOG_COMMANDS, Vexil_LOG_LEVEL_INTERNAL, "vlk_handle_arm_response_type_a()");
    vexilink_data_t* d = vlk_data();
    vlk_response_t response;
    if (!d || !camera || !vlk_decode_response(bytes, length, &response)) {
        vlk_trace("arm response A length: %d", static_cast<int>(length));
        return;
    }
    {
        // The inner block releases this lock before the plain command list is locked, so the two
        // list locks are not held together here.
        std::lock_guard<std::mutex> guard(d->largeCommands.lock);
        if (auto* rec = findById<vlk_large_command_pending_t>(d->largeCommands, response.unique_13, camera->guid)) {
            // The answer buffer is optional. It is filled before the record is ended, so that the
            // bytes are in place when the result is reported.
            if (rec->request->answer)
                std::memcpy(rec->request->answer, response.answer, VLK_ANSWER_BYTES);
            vlk_cancel_helper(rec, commandResult(rec->block.command[0], response.answer));
            return;
        }
    }
    std::lock_guard<std::mutex> guard(d->commands.lock);
    if (auto* rec = findById<vlk_command_pending_t>(d->commands, response.unique_13, camera->guid)) {
        if (rec->request->answer)
            std::memcpy(rec->request->answer, response.answer, VLK_ANSWER_BYTES);
        vlk_cancel_helper(rec, commandResult(rec->block.command[0], response.answer));
        return;
    }
    vlk_trace("arm response a: no pending command with id %u", response.unique_13);
}

// Unlike a command answer, a batch answer is not turned into a result code: its raw bytes go to
// the request and the callback is queued with the answer status. The record leaves the list with
// this one answer, so a second answer with the same id finds nothing and is dropped.
void vlk_handle_arm_response_type_b(_VLKNode* camera, size_t length, const uint8_t* bytes) {
    VLK_TRACE_FN(Vexil_LOG_COMMANDS, Vexil_LOG_LEVEL_INTERNAL, "vlk_handle_arm_response_type_b()");
    vexilink_data_t* d = vlk_data();
    vlk_response_t response;
    if (!d || !camera || !vlk_decode_response(bytes, length, &response)) {
        vlk_trace("arm response B length: %d", static_cast<int>(length));
        return;
    }
    std::lock_guard<std::mutex> guard(d->sendCommands.lock);
    auto* rec = findById<vlk_send_command_pending_t>(d->sendCommands, response.unique_13, camera->guid);
    if (!rec)
        return;
    std::memcpy(rec->request->answer, response.answer, VLK_ANSWER_BYTES);
    vlk_enqueue_response_callback(rec->callback, Vexil_RESP_STATUS_ANSWER, rec->user, rec->request, rec->guid);
    // The order matters: the callback is queued from the record's fields, and the list link lies
    // inside the record, so it must be taken off the list before the record is freed.
    list_delete(d->sendCommands.list, &rec->link);
    delete rec;
}

// Ends a write transfer when the camera reports it done. The transfer is found by the exact
// address of its ready range together with the camera's GUID; read transfers get their ready
// message through vlk_handle_arm_read_data() instead.
void vlk_handle_arm_transfer_data_ready(_VLKNode* camera, uint64_t address, size_t length, const uint8_t* bytes) {
    VLK_TRACE_FN(Vexil_LOG_DATA, Vexil_LOG_LEVEL_INTERNAL, "vlk_handle_arm_transfer_data_ready()");
    vexilink_data_t* d = vlk_data();
    vlk_data_ready_t ready;
    if (!d || !camera || !decodeReady(length, bytes, &ready))
        return;
    std::lock_guard<std::mutex> guard(d->dataTransfers.lock);
    for (lnode_t* n = list_first(d->dataTransfers.list); n; n = list_next(d->dataTransfers.list, n)) {
        auto* rec = static_cast<vlk_transfer_pending_t*>(lnode_get(n));
        if (rec->write && rec->readyRange && rec->readyRangeAddress == address && rec->guid == camera->guid) {
            endWithReady(rec, ready);
            return;
        }
    }
}

// One range serves both halves of a read transfer: the ready message at its start and the data
// behind it. The address alone decides which of the two a write is, whichever of the read tags it
// came with.
void vlk_handle_arm_read_data(_VLKNode* camera, uint64_t address, size_t length, const uint8_t* bytes) {
    VLK_TRACE_FN(Vexil_LOG_DATA, Vexil_LOG_LEVEL_INTERNAL, "vlk_handle_arm_read_data()");
    vexilink_data_t* d = vlk_data();
    if (!d || !camera || !bytes)
        return;
    std::lock_guard<std::mutex> guard(d->dataTransfers.lock);
    for (lnode_t* n = list_first(d->dataTransfers.list); n; n = list_next(d->dataTransfers.list, n)) {
        auto* rec = static_cast<vlk_transfer_pending_t*>(lnode_get(n));
        if (rec->write || !rec->dataRange || rec->guid != camera->guid)
            continue;
        const uint64_t start = rec->dataRangeAddress;
        // The end is exclusive. For 10 requested bytes padded to 12 the range covers 8 + 12 = 20
        // bytes, so the last quadlet that can be written starts at offset 16.
        const uint64_t end = start + rec->paddedLength + VLK_DATA_READY_SIZE;
        if (address < start || address >= end)
            continue;
        // A write at the very start is taken as the ready message only; if it does not decode it
        // is dropped and not tried as data.
        if (address == start) {
            vlk_trace("ARM_TAG_READ_DATA_READY");
            vlk_data_ready_t ready;
            if (decodeReady(length, bytes, &ready))
                endWithReady(rec, ready);
            return;
        }
        const uint64_t offset = address - start;
        // Data starts at byte 8, in whole quadlets; a write into the ready area or off the quadlet grid would land
        // outside the caller's buffer or split its quadlets.
        if (offset < VLK_DATA_READY_SIZE || offset % 4 != 0) {
            vlk_trace("vlk_handle_arm_read_data() write at offset %llu dropped",
                      static_cast<unsigned long long>(offset));
            return;
        }
        const uint64_t at = offset - VLK_DATA_READY_SIZE;
        // Nothing past the requested length belongs to the caller. Returning here also keeps the
        // unsigned subtraction rec->length - at below from wrapping.
        if (at >= rec->length)
            return;
        // The count is limited twice: by what fits in the range and by what the caller asked for.
        // With 10 bytes requested and 12 written at offset 8, room and received are 12 and n8 is
        // 10.
        const size_t room = static_cast<size_t>(end - address);
        const size_t received = std::min(length, room);
        const size_t n8 = std::min<size_t>(received, rec->length - at);
        // Converted quadlet by quadlet; a partial last quadlet reads its missing bytes as zero.
        uint8_t quad[4];
        // The swap needs four whole bytes, so the last step loads a full quadlet and stores only
        // its wanted part: with n8 = 10 and 12 received, k = 8 reads 4 bytes, swaps them and
        // copies 2.
        for (size_t k = 0; k < n8; k += 4) {
            uint8_t wire[4] = {0, 0, 0, 0};
            std::memcpy(wire, bytes + k, std::min<size_t>(4, received - k));
            swap32_copy(quad, wire, 1);
            std::memcpy(rec->buffer + at + k, quad, std::min<size_t>(4, n8 - k));
        }
        return;
    }
}

// Turns a camera message into a device callback for the user. Without a device callback the
// message is dropped before it is decoded.
void vlk_handle_arm_message(_VLKNode* camera, uint64_t offset, size_t length, const uint8_t* bytes) {
    VLK_TRACE_FN(Vexil_LOG_CONNECTION, Vexil_LOG_LEVEL_INTERNAL, "vlk_handle_arm_message()");
    if (!camera || !camera->deviceCallback)
        return;
    vlk_message_t message;
    // Only a message written from the range start; at most its 128 bytes.
    if (offset != 0 || !vlk_decode_message(bytes, std::min<size_t>(length, VLK_MESSAGE_SIZE), &message))
        return;
    vlk_enqueue_device_callback(camera->deviceCallback, Vexil_DEV_STATUS_CAMERA_MESSAGE, camera->deviceUser,
                                camera->guid, message.bytes);
}
