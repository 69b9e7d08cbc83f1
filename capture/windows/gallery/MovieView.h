#pragma once

// The gallery window's movie display: a scroll view in a placeholder control holding an HIMovieView,
// a view class of the application's own ("<bundle id>.HIMovieView") that plays one movie file through
// the platform's movie control, keeps it fitted and centred whatever the view's size, and closes the
// movie while it is hidden, opening it again from its file when shown. Main thread.

#include "platform/carbon/Controls.h"
#include "platform/carbon/Files.h"
#include "platform/carbon/MacWindows.h"
#include "platform/quicktime/Movies.h"

class CMovieView {
public:
    // The scroll view goes into the placeholder {'ZQAM', placeholder} (not placed when there is none).
    CMovieView(WindowRef window, int placeholder);
    virtual ~CMovieView();
    CMovieView(const CMovieView&) = delete;
    CMovieView& operator=(const CMovieView&) = delete;

    // Shows the file (a file that is no movie shows the grey ground); always 0.
    OSStatus Allocate(const FSRef* file);
    void Free();
    // The scroll view is told its content changed, and the movie is fitted anew.
    void ForceRecalc();

    ControlRef GetScrollView() const { return scrollView; }
    ControlRef GetMovieView() const { return movieView; }

private:
    ControlRef scrollView = nullptr;
    ControlRef movieView = nullptr;
};

// An HIMovieView for the window (the movie control is made there); *view is null on failure.
OSStatus HIMovieCreate(ControlRef* view, WindowRef window);
// Shows the file: the movie is opened now when the view is shown, else when it is next shown.
void HIMovieSetMovie(ControlRef view, const FSRef* file);
void HIMovieClearMovie(ControlRef view);
// The movie control showing the movie (null while none is open, or for another view).
ControlRef HIMovieGetMovieControl(ControlRef view);
// The file as a movie, active and allowed to load asynchronously; null on any error.
Movie OpenMovie(const FSRef* file);
// Scales width × height by 1 / max(width / maxWidth, height / maxHeight) (cut to whole numbers, the side
// that fills exactly its maximum), so that it fills the area one way and keeps its shape; an empty area
// or size is left as it is.
void RescaleImage(unsigned long* width, unsigned long* height, unsigned long maxWidth, unsigned long maxHeight);
