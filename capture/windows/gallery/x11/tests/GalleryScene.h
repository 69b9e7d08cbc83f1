#pragma once
// The gallery window's two displays for the on-screen test, built in a source of their own: the
// preferences' value types and X11's headers both name a type Time, so the test's source sees neither
// the gallery's headers nor they X11's.

#include "platform/carbon/Files.h"
#include "platform/carbon/MacWindows.h"

#include <memory>

class CGalleryView;
class CMovieView;
class CFluorescenceDict;
class FakeGalleryViewCallback;

// Placeholders for a strip at strip (window content coordinates) and a movie view at movie; the strip is
// filled from the folder and the movie view shows the file.
class GalleryScene {
public:
    GalleryScene(WindowRef window, const Rect& strip, const Rect& movie, const FSRef* folder, const FSRef* file);
    ~GalleryScene();
    GalleryScene(const GalleryScene&) = delete;
    GalleryScene& operator=(const GalleryScene&) = delete;
    long cells() const;
    bool movieOpen() const;

private:
    std::unique_ptr<FakeGalleryViewCallback> callback_;
    std::unique_ptr<CFluorescenceDict> set_;
    std::unique_ptr<CGalleryView> strip_;
    std::unique_ptr<CMovieView> movie_;
};
