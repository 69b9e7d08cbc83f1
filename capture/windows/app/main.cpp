// The capture application's program: the screen when there is one, else the headless front end.
#include "capture/framework/util/CSleep.h"
#include "capture/windows/app/OrvantaApp.h"
#include "platform/carbon/Screen.h"

int main(int argc, char** argv) {
    CarbonStandInChooseFrontEnd(argc, argv);
    sSleep = new CSleep;
    RunOrvantaCapture();
    delete sSleep;
    sSleep = nullptr;
    return 0;
}
