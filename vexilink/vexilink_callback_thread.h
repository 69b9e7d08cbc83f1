// The callback queue and the callback thread: every general, device, response and frame callback reaches the
// caller through one FIFO, called one at a time on the callback thread with no library lock held.
#pragma once

#include "vexilink/vexilink.h"

#include <cstdint>

struct vexilink_data_t;

enum class vlk_callback_type : uint32_t { General = 0, Device = 1, Response = 2, Frame = 3 };

struct vlk_callback_entry_t {
    uint64_t guid = 0; // 0 for general notices
    vlk_callback_type type = vlk_callback_type::General;
    void* callback = nullptr;
    uint32_t status = 0;
    void* user = nullptr;
    // General: valid node count, found count, GUID concerned.
    uint32_t validNodes = 0;
    uint32_t foundCount = 0;
    uint64_t concerned = 0;
    uint8_t* message = nullptr;       // device: 128 bytes owned by the entry, or null
    Vexil_REQUEST* request = nullptr; // response
    Vexil_BUFFER buffer{};            // frame: address and length of the filled buffer
    uint64_t run = 0;                 // frame: the acquisition run it belongs to
};

// Each queues one entry (nothing when the callback is null or the library is not initialised). May be called
// with a pending list lock held; takes the queue lock. A device message is copied (128 bytes).
void vlk_enqueue_general_callback(Vexil_GEN_CALLBACK callback, uint32_t status, void* user, uint32_t validNodes,
                                  uint32_t foundCount, uint64_t guid);
void vlk_enqueue_device_callback(Vexil_DEV_CALLBACK callback, uint32_t status, void* user, uint64_t guid,
                                 const uint8_t* message);
void vlk_enqueue_response_callback(Vexil_RESP_CALLBACK callback, uint32_t status, void* user, Vexil_REQUEST* request,
                                   uint64_t guid);
void vlk_enqueue_frame_callback(Vexil_FRAME_CALLBACK callback, uint32_t status, void* user, const Vexil_BUFFER* buffer,
                                uint64_t guid, uint64_t run);

// A new acquisition run of one camera: its number, for the frame callbacks of that acquisition. Takes the
// queue lock.
uint64_t vlk_frame_run_begin(uint64_t guid);

// Ends every run of one camera started so far: their queued frame callbacks are dropped, and one being called
// is waited for (not on the callback thread itself), so none reaches the caller after this returns, also not
// behind the next start. Takes the queue lock; call it with no library lock that a frame callback may need.
void vlk_frame_run_end_all(uint64_t guid);

// Drops the queued device, response and frame callbacks of one camera; general notices stay.
void vlk_callbacks_destroy(uint64_t guid);

// Frees every queued entry without calling it (library exit, after the thread was joined).
void vlk_callbacks_free_all(vexilink_data_t* d);

// Number of queued entries.
int vlk_callbacks_count(vexilink_data_t* d);

// The thread body, started by Vexil_Init.
void* vlk_callback_thread_main(void* state);
