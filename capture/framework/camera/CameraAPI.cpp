/*
 * Wraps the outside camera library in free functions that turn its versions, result codes, types
 * and serial numbers into values and strings for the application, and runs blocking camera work in
 * a task. Most wrappers pass the library's result code straight through, while the string makers
 * answer a new string the caller releases. RunAndWait starts the task, keeps serving system events
 * on the calling thread and picks the result up from a queue.
 */
#include "capture/framework/camera/CameraAPI.h"

#include <cstdio>
#include <memory>

#include "capture/framework/util/TextNumbers.h"
#include "platform/carbon/CarbonEvents.h"

long InitCameraAPI(tvrEventProc callback, void* refcon) {
    return tvrInit(callback, refcon);
}

long ExitCameraAPI() {
    return tvrExit();
}

long GetVers_TvrAPI(tvrVERSION* version) {
    return tvrGetVersion(TVR_VERSION_SELF, version);
}
long GetVers_Quillet(tvrVERSION* version) {
    return tvrGetVersion(TVR_VERSION_CAMERA_LIB, version);
}
long GetVers_Vexilink(tvrVERSION* version) {
    return tvrGetVersion(TVR_VERSION_BUS_LIB, version);
}
long GetVers_FPGA(tvrVERSION* version) {
    return tvrGetVersion(TVR_VERSION_FPGA, version);
}

// A null version gives an empty string, not null, so the caller has a string to release either
// way. Version 2.5 gives "2.5 - " followed by the date.
CFMutableStringRef VersionString(const tvrVERSION* version) {
    CFMutableStringRef s = CFStringCreateMutable(kCFAllocatorDefault, 0);
    if (!version) {
        return s;
    }
    CFStringAppendFormat(s, nullptr, CFSTR("%d.%d - "), int(version->major), int(version->minor));
    CFGregorianDate date{};
    date.year = version->year;
    date.month = static_cast<SInt8>(version->month);
    date.day = static_cast<SInt8>(version->day);
    CFTimeZoneRef zone = CFTimeZoneCopySystem();
    // The date is taken as midnight in the system's zone, because the formatter prints in the
    // local zone too. Midnight in GMT would show as the day before anywhere west of it.
    const CFAbsoluteTime at = CFGregorianDateGetAbsoluteTime(date, zone);
    CFLocaleRef locale = CFLocaleCopyCurrent();
    CFDateFormatterRef f =
        CFDateFormatterCreate(kCFAllocatorDefault, locale, kCFDateFormatterMediumStyle, kCFDateFormatterNoStyle);
    // Without a formatter or a text the result simply ends after the " - ".
    CFStringRef text = f ? CFDateFormatterCreateStringWithAbsoluteTime(kCFAllocatorDefault, f, at) : nullptr;
    if (text) {
        CFStringAppend(s, text);
        CFRelease(text);
    }
    if (f) {
        CFRelease(f);
    }
    CFRelease(locale);
    CFRelease(zone);
    return s;
}

CFStringRef ErrorString_Camera(long code) {
    // The index is the result code itself, so the order of the entries must follow the library's
    // numbering and gaps must stay null.
    static const char* const kKeys[32] = {nullptr,
                                          "DOWNLOADERR",
                                          "INITERR",
                                          "NOCAMERA",
                                          "ABORTERR",
                                          "WHITEERR",
                                          nullptr,
                                          "NOMEMERR",
                                          "PARAMERR",
                                          "PIEZOCALBADIMAGE",
                                          "CAMERABUSY",
                                          "CAMERANOTSTARTED",
                                          "BLACKREFTOOBRIGHT",
                                          "WHITEREFTOOBRIGHT",
                                          "WHITEREFTOODARK",
                                          "COLORCALBADVALUES",
                                          nullptr,
                                          "INVALIDCAMERATYPE",
                                          "NOTIMPLEMENTED",
                                          "NOTSUPPORTED",
                                          "NODISKSPACE",
                                          "BLACKREFERENCE_NOTAVAILABLE",
                                          "ACQUISITION_RUNNING",
                                          "FAST_ACQUISITION_RUNNING",
                                          "FALSECAMERA",
                                          "IMAGETRANSFER_NOTOPEN",
                                          "TOOMANYCAMERASOPEN",
                                          "CAMERAINLOADERMODE",
                                          "CCLIVEFORNONLIVEMODEREQUESTED",
                                          "ACLIVEFORNONLIVEMODEREQUESTED",
                                          "ISOCHANNEL_NOTAVAILABLE",
                                          "TVR_FAILED"};
    // The range is tested first, since the table may only be indexed with 0 to 31.
    if (code < 1 || code > 31 || !kKeys[code]) {
        return nullptr;
    }
    CFStringRef key = CFStringCreateWithCString(kCFAllocatorDefault, kKeys[code], kCFStringEncodingASCII);
    CFStringRef text = MyCFCopyLocalizedString(key);
    CFRelease(key);
    return text;
}

