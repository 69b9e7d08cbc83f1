#pragma once
// The dialog model on the screen: an X11 window for every dialog while it runs modally, painted with the same
// drawing as the headless render (so the screen equals RenderDialogImage of the client area), with the user's
// clicks, Return, Escape and the window manager's close box routed into the dialog as its commands. Message
// boxes without a responder become modal dialogs of their own on the screen.
//
// The dialog's thread reads the input and repaints between its messages; other threads only ask.

#include "platform/mfc/Export.h"
#include "platform/win32/windows.h"

namespace mfc {

class CDialog;

// Opens the display (null: $DISPLAY); false when it cannot be opened. Dialogs that start to run afterwards show.
MFC_API bool OpenScreen(const char* display);
// Closes the display; no dialog may be running.
MFC_API void CloseScreen();
MFC_API bool ScreenIsOpen();
// A program's choice: the screen unless an argument is "--headless", $DISPLAY is empty or it does not open.
MFC_API bool ChooseFrontEnd(int argc, const char* const* argv);

// The X window of a running dialog (0 when it has none).
MFC_API unsigned long ScreenWindowID(const CDialog* dialog);
// Waits (at most that many real seconds) until the dialog's window is mapped and painted as the dialog is now.
MFC_API bool ScreenWaitShown(const CDialog* dialog, double seconds);

// The centre of a message box's button `id` (IDYES, IDNO or IDOK) in a box window of that size in pixels;
// false when the box of that type has no such button.
MFC_API bool MessageBoxButtonCenter(int widthPx, int heightPx, UINT type, int id, int* x, int* y);

} // namespace mfc
