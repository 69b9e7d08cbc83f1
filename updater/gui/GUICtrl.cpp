/*
 * Drives the update dialog as a state machine: nextScreen picks a state from the camera connection
 * and the last result, and showScreen puts it on the dialog. Slow work goes as messages to one
 * worker. Reading the versions ends in a posting answered by onVersionsReady; running the update
 * starts one component at a time in the driver and waits until onComponentDone reports it. Results
 * cross between threads in atomics and in a text guarded by a mutex. setDialog has to come before
 * GuiIsReady, which uses the dialog unchecked.
 */
#include "updater/gui/GUICtrl.h"

#include "updater/camera/ConnectionBase.h"
#include "updater/driver/UpdateBase.h"
#include "updater/gui/GUIDlg.h"
#include "updater/log/Log.h"
#include "updater/package/UpdateInfo.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace {

constexpr unsigned long kStartComponents = 0, kPrepareVersions = 1;
constexpr const char* kSite = "GUICtrl::nextScreen";

// Appends to a bounded buffer; the text is cut where it no longer fits.
struct Appender {
    char* buffer;
    size_t size;
    // Characters written so far without the terminating zero; stays at or below size - 1.
    size_t used = 0;
};

__attribute__((format(printf, 2, 3))) void add(Appender& a, const char* format, ...) {
    // Only the place of the terminating zero is left, so there is nothing to add.
    if (a.used + 1 >= a.size)
        return;
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(a.buffer + a.used, a.size - a.used, format, args);
    va_end(args);
    // vsnprintf returns the length it wanted, not what it wrote, hence the limit. With size 10,
    // used 6 and a text of 8, three characters fit and used becomes 9, not 14. A negative result
    // is an error and leaves used as it was.
    if (n > 0)
        a.used = std::min(a.size - 1, a.used + size_t(n));
}

} // namespace

GUICtrl::GUICtrl(UpdateBase* driver) : driver_(driver) {
    // From here on notices can arrive although setDialog has not run yet; onConnectionChanged and
    // onComponentDone therefore test dialog_ for null.
    driver_->setScreenControl(this);
    worker_.start(&GUICtrl::componentLoop, this);
}

// Destructors are noexcept by default; without noexcept(false) an exception leaving one of these
// calls would end the program.
GUICtrl::~GUICtrl() noexcept(false) {
    // No notice may arrive once the controller is gone.
    driver_->setScreenControl(nullptr);
    worker_.ende();
}

void GUICtrl::setDialog(GUIDlg* dialog) {
    dialog_ = dialog;
    dialog_->setController(this);
}

void GUICtrl::GuiIsReady() {
    char caption[128];
    std::snprintf(caption, sizeof caption, "%s - Updater", driver_->getCameraName());
    dialog_->setCaption(caption);
    UPDATER_LOG("GUICtrl::GuiIsReady", kLogInfo, "GUI is ready");
    // On false the first screen is drawn right here; otherwise it is left to a posted notice.
    if (!driver_->connection()->FindAndConnectCamera(true))
        nextScreen();
}

// The flag is not used: nextScreen asks the driver itself when the posting is handled, so an
// outdated notice cannot set a wrong state.
void GUICtrl::onConnectionChanged(bool) {
    if (dialog_ != nullptr)
        dialog_->postNextScreen();
}

void GUICtrl::onComponentDone(int index, int result) {
    // Stored before the event is set, because runComponents reads it as soon as it wakes to decide
    // whether to go on.
    lastResult_.store(result);
    done_.Set();
    busy_.store(false);
    // With three components, a good result for index 0 or 1 posts nothing and index 2 posts; a bad
    // result posts at once, whichever component it came from.
    if ((index + 1 == driver_->getComponentCount() || result != 0) && dialog_ != nullptr)
        dialog_->postNextScreen();
}

void GUICtrl::showStepPosition(int step, const char* label) {
    dialog_->setLabelText(label);
    dialog_->setStepPos(step);
}

// Moves at most one state per call. A camera that appears leads to eStateCamConnected or
// eStateNoUpdate; the next call leads to eStateShowVersion, or back to eStateCamDisconnected if it
// has gone. An update counts as a success only with the camera connected and a last result of 0.
// The versions, success and failure states have no branch here and are simply shown again.
int GUICtrl::nextScreen() {
    const bool connected = driver_->isCameraConnected();
    if (state_ == eStateCamDisconnected && connected)
        state_ = driver_->isUpdatePossible() ? eStateCamConnected : eStateNoUpdate;
    else if (state_ == eStateCamConnected || state_ == eStateNoUpdate)
        state_ = connected ? eStateShowVersion : eStateCamDisconnected;
    else if (state_ == eStateUpdating)
        state_ = connected && lastResult_.load() == 0 ? eStateUpdateSuccess : eStateUpdateFailed;
    // Otherwise the text about a missing offer would still appear when eStateNoUpdate is reached
    // later because isUpdatePossible said no.
    if (state_ != eStateNoUpdate)
        noOffer_ = false;
    return showScreen();
}

