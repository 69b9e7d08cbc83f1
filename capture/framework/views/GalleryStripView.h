#pragma once

// The gallery window's thumbnail strip: a horizontally scrolling row of cells 140 points wide, items
// numbered from 1 at the left, each cell showing an image's or a movie's thumbnail, its name, an
// optional colour mark and a selection frame. The strip's value is the selected item (0 none). Every
// function ignores views of another class (answering null, 0 or false). Main thread.

#include "capture/framework/interfaces/CGalleryViewCallbackIF.h"
#include "platform/carbon/Controls.h"
#include "platform/carbon/Files.h"

#include <cstdint>

// Cells are kGalleryElementWidth wide; a cell's ControlID is {'ZQAM', its 32-bit serial}.
constexpr CGFloat kGalleryElementWidth = 140;

// The strip keeps the callback (not owned). The out view is null on failure.
OSStatus HIGalleryCreate(CGalleryViewCallbackIF* callback, ControlRef* outView);
// Appends a cell for the file at the right end; its thumbnail is made when it is first drawn.
ControlRef HIGalleryAddElement_Image(ControlRef strip, const FSRef* file);
ControlRef HIGalleryAddElement_Movie(ControlRef strip, const FSRef* file);
// Disposes of the cell, then selects the cell now at its place (the new last when it was last), as
// HIGallerySelectElementByItem does, whose answer and out values it gives. False when the cell is not
// in the strip or none is left.
bool HIGalleryRemoveElement(ControlRef strip, ControlRef cell, FSRef* file, unsigned char* isMovie,
                            unsigned char* dirty);
// Makes the cell the item right after `after` (null: the last item); the strip's value stays.
void HIGalleryMoveElement(ControlRef strip, ControlRef cell, ControlRef after);
SInt32 HIGalleryCountItems(ControlRef strip);
ControlRef HIGalleryGetSelectedElement(ControlRef strip);
// Selects item 1..count (0: none). False, without asking anything, for the selected item or an item
// outside 0..count. Otherwise the callback's IsDirty is asked about the selected cell; its answer goes
// to *dirty, and true keeps the selection (false). True when a cell was newly selected, with its file
// and movie flag given back.
bool HIGallerySelectElementByItem(ControlRef strip, SInt32 item, FSRef* file, unsigned char* isMovie,
                                  unsigned char* dirty);
// The same for the item of the cell; false when the cell is not in the strip.
bool HIGallerySelectElementByControl(ControlRef strip, ControlRef cell, FSRef* file, unsigned char* isMovie,
                                     unsigned char* dirty);

// A cell by itself (the strip's add functions use these); its title is the file's name when readable.
OSStatus HIGalleryElementCreate_Image(const FSRef* file, const HIRect* frame, ControlRef* outCell);
OSStatus HIGalleryElementCreate_Movie(const FSRef* file, const HIRect* frame, ControlRef* outCell);
bool HIGalleryElementIsMovie(ControlRef cell);
void HIGalleryElementGetFileRef(ControlRef cell, FSRef* file);
// The title becomes the file's present name (after a rename), when readable.
void HIGalleryElementUpdateName(ControlRef cell);
// Makes the thumbnail again in the background (after the file changed); the old one stays until a new
// one is made. While a making runs for the cell, the request waits for it.
void HIGalleryElementUpdateThumbnail(ControlRef cell);
void HIGalleryElementSetColor(ControlRef cell, float red, float green, float blue);

// The cell's 32-bit serial (0 for another view), and the cell of a serial (null when gone).
uint32_t HIGalleryElementGetSerial(ControlRef cell);
ControlRef HIGalleryElementFindBySerial(uint32_t serial);
// Thumbnail makings whose result has not yet been handled by the main loop or whose task has not yet
// returned (tests wait for 0).
long HIGalleryThumbnailsInProgress();
