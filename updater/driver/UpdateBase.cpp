/*
 * Runs component updates on a queue thread and passes notices to the screen controller.
 * startComponent stores the index and posts it; componentWorker then calls the derived driver's
 * updateCurComponent and reports its result through tellScreen. Notices hold screenMutex_, so a
 * controller must not call setScreenControl or trigger another notice from inside one.
 */
#include "updater/driver/UpdateBase.h"

#include "updater/camera/ConnectionBase.h"
#include "updater/driver/ScreenControl.h"

UpdateBase::UpdateBase(int componentCount, ConnectionBase* connection, UpdateCheckerIF* checker)
    : connection_(connection), checker_(checker), componentCount_(componentCount) {
    if (connection_ != nullptr)
        connection_->setUpdate(this);
    // Started last, when the members the worker uses are set; the derived driver is still unbuilt,
    // so no component may be posted yet.
    workQueue_.start(&UpdateBase::componentWorker, this);
}

void UpdateBase::stopWorker() { workQueue_.ende(); }

UpdateBase::~UpdateBase() noexcept(false) {
    // The worker may still be flashing through the connection: end it first.
    stopWorker();
    delete connection_;
    connection_ = nullptr;
}

int UpdateBase::getComponentCount() { return componentCount_; }

const char* UpdateBase::getConnectionName() { return connection_ != nullptr ? connection_->getName() : ""; }

UpdateVersion UpdateBase::getUpdateVersion(int index) { return ::getUpdateVersion(getCameraName(), index); }

bool UpdateBase::isUpdateOffered(int index) {
    // One buffer serves twice: the version is parsed before the file name overwrites it.
    char value[kUpdateValueMax + 1];
    UpdateVersion version{};
    return getComponentFromXml(index, "version", value, sizeof value) && parseUpdateVersion(value, &version) &&
           getComponentFile(index, value, sizeof value);
}

bool UpdateBase::getComponentFile(int index, char* name, size_t nameSize) {
    return ::getComponentFile(getCameraName(), index, name, nameSize);
}

bool UpdateBase::getComponentFromXml(int index, const char* attribute, char* value, size_t valueSize) {
    return ::getComponentFromXml(getCameraName(), index, attribute, value, valueSize);
}

bool UpdateBase::isCameraConnected() const { return connection_ != nullptr && connection_->isCameraConnected(); }

bool UpdateBase::isUpdatePossible() {
    // True means only that nothing forbids the update: it is also the answer without a camera.
    if (!checker_ || !isCameraConnected())
        return true;
    if (!checker_->isCheckNeeded())
        return true;
    return checker_->isUpdateAllowed();
}

int UpdateBase::startComponent(int index) {
    // The lock covers just the store and the post, so 0 means queued, not flashed.
    if (startLock_.TryEnter() != 0)
        return 5;
    curComponent_.store(index);
    workQueue_.Post(static_cast<unsigned long>(index));
    startLock_.Leave();
    return 0;
}

void UpdateBase::setScreenControl(ScreenControlIF* control) {
    std::lock_guard lock(screenMutex_);
    screen_ = control;
}

void UpdateBase::onConnectionChanged(bool connected) {
    tellScreen([&](ScreenControlIF& s) { s.onConnectionChanged(connected); });
}

void UpdateBase::componentWorker(unsigned long message, void* user) {
    auto* self = static_cast<UpdateBase*>(user);
    // The stored count, not the virtual: the thread runs (its start mark included) while the driver is built.
    if (message >= static_cast<unsigned long>(self->componentCount_))
        return;
    const int result = self->updateCurComponent();
    self->tellScreen([&](ScreenControlIF& s) { s.onComponentDone(static_cast<int>(message), result); });
}