int GUICtrl::showScreen() {
    GUIDlg& d = *dialog_;
    BOOL r = TRUE;
    switch (state_.load()) {
    case eStateCamDisconnected:
        UPDATER_LOG(kSite, kLogInfo, "eStateCamDisconnected");
        d.setCancelText("Cancel");
        d.enableCancel(true);
        d.showCancel(true);
        d.enableNext(false);
        d.showNext(true);
        r = d.setMainText(driver_->getText(0));
        break;
    case eStateCamConnected:
        UPDATER_LOG(kSite, kLogInfo, "eStateCamConnected");
        d.enableNext(true);
        r = d.setMainText(driver_->getText(1));
        break;
    case eStateShowVersion:
        UPDATER_LOG(kSite, kLogInfo, "eStateShowVersion");
        // The description and the camera are read on the worker; the box follows once they are known.
        if (!preparing_) {
            // Stays set until onVersionsReady, so further calls in the meantime queue no second
            // reading and bring up no second box.
            preparing_ = true;
            d.enableNext(false);
            worker_.Post(kPrepareVersions);
        }
        return lastResult_.load();
    case eStateNoUpdate: {
        d.setCancelText("Finish");
        d.enableCancel(true);
        d.enableNext(false);
        d.showNext(false);
        const char* text = noOffer_ ? kNoOfferText : driver_->getText(10);
        r = d.setMainText(text != nullptr ? text : "");
        break;
    }
    case eStateUpdateSuccess:
        UPDATER_LOG(kSite, kLogInfo, "eStateUpdateSuccess");
        d.setMainText(driver_->getText(6));
        d.showOverallBar(false);
        d.showStepBar(false);
        d.showLabel(false);
        d.showNext(false);
        d.setCancelText("Finish");
        d.enableCancel(true);
        r = d.showCancel(true);
        break;
    case eStateUpdateFailed:
        UPDATER_LOG(kSite, kLogInfo, "eStateUpdateFailed");
        {
            // A refused firmware file says why, and that the camera was not touched.
            const char* detail = lastResult_.load() == 2 ? driver_->getFailureText() : nullptr;
            // Other results, such as the 5 from runComponents, and a missing detail fall back to
            // the general text.
            d.setMainText(detail != nullptr ? detail : driver_->getText(7));
        }
        d.showOverallBar(false);
        d.showStepBar(false);
        d.showLabel(false);
        d.showNext(false);
        // The button is visible but still disabled since onVersionsReady started the update;
        // onWaitTick enables it.
        d.setCancelText("please wait!");
        r = d.showCancel(true);
        // Finish only once the update thread has ended; the dialog's timer keeps asking.
        d.stopWaitTimer();
        if (busy_.load())
            d.startWaitTimer();
        else
            onWaitTick();
        break;
    default:
        break;
    }
    return r;
}

void GUICtrl::onWaitTick() {
    GUIDlg& d = *dialog_;
    if (busy_.load()) {
        ++waitCounter_;
        d.setCancelText(waitCounter_ % 2 != 0 ? "please wait!" : "please wait.");
        return;
    }
    d.stopWaitTimer();
    d.setCancelText("Finish");
    d.enableCancel(true);
}

char* GUICtrl::getVersionText(char* buffer, size_t size) { return buildVersionText(buffer, size, true); }

char* GUICtrl::buildVersionText(char* buffer, size_t size, bool offered) {
    if (buffer == nullptr || size == 0) {
        UPDATER_LOG("GUICtrl::getVersionText", kLogError, "param error");
        return nullptr;
    }
    // Makes the buffer a valid empty string even for size 1, where add writes nothing.
    buffer[0] = 0;
    Appender out{buffer, size};
    // Texts are passed through "%s" so that a percent sign in them is not taken as a format.
    add(out, "%s\n\n", driver_->getText(2));
    add(out, "%s", "Modul    Installed Version    Update Version\n\n");
    for (int i = 0; i < driver_->getComponentCount(); ++i) {
        const auto installed = driver_->getInstalledVersion(i);
        const char* name = driver_->getComponentName(i);
        // The component table's version format is "%i.%i".
        if (offered) {
            const auto update = driver_->getUpdateVersion(i);
            add(out, "%s\t%i.%i\t\t%i.%i\n", name != nullptr ? name : "", int(installed.major),
                int(installed.minor), int(update.major), int(update.minor));
        } else {
            add(out, "%s\t%i.%i\t\tnone\n", name != nullptr ? name : "", int(installed.major),
                int(installed.minor));
        }
    }
    add(out, "\n%s\n", offered ? driver_->getText(3) : kNoOfferText);
    return buffer;
}

