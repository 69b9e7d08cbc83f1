#pragma once

// Where AESend's events go (C++). The process has one transport: the Linux backend unless a
// test installs another, such as the recording one below. Main thread.

#include "platform/carbon/AppleEvents.h"

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace carbon::ae {

// A descriptor owned by a C++ object (disposed with it).
class Desc {
public:
    Desc() { AEInitializeDesc(&d_); }
    explicit Desc(const AEDesc& adopt) : d_(adopt) {}
    Desc(const Desc& o) { AEDuplicateDesc(&o.d_, &d_); }
    Desc(Desc&& o) noexcept : d_(o.d_) { AEInitializeDesc(&o.d_); }
    Desc& operator=(Desc o) noexcept {
        std::swap(d_, o.d_);
        return *this;
    }
    ~Desc() { AEDisposeDesc(&d_); }
    AEDesc* get() { return &d_; }
    const AEDesc* get() const { return &d_; }
    DescType type() const { return d_.descriptorType; }

private:
    AEDesc d_;
};

struct SendOptions {
    AESendMode mode = kAENoReply;
    AESendPriority priority = kAENormalPriority;
    SInt32 timeout = kAEDefaultTimeout;
    bool idleProc = false;
};

class CARBON_EXPORT Transport {
public:
    virtual ~Transport() = default;
    // Delivers the event. reply is NULL for a send without reply; otherwise an empty answer event
    // the transport fills, setting *replied when the answer is complete. A status other than noErr
    // fails the send (the event did not arrive).
    virtual OSErr deliver(const AppleEvent& event, const SendOptions& options, AppleEvent* reply, bool* replied) = 0;
    // While the send waits: true once the answer is in reply.
    virtual bool poll(AppleEvent* reply) {
        (void)reply;
        return false;
    }
};

// The process's transport (never null); NULL installs the Linux backend again.
CARBON_EXPORT std::shared_ptr<Transport> transport();
CARBON_EXPORT void setTransport(std::shared_ptr<Transport> t);
CARBON_EXPORT std::shared_ptr<Transport> linuxBackend();

// How the Linux backend opens folders and files ("xdg-open <path>"): argv, never a shell.
// The default spawns it; tests install a recorder.
using Launcher = std::function<OSErr(const std::vector<std::string>& argv)>;
CARBON_EXPORT void setOpenLauncher(Launcher launcher);

// The freedesktop home trash ($XDG_DATA_HOME/Trash, else ~/.local/share/Trash).
CARBON_EXPORT std::string homeTrashFolder();

// Records each event and answers from a script (in order; an empty script: an empty answer).
class CARBON_EXPORT RecordingTransport : public Transport {
public:
    struct Sent {
        DescType targetType = typeNull;
        std::vector<UInt8> target; // the address descriptor's bytes (signature, serial number)
        AEEventClass eventClass = 0;
        AEEventID eventID = 0;
        DescType directType = 0;       // 0: no direct object
        DescType directItemType = 0;   // a list's first item's type
        long directCount = 0;          // a list's items (1 for a single descriptor)
        DescType insertHereType = 0;   // 'insh'
        OSType insertHereProperty = 0; // its key data when it is a property specifier
        DescType requestedType = 0;    // 'rtyp' (the type it names)
        AESendMode mode = 0;
        AESendPriority priority = 0;
        SInt32 timeout = 0;
        bool idleProc = false;
        Desc event; // a copy of the whole event
    };
    struct Reply {
        enum class Arrival { Now, AfterTicks, Never };
        OSErr deliveryStatus = noErr; // not noErr: the send fails with it
        bool hasErrorNumber = false;
        SInt16 errorNumber = 0;
        Desc directObject; // typeNull: none
        Arrival arrival = Arrival::Now;
        UInt32 ticks = 0;
    };
    void script(Reply r);
    std::vector<Sent> sent() const;
    void clear();

    OSErr deliver(const AppleEvent& event, const SendOptions& options, AppleEvent* reply, bool* replied) override;
    bool poll(AppleEvent* reply) override;

private:
    static void fill(const Reply& r, AppleEvent* reply);
    mutable std::mutex mutex_;
    std::deque<Reply> script_;
    std::vector<Sent> sent_;
    bool pending_ = false;
    Reply pendingReply_;
    UInt32 sentTicks_ = 0;
};

} // namespace carbon::ae
