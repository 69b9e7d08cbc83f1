#pragma once
// What the gallery window offers its strip view (main thread). The strip keeps the pointer, not owned.

#include "platform/carbon/Files.h"
#include "platform/carbon/MacWindows.h"

class CGalleryViewCallbackIF {
public:
    virtual void Gallery_ShowImage(const FSRef* file) = 0;
    virtual void Gallery_ShowMovie(const FSRef* file) = 0;
    virtual void Gallery_FreeImageAndMovie() = 0;
    // Asked before the selection leaves the cell (null: none); true keeps the selection.
    virtual bool IsDirty(ControlRef cell) = 0;
    virtual ~CGalleryViewCallbackIF() = default;
};
