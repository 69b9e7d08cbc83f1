#pragma once
// The model behind the updater's screens: the camera connection, the firmware components with their installed
// and offered versions, the screen texts, and the update of one component on a worker thread of its own.

#include "Toolkit_Orvanta/Common/TKCriticalSection.h"
#include "Toolkit_Orvanta/Common/TKThreadedMessageQueue.h"
#include "updater/camera/FirewireBase.h"
#include "updater/package/UpdateInfo.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

class ConnectionBase;
class ScreenControlIF;

// Decides whether an update is offered for the connected camera; this program has none.
class UpdateCheckerIF {
public:
    virtual ~UpdateCheckerIF() = default;
    virtual bool isCheckNeeded() = 0;
    virtual bool isUpdateAllowed() = 0;
};

class UpdateBase : public TKThreadedMessageQueue {
public:
    // Takes ownership of `connection` and `checker` (either may be null); starts the work queue's thread.
    UpdateBase(int componentCount, ConnectionBase* connection, UpdateCheckerIF* checker);
    ~UpdateBase() noexcept(false) override;

    virtual void hook() {}
    virtual int getComponentCount();
    // 0 with the range, or 4 (range 0, 0) for a component without one.
    virtual int getStepRange(int index, int* first, int* last) = 0;
    virtual bool hasStepRange(int index) = 0;
    virtual const char* getComponentName(int index) = 0;
    virtual const char* getComponentLabel(int index) = 0;
    virtual const char* getCameraName() = 0;
    virtual const char* getConnectionName();
    virtual updater::FirmwareVersion getInstalledVersion(int index) = 0;
    // Screen text 0..9; null for any other number.
    virtual const char* getText(int number) = 0;
    virtual UpdateVersion getUpdateVersion(int index);
    // The description offers component `index`: a readable version and a package file for the camera.
    bool isUpdateOffered(int index);
    // 0 success, 1 the component could not be loaded, 2 its firmware text was refused before anything reached
    // the camera, 3 flashing failed.
    virtual int updateCurComponent() = 0;
    // What the failure screen shows in place of its general text for the last update; null for the general
    // text. Valid from the component's end notice until the next update.
    virtual const char* getFailureText() { return nullptr; }

    // Returns once no notice is being delivered to the previous controller, so that it may then be destroyed.
    void setScreenControl(ScreenControlIF* control);
    // Delivers a notice to the controller, if one is set (any thread).
    template <class F> void tellScreen(F&& f) {
        std::lock_guard lock(screenMutex_);
        if (screen_ != nullptr)
            f(*screen_);
    }
    bool isCameraConnected() const;
    bool isUpdatePossible();
    // 0 when the update of `index` was handed to the worker, 5 while another start holds the lock. Any thread.
    int startComponent(int index);
    // Called by the connection when its connected flag changes (any thread).
    void onConnectionChanged(bool connected);
    ConnectionBase* connection() const { return connection_; }

    bool getComponentFile(int index, char* name, size_t nameSize);
    bool getComponentFromXml(int index, const char* attribute, char* value, size_t valueSize);

protected:
    // Ends the work queue's thread; a derived driver calls it first in its destructor, so that the worker never
    // runs a virtual of a half-destroyed driver.
    void stopWorker();
    int curComponent() const { return curComponent_.load(); }

private:
    static void componentWorker(unsigned long message, void* user);

    std::atomic<int> curComponent_{0};
    std::mutex screenMutex_;
    ScreenControlIF* screen_ = nullptr; // guarded by screenMutex_
    TKThreadedMessageQueue workQueue_;
    ConnectionBase* connection_;
    std::unique_ptr<UpdateCheckerIF> checker_;
    int componentCount_;
    TKCriticalSection startLock_{0};
};
