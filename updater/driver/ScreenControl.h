#pragma once
// What the update driver tells the screen controller. The controller hands each notice on to the dialog thread,
// so these may be called from the bus library's, the timer's and the driver's threads.

class ScreenControlIF {
public:
    virtual void onConnectionChanged(bool connected) = 0;
    virtual void onComponentDone(int index, int result) = 0;
    // The label above the step bar and the bar's position.
    virtual void showStepPosition(int step, const char* label) = 0;

protected:
    ~ScreenControlIF() = default;
};
