/*
 * Builds a gallery strip and a movie view in a caller's window and reports whether they hold
 * anything. The constructor lays a user pane with id 1 or 2 at each rectangle, makes the views
 * from those ids, and only then gives them the folder and the file.
 */
#include "GalleryScene.h"

#include "capture/framework/testing/RecordingFakes.h"
#include "capture/framework/util/WindowItems.h"
#include "capture/windows/gallery/GalleryView.h"
#include "capture/windows/gallery/MovieView.h"

namespace {

void placeholderAt(WindowRef window, const Rect& r, int id) {
    ControlRef pane = nullptr;
    if (CreateUserPaneControl(window, &r, kControlSupportsEmbedding, &pane) != noErr)
        return;
    const ControlID cid{kWindowItemSignature, id};
    SetControlID(pane, &cid);
}

} // namespace

GalleryScene::GalleryScene(WindowRef window, const Rect& strip, const Rect& movie, const FSRef* folder,
                           const FSRef* file)
    : callback_(std::make_unique<FakeGalleryViewCallback>()), set_(std::make_unique<CFluorescenceDict>()) {
    placeholderAt(window, strip, 1);
    placeholderAt(window, movie, 2);
    strip_ = std::make_unique<CGalleryView>(window, 1, callback_.get());
    movie_ = std::make_unique<CMovieView>(window, 2);
    strip_->FillGallery(folder, *set_);
    movie_->Allocate(file);
}

// Defaulted here, where the four types are complete, because the header only declares them and
// unique_ptr must see a whole type to delete it.
GalleryScene::~GalleryScene() = default;

long GalleryScene::cells() const {
    return strip_->CountGalleryItems();
}

bool GalleryScene::movieOpen() const {
    return HIMovieGetMovieControl(movie_->GetMovieView()) != nullptr;
}
