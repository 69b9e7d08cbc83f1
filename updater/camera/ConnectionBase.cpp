/*
 * Keeps bounded copies of the accepted vendor and model lists, and turns changes of the connected
 * flag into notices to the driver.
 */
#include "updater/camera/ConnectionBase.h"

#include "updater/driver/UpdateBase.h"
#include "updater/log/Log.h"

#include <algorithm>

ConnectionBase::ConnectionBase(const AcceptedId* vendors, int vendorCount, const AcceptedId* models,
                               int modelsPerVendor) {
    vendorCount_ = std::clamp(vendorCount, 0, kMaxEntries);
    if (vendors == nullptr)
        vendorCount_ = 0;
    std::copy(vendors, vendors + vendorCount_, vendors_);
    modelsPerVendor_ = std::max(modelsPerVendor, 0);
    const int wanted = vendorCount_ * modelsPerVendor_;
    // Entries past the limit are dropped: 3 vendors with 4 models each want 12, and 10 are kept.
    modelCount_ = models == nullptr ? 0 : std::min(wanted, kMaxEntries);
    std::copy(models, models + modelCount_, models_);
}

void ConnectionBase::setConnection(bool) {}

void ConnectionBase::setCameraConnected(bool value) {
    // exchange sets the flag and returns its old value in one step, so two threads reporting the
    // same change produce one notice.
    if (connected_.exchange(value) != value) {
        if (notify_.load()) {
            if (update_ != nullptr)
                update_->onConnectionChanged(value);
        } else {
            UPDATER_LOG("ConnectionBase::setCameraConnected", kLogWarning, "ConnectNotify is off.");
        }
    }
    // Cleared after the notice, so this function leaves the GUID readable while the driver handles
    // the loss.
    if (!value)
        guid_.store(0);
}
