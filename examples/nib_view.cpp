// Shows one window of a bundle's nib on the screen, or renders it to a PNG file.
//
//   nib_view <bundle folder> <nib name> <window name> [--png <file>] [--headless]
//
// On screen it prints "window <X window id>" once the window is up, "hit <control id> <value>" for each
// control hit, and when the window is closed "text <control id> <text>" for each edit text; it ends with
// status 0 when the window is closed. Exit codes: 0 done, 1 the nib or window failed, 2 bad arguments or no
// screen.

#include "platform/carbon/CarbonEvents.h"
#include "platform/carbon/Controls.h"
#include "platform/carbon/IBCarbonRuntime.h"
#include "platform/carbon/MacWindows.h"
#include "platform/carbon/Rendering.h"
#include "platform/carbon/Screen.h"
#include "platform/corefoundation/CoreFoundation.h"
#include "platform/quartz/QuartzStandIn.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Gives an empty string for null or a failed conversion, and leaves the reference to the caller.
std::string utf8(CFStringRef s) {
    if (!s)
        return {};
    // The UTF-8 length is not known beforehand, so the buffer takes the worst case, plus one byte
    // for the terminator that the maximum leaves out.
    const CFIndex n = CFStringGetMaximumSizeForEncoding(CFStringGetLength(s), kCFStringEncodingUTF8) + 1;
    std::string out(size_t(n), '\0');
    if (!CFStringGetCString(s, out.data(), n, kCFStringEncodingUTF8))
        return {};
    // Cuts off the unused zero bytes, which would otherwise count as part of the string.
    out.resize(std::strlen(out.c_str()));
    return out;
}

// The caller owns the result and must release it.
CFStringRef cfString(const char* s) {
    return CFStringCreateWithCString(nullptr, s, kCFStringEncodingUTF8);
}

// Goes depth first through the subviews, so a control's line comes before those of the controls
// inside it; v itself is not tested.
void printTexts(HIViewRef v) {
    for (HIViewRef c = HIViewGetFirstSubview(v); c; c = HIViewGetNextView(c)) {
        if (std::strcmp(CarbonStandInViewKind(c), "edit-text") == 0) {
            ControlID id{0, 0};
            GetControlID(c, &id);
            // Stays null if the call below gives nothing; the line is then printed with an empty
            // text and there is nothing to release.
            CFStringRef text = nullptr;
            GetControlData(c, 0, kControlEditTextCFStringTag, sizeof text, &text, nullptr);
            std::printf("text %d %s\n", int(id.id), utf8(text).c_str());
            if (text)
                CFRelease(text);
        }
        printTexts(c);
    }
}

// Handles the three events that main registers, with the window itself as the user data. It
// reports each one as not handled, so the handlers after it still get their turn, the one that
// really closes the window included.
OSStatus windowEvents(EventHandlerCallRef, EventRef e, void* data) {
    auto* w = static_cast<WindowRef>(data);
    if (GetEventClass(e) == kEventClassControl && GetEventKind(e) == kEventControlHit) {
        ControlRef c = nullptr;
        GetEventParameter(e, kEventParamDirectObject, typeControlRef, nullptr, sizeof c, nullptr, &c);
        ControlID id{0, 0};
        if (c && GetControlID(c, &id) == noErr)
            std::printf("hit %d %d\n", int(id.id), int(GetControl32BitValue(c)));
    } else if (GetEventKind(e) == kEventWindowClose) {
        // The texts have to be read at this event, while the controls still exist; the closed
        // event comes too late for that and only ends the loop.
        printTexts(HIViewGetRoot(w));
    } else if (GetEventKind(e) == kEventWindowClosed) {
        QuitApplicationEventLoop();
    }
    // Output to a pipe is held back in a buffer, so without this a reading program would not see a
    // hit when it happens.
    std::fflush(stdout);
    return eventNotHandledErr;
}

int usage() {
    std::fprintf(stderr, "usage: nib_view <bundle folder> <nib name> <window name> [--png <file>] [--headless]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    const char* positional[3] = {nullptr, nullptr, nullptr};
    int count = 0;
    const char* png = nullptr;
    for (int i = 1; i < argc; ++i) {
        // Without a file after it, --png falls through to the dash test below and ends in the
        // usage message.
        if (std::strcmp(argv[i], "--png") == 0 && i + 1 < argc)
            png = argv[++i];
        else if (std::strcmp(argv[i], "--headless") == 0)
            continue;
        else if (argv[i][0] == '-' || count == 3)
            return usage();
        else
            positional[count++] = argv[i];
    }
    if (count != 3)
        return usage();

    CFStringRef bundleID = CFSTR("org.orvanta.nib_view.shown");
    // The folder has to be set for the identifier before the lookup on the next line can find a
    // bundle under it.
    CFStandInSetBundleRoot(bundleID, positional[0]);
    CFBundleRef bundle = CFBundleGetBundleWithIdentifier(bundleID);
    CFStringRef nibName = cfString(positional[1]);
    CFStringRef windowName = cfString(positional[2]);
    IBNibRef nib = nullptr;
    WindowRef window = nullptr;
    // Without a bundle, fnfErr skips the window creation and becomes the code in the message
    // below.
    OSStatus s = bundle ? CreateNibReferenceWithCFBundle(bundle, nibName, &nib) : OSStatus(fnfErr);
    if (s == noErr)
        s = CreateWindowFromNib(nib, windowName, &window);
    CFRelease(nibName);
    CFRelease(windowName);
    if (s != noErr || !window) {
        std::fprintf(stderr, "nib_view: no window \"%s\" in %s/%s.nib (%d)\n", positional[2], positional[0],
                     positional[1], int(s));
        // The nib may have opened although the window name was not found in it.
        if (nib)
            DisposeNibReference(nib);
        return 1;
    }

    int status = 0;
    if (png) {
        // This path neither shows the window nor chooses a front end, so it also works without a
        // screen.
        CGContextRef c = CarbonStandInRenderWindow(window);
        if (!c || QuartzStandInWritePNG(c, png) != 0) {
            std::fprintf(stderr, "nib_view: cannot write %s\n", png);
            status = 1;
        }
        if (c)
            CGContextRelease(c);
        DisposeWindow(window);
    } else if (!CarbonStandInChooseFrontEnd(argc, argv)) {
        std::fprintf(stderr, "nib_view: no screen (DISPLAY unset or --headless); use --png <file>\n");
        DisposeWindow(window);
        status = 2;
    } else {
        const EventTypeSpec events[] = {{kEventClassControl, kEventControlHit},
                                        {kEventClassWindow, kEventWindowClose},
                                        {kEventClassWindow, kEventWindowClosed}};
        // Installed before the window is shown, so that no early event is missed. The 3 must match
        // the number of entries in events.
        InstallWindowEventHandler(window, windowEvents, 3, events, window, nullptr);
        ShowWindow(window);
        if (!CarbonStandInScreenWaitShown(window, 20)) {
            std::fprintf(stderr, "nib_view: the window did not come up\n");
            DisposeWindow(window);
            status = 1;
        } else {
            std::printf("window %lu\n", CarbonStandInScreenWindowID(window));
            // Must go out before the loop blocks, or a program waiting for the window id on a pipe
            // would get it only with later output.
            std::fflush(stdout);
            RunApplicationEventLoop();
        }
        // Reached after the loop and also when the window did not come up, since the front end was
        // chosen in both cases.
        CarbonStandInCloseScreen();
    }
    DisposeNibReference(nib);
    return status;
}