// Each output pointer may be null when the caller does not need that value. The flag bw becomes 1
// when the summary's colour field is 0, else 0.
long GetCameraType(uint64_t guid, int* type, int* subtype, unsigned char* bw) {
    static_assert(sizeof(tvrCameraTypeSummary) == 4096, "the summary record");
    auto summary = std::make_unique<tvrCameraTypeSummary>();
    const tvrErr err = tvrGetCameraTypeSummary(guid, summary.get());
    if (err != TVR_NOERR) {
        return err;
    }
    if (type) {
        *type = summary->type;
    }
    if (subtype) {
        *subtype = summary->subtype;
    }
    if (bw) {
        *bw = summary->colour == 0;
    }
    return err;
}

CFStringRef GetCameraSerNumString(uint64_t guid) {
    char buffer[256] = {};
    if (tvrGetSerialNumberString(guid, buffer, sizeof buffer) != TVR_NOERR) {
        return nullptr;
    }
    // Ends the text even if the library filled all 256 bytes; at most 255 are then kept.
    buffer[sizeof buffer - 1] = 0;
    CFStringRef s = CFStringCreateWithCString(kCFAllocatorDefault, buffer, kCFStringEncodingUTF8);
    // Not UTF-8: keep what the bytes say one to one rather than lose the camera.
    return s ? s : CFStringCreateWithCString(kCFAllocatorDefault, buffer, kCFStringEncodingMacRoman);
}

// The count works both ways: the caller's value goes into the library, and what the library leaves
// there is written back even when it reports an error.
long GetCameras(unsigned int* count, uint64_t* guids) {
    if (!count) {
        return TVR_PARAMERR;
    }
    uint32_t n = *count;
    const tvrErr err = tvrFindCameras(&n, guids);
    *count = n;
    return err;
}

namespace cameratask {
namespace {
// Lives on the stack of RunAndWait, which stays in its loop until the task's message has arrived.
struct TaskRecord {
    long (*body)(void*);
    void* parameter;
    MPQueueID queue;
};

OSStatus taskMain(void* p) {
    auto* r = static_cast<TaskRecord*>(p);
    const long result = r->body(r->parameter);
    // The result travels as the first word of the message, widened to pointer size, so negative
    // codes survive too. This must remain the task's last use of the record, because the waiting
    // side may return and drop it right after.
    MPNotifyQueue(r->queue, reinterpret_cast<void*>(static_cast<intptr_t>(result)), nullptr, nullptr);
    return noErr;
}
}  // namespace

long RunAndWait(long (*body)(void*), void* parameter) {
    TaskRecord record{body, parameter, nullptr};
    if (MPCreateQueue(&record.queue) != noErr) {
        // With no queue, or no task below, the body runs directly on the calling thread. The
        // caller gets the same result, but no events are served meanwhile.
        return body(parameter);
    }
    MPTaskID task = nullptr;
    if (MPCreateTask(taskMain, &record, 0, nullptr, nullptr, nullptr, 0, &task) != noErr) {
        MPDeleteQueue(record.queue);
        return body(parameter);
    }
    void* result = nullptr;
    for (;;) {
        EventRecord e;
        WaitNextEvent(osMask, &e, 10, nullptr);
        // Looks without blocking, because the body may itself be waiting in MPRemoteCall for this
        // thread; a blocking wait here would leave both stuck. The price is that a finished result
        // may be noticed up to about 10 ticks late.
        if (MPWaitOnQueue(record.queue, &result, nullptr, nullptr, kDurationImmediate) == noErr) {
            break;
        }
    }
    MPDeleteQueue(record.queue);
    return static_cast<long>(reinterpret_cast<intptr_t>(result));
}

}  // namespace cameratask
