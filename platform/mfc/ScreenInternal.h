#pragma once
// What the dialog's modal loop asks of the on-screen front end.

namespace mfc {

class CDialog;

namespace screen {

// When the screen is open: makes and shows the dialog's window, on the thread that runs its modal loop; true
// then, and that thread calls service() while it waits and detach() when the loop ends.
bool attach(CDialog* dialog);
void detach(CDialog* dialog);
// Handles the pending input of every window and repaints what changed.
void service();

} // namespace screen
} // namespace mfc
