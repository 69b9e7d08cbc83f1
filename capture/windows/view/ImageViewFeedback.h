#pragma once
// Private to the image view: the feedback of its crop and graphics drags. An overlay window over the visible
// part of the image pane, a context on it in image pane coordinates (y down, clipped to the visible part),
// and the modal pointer loop that reads the pointer until the button goes up. The pane itself is not drawn
// during the drag; its caller marks it for redraw afterwards.

#include "capture/windows/view/ImageView.h"
#include "platform/carbon/Appearance.h"
#include "platform/carbon/Events.h"

class CImageView::Feedback {
public:
    Feedback(WindowRef window, HIViewRef imagePane, HIViewRef userPane);
    ~Feedback();
    Feedback(const Feedback&) = delete;
    Feedback& operator=(const Feedback&) = delete;

    // Reads the pointer until the button goes up; each pinned position (image pane coordinates) that differs
    // from the last one, at first the pinned start, is handed to change(now, previous, context) on the
    // cleared overlay, which is flushed after it. Answers the last pinned position. The context is null when
    // the overlay could not be made: change then only follows the pointer.
    template <class Change>
    CGPoint Track(CGPoint start, CGRect pin, Change&& change) {
        CGPoint last = CGPinPoint(pin, start);
        for (bool down = true; down;) {
            down = StillDown();
            Point global{};
            GetGlobalMouse(&global);
            const CGPoint now = CGPinPoint(pin, ConvertGlobalQDPointToViewHIPoint(global, imagePane_));
            if (now.x == last.x && now.y == last.y)
                continue;
            if (context_)
                CGContextClearRect(context_, visible_);
            change(now, last, context_);
            if (context_)
                CGContextFlush(context_);
            last = now;
        }
        return last;
    }

private:
    HIViewRef imagePane_;
    HIRect visible_{};  // the visible part of the image pane, image pane coordinates
    WindowRef overlay_ = nullptr;
    CGContextRef context_ = nullptr;
};
