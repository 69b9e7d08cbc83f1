#pragma once
// The measurement graphics (a line or scale bar over an image) belong to the application; the
// framework only passes pointers to them along.

class CGraphic;      // derives from CListObject
class CGraphicList;  // the owning list of a live image's graphics
