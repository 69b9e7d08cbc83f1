/*
 * Runs one function over three planes in parallel and joins the tasks before returning, so the
 * arguments need only outlive the call.
 */
#include "capture/ImgLib/ImgLibThreads.h"

void ImgLibRunPerPlane(TaskProc fn, void* const (&args)[3]) {
    MPQueueID queues[3] = {nullptr, nullptr, nullptr};
    bool started[3] = {false, false, false};
    for (int c = 0; c < 3; ++c) {
        if (MPCreateQueue(&queues[c]) != noErr) {
            queues[c] = nullptr;
            continue;
        }
        MPTaskID task = nullptr;
        started[c] = MPCreateTask(fn, args[c], 0, queues[c], nullptr, nullptr, 0, &task) == noErr;
    }
    // The tasks are all started before the first wait or local call; waiting in the first loop
    // would serialise the planes.
    for (int c = 0; c < 3; ++c) {
        if (started[c])
            MPWaitOnQueue(queues[c], nullptr, nullptr, nullptr, kDurationForever);
        else
            fn(args[c]);
    }
    for (int c = 0; c < 3; ++c)
        if (queues[c])
            MPDeleteQueue(queues[c]);
}
