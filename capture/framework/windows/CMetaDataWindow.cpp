/*
 * Writes five metadata texts into numbered items of a nib window, shows it and blocks in a modal
 * loop until the control handler, installed by the constructor, sees button 1 or 2, records it and
 * ends that loop.
 */
#include "capture/framework/windows/CMetaDataWindow.h"

#include "capture/framework/util/TextNumbers.h"
#include "capture/framework/util/WindowItems.h"
#include "capture/framework/windows/ControlHit.h"

CMetaDataWindow::CMetaDataWindow() : CWindow(CFSTR("main"), CFSTR("ImageMetaData")) {
    EventTypeSpec hit{kEventClassControl, kEventControlHit};
    InstallHandler(WindowHandler, 1, &hit, this);
}

void CMetaDataWindow::Show(const FSRef*, CFStringRef author, CFStringRef rights, CFStringRef city,
                           CFStringRef country, CFStringRef description) {
    CFStringRef notApplicable = MyCFCopyLocalizedString(CFSTR("k_NotApplicable_Key"));
    const CFStringRef texts[] = {author, rights, city, country, description};
    // Item numbers run parallel to the array: author goes to 101, description to 105.
    for (SInt32 i = 0; i < 5; ++i)
        SetWindowItemText(window, 101 + i, texts[i] ? texts[i] : notApplicable);
    CFRelease(notApplicable);
    CWindow::Show();
    if (window)
        RunAppModalLoopForWindow(window);
}

OSStatus CMetaDataWindow::WindowHandler(EventHandlerCallRef, EventRef event, void* data) {
    auto* self = static_cast<CMetaDataWindow*>(data);
    SInt32 number = ControlHitNumber(event);
    // Hits on other controls are passed on, so they neither set the result nor end the loop.
    if (number != 1 && number != 2)
        return eventNotHandledErr;
    self->result = number;
    QuitAppModalLoopForWindow(self->window);
    return noErr;
}