void GUICtrl::prepareVersions() {
    // The update is offered as a whole: one component without an offer, or an empty component
    // list, makes it false, and then every row of the table says "none".
    bool offered = driver_->getComponentCount() > 0;
    for (int i = 0; i < driver_->getComponentCount(); ++i)
        offered = offered && driver_->isUpdateOffered(i);
    char text[2048];
    buildVersionText(text, sizeof text, offered);
    {
        // The text is built before the lock is taken, so the dialog thread waits for the copying
        // at most and not for the camera.
        std::lock_guard lock(versionsMutex_);
        versionsText_ = text;
        offered_ = offered;
    }
    if (dialog_ != nullptr)
        dialog_->postVersionsReady();
}

void GUICtrl::onVersionsReady() {
    // Cleared before the early return below; left set, a later eStateShowVersion would never post
    // another reading.
    preparing_ = false;
    std::string text;
    bool offered;
    {
        std::lock_guard lock(versionsMutex_);
        // Copied so that the lock is released before the box opens and waits for the user.
        text = versionsText_;
        offered = offered_;
    }
    if (state_ != eStateShowVersion)
        return; // the screen moved on meanwhile
    GUIDlg& d = *dialog_;
    if (!offered) {
        // Nothing to update to: the box says so and the update cannot be started.
        d.showVersions(text.c_str());
        noOffer_ = true;
        state_ = eStateNoUpdate;
        UPDATER_LOG(kSite, kLogInfo, "no update offered");
        // showScreen and not nextScreen, which would leave eStateNoUpdate at once and, with the
        // camera connected, read the versions again.
        showScreen();
        return;
    }
    if (d.askVersions(text.c_str())) {
        d.enableCancel(false);
        d.enableNext(false);
        d.setMainText(driver_->getText(5));
        d.showNext(false);
        d.showCancel(false);
        state_ = eStateUpdating;
        // Set before the posting: the worker could otherwise finish first and have its false
        // overwritten, and the failure screen would wait forever.
        busy_.store(true);
        worker_.Post(kStartComponents);
    } else {
        d.enableNext(true); // the next Next asks again
    }
}

void GUICtrl::componentLoop(unsigned long message, void* user) {
    auto* self = static_cast<GUICtrl*>(user);
    if (message == kStartComponents)
        self->runComponents();
    else if (message == kPrepareVersions)
        self->prepareVersions();
}

// Runs on the worker. A component is started only after the one before it has reported 0, so the
// first failure leaves the rest unstarted.
void GUICtrl::runComponents() {
    GUIDlg& d = *dialog_;
    const int n = driver_->getComponentCount();
    // With a single component the overall bar would tell no more than the step bar, so it is
    // hidden.
    if (n < 2) {
        d.showOverallBar(false);
    } else {
        d.showOverallBar(true);
        d.setOverallRange(0, n);
    }
    for (int i = 0; lastResult_.load() == 0 && i < n; ++i) {
        d.setOverallPos(i);
        d.setLabelText(driver_->getComponentLabel(i));
        d.showLabel(true);
        int first = 0, last = 0;
        // 0 means that the range is known and the bar can count; otherwise an animation stands in
        // for it.
        if (driver_->getStepRange(i, &first, &last) == 0) {
            d.setBusyAnimation(false);
            d.setStepRange(first, last);
        } else {
            d.setBusyAnimation(true);
        }
        d.showStepBar(true);
        // A refused start brings no notice from the driver, so the result is reported from here.
        // That stores 5 and posts the next screen; the break avoids waiting for an event that
        // belongs to no running component.
        if (driver_->startComponent(i) != 0) {
            // Another start holds the driver: this update cannot run.
            onComponentDone(i, 5);
            break;
        }
        // Blocks the worker until onComponentDone sets the event; the loop condition then looks at
        // the stored result.
        done_.Wait();
    }
}
