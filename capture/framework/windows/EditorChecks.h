#pragma once
// Shared by the unit and filter editors. Main thread.

#include "capture/framework/util/TextNumbers.h"
#include "capture/framework/windows/CMessageWindow.h"
#include "platform/carbon/Controls.h"

#include <vector>

// An OK alert (not a sheet) with the localized text of key.
inline void EditorAlert(CFStringRef key) {
    CFStringRef text = MyCFCopyLocalizedString(key);
    CMessageWindow alert;
    alert.Ok_Alert(text ? text : key, nullptr, false);
    if (text)
        CFRelease(text);
}

// userCanceledErr unless every character of the inserted text passes; an empty insertion passes.
template <class Allowed>
OSStatus FilterInsertion(EventRef event, Allowed allowed) {
    CFStringRef candidate = nullptr;
    if (GetEventParameter(event, kEventParamCandidateText, typeCFStringRef, nullptr, sizeof candidate, nullptr,
                          &candidate) != noErr ||
        !candidate)
        return userCanceledErr;
    const CFIndex length = CFStringGetLength(candidate);
    for (CFIndex i = 0; i < length; ++i)
        if (!allowed(CFStringGetCharacterAtIndex(candidate, i)))
            return userCanceledErr;
    return eventNotHandledErr;
}

inline void InstallInsertionFilter(ControlRef field, EventHandlerProcPtr handler, void* data,
                                   std::vector<EventHandlerUPP>& handlers) {
    if (!field)
        return;
    EventTypeSpec change{kEventClassTextField, kEventTextShouldChangeInRange};
    EventHandlerUPP upp = NewEventHandlerUPP(handler);
    handlers.push_back(upp);
    InstallControlEventHandler(field, upp, 1, &change, data, nullptr);
}
