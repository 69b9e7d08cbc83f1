#pragma once

// An X server of a test's own (Xvfb, started with an argument vector, ended by its pid), a program run
// against it, and what a test does as the user there: window captures (XGetImage) and XTest input.
// Header only: a test that includes it links X11 and Xtst.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
// Xlib's macros that clash with GoogleTest and the toolbox headers; nothing here needs them.
#undef None
#undef Bool
#undef Status
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace carbon::testing {

inline double harnessNow() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The first executable of that name on PATH ("" when none).
inline std::string findProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string p = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= p.size()) {
        const size_t end = p.find(':', start);
        const std::string dir = p.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const std::string full = (dir.empty() ? "." : dir) + "/" + name;
        if (access(full.c_str(), X_OK) == 0)
            return full;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return {};
}

// Spawns argv with extra environment entries ("NAME=value", replacing the inherited ones); standard
// output into a pipe the caller reads (outFd), standard error inherited or to /dev/null.
inline pid_t spawnProgram(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv, int* outFd,
                          bool quietErrors, int keepFd = -1, int keepAs = -1) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        bool replaced = false;
        for (const std::string& x : extraEnv)
            replaced = replaced || entry.compare(0, x.find('=') + 1, x, 0, x.find('=') + 1) == 0;
        if (!replaced)
            env.push_back(entry);
    }
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> argv, envp;
    std::vector<std::string> copy = args;
    for (auto& a : copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    int out[2] = {-1, -1};
    if (outFd && pipe2(out, O_CLOEXEC) != 0)
        return -1;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (outFd)
        posix_spawn_file_actions_adddup2(&fa, out[1], STDOUT_FILENO);
    if (quietErrors)
        posix_spawn_file_actions_addopen(&fa, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    if (keepFd >= 0)
        posix_spawn_file_actions_adddup2(&fa, keepFd, keepAs);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    if (outFd) {
        close(out[1]);
        if (pid < 0)
            close(out[0]);
        else
            *outFd = out[0];
    }
    return pid;
}

// Waits for the child to end (at most that many real seconds): its exit status, -1 for a signal or a
// time-out (then it is killed).
inline int waitProgram(pid_t pid, double seconds) {
    const double until = harnessNow() + seconds;
    for (;;) {
        int status = 0;
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (r < 0)
            return -1;
        if (harnessNow() > until) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Reads one line from the descriptor within that many real seconds (false at the end or on time-out).
inline bool readLine(int fd, std::string* line, double seconds, std::string* carry) {
    const double until = harnessNow() + seconds;
    for (;;) {
        const size_t nl = carry->find('\n');
        if (nl != std::string::npos) {
            *line = carry->substr(0, nl);
            carry->erase(0, nl + 1);
            return true;
        }
        const double left = until - harnessNow();
        if (left <= 0)
            return false;
        pollfd pf{fd, POLLIN, 0};
        if (poll(&pf, 1, int(left * 1000) + 1) <= 0)
            continue;
        char buf[512];
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0)
            return false;
        carry->append(buf, size_t(n));
    }
}

// A virtual X server of its own: `-displayfd` tells the display number it chose, `-nolisten tcp`
// keeps it off the network.
class Xvfb {
public:
    Xvfb() = default;
    ~Xvfb() { stop(); }
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    static std::string program() { return findProgram("Xvfb"); }

    // False (with the reason) when it cannot be started within the time.
    bool start(std::string* error, double seconds = 20) {
        const std::string xvfb = program();
        if (xvfb.empty())
            return fail(error, "Xvfb is not installed");
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return fail(error, "no pipe");
        constexpr int kChildFd = 9;
        if (fds[1] == kChildFd) { // a dup2 onto itself would keep close-on-exec
            const int moved = fcntl(fds[1], F_DUPFD_CLOEXEC, kChildFd + 1);
            close(fds[1]);
            fds[1] = moved;
        }
        pid_ = spawnProgram({xvfb, "-displayfd", std::to_string(kChildFd), "-nolisten", "tcp", "-screen", "0",
                             "1920x1200x24", "-nocursor"},
                            {}, nullptr, true, fds[1], kChildFd);
        close(fds[1]);
        if (pid_ < 0) {
            close(fds[0]);
            return fail(error, "cannot start Xvfb");
        }
        std::string carry, line;
        const bool got = readLine(fds[0], &line, seconds, &carry);
        close(fds[0]);
        if (!got || line.empty()) {
            stop();
            return fail(error, "Xvfb did not tell its display");
        }
        display_ = ":" + line;
        return true;
    }

    void stop() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            if (waitProgram(pid_, 10) == -1)
                kill(pid_, SIGKILL);
            pid_ = -1;
        }
    }

    const std::string& display() const { return display_; }
    pid_t pid() const { return pid_; }

private:
    static bool fail(std::string* error, const char* why) {
        if (error)
            *error = why;
        return false;
    }
    pid_t pid_ = -1;
    std::string display_;
};

// A window's pixels as 0xRRGGBB, rows from the top (empty when it cannot be read).
struct Capture {
    int width = 0, height = 0;
    std::vector<uint32_t> rgb;
    uint32_t at(int x, int y) const { return rgb[size_t(y) * size_t(width) + size_t(x)]; }
};

inline Capture captureWindow(Display* d, Window w) {
    Capture c;
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable)
        return c;
    XImage* img = XGetImage(d, w, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
    if (!img)
        return c;
    c.width = a.width;
    c.height = a.height;
    c.rgb.resize(size_t(c.width) * size_t(c.height));
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
            c.rgb[size_t(y) * size_t(c.width) + size_t(x)] = uint32_t(XGetPixel(img, x, y)) & 0xFFFFFF;
    XDestroyImage(img);
    return c;
}

// Waits until the window is viewable (at most that many real seconds).
inline bool waitViewable(Display* d, Window w, double seconds) {
    const double until = harnessNow() + seconds;
    while (harnessNow() < until) {
        XWindowAttributes a;
        if (XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// The window's top-left corner on the root window.
inline bool windowOrigin(Display* d, Window w, int* x, int* y) {
    Window child;
    return XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, x, y, &child) != 0;
}

// The user through XTest: moves to a point of the window and clicks the button there.
inline void xtestClick(Display* d, Window w, int x, int y, unsigned button = 1) {
    int ox = 0, oy = 0;
    windowOrigin(d, w, &ox, &oy);
    XTestFakeMotionEvent(d, -1, ox + x, oy + y, CurrentTime);
    XTestFakeButtonEvent(d, button, True, CurrentTime);
    XTestFakeButtonEvent(d, button, False, CurrentTime);
    XSync(d, False);
}

// The user through XTest: presses the button at one point of the window, moves in `steps` even steps to
// the other (each a motion of its own) and releases it there.
inline void xtestDrag(Display* d, Window w, int x0, int y0, int x1, int y1, int steps = 8, unsigned button = 1) {
    int ox = 0, oy = 0;
    windowOrigin(d, w, &ox, &oy);
    XTestFakeMotionEvent(d, -1, ox + x0, oy + y0, CurrentTime);
    XTestFakeButtonEvent(d, button, True, CurrentTime);
    XSync(d, False);
    steps = steps < 1 ? 1 : steps;
    for (int i = 1; i <= steps; ++i) {
        XTestFakeMotionEvent(d, -1, ox + x0 + (x1 - x0) * i / steps, oy + y0 + (y1 - y0) * i / steps, CurrentTime);
        XSync(d, False);
    }
    XTestFakeButtonEvent(d, button, False, CurrentTime);
    XSync(d, False);
}

// Presses and releases a key by its keysym (with Shift when asked).
inline void xtestKey(Display* d, KeySym sym, bool shift = false) {
    const KeyCode code = XKeysymToKeycode(d, sym);
    const KeyCode shiftCode = XKeysymToKeycode(d, XK_Shift_L);
    if (shift)
        XTestFakeKeyEvent(d, shiftCode, True, CurrentTime);
    XTestFakeKeyEvent(d, code, True, CurrentTime);
    XTestFakeKeyEvent(d, code, False, CurrentTime);
    if (shift)
        XTestFakeKeyEvent(d, shiftCode, False, CurrentTime);
    XSync(d, False);
}

// Types ASCII text: letters, digits and the keys whose keysym is the character (upper case with Shift).
inline void xtestType(Display* d, const std::string& text) {
    for (char ch : text) {
        const bool upper = ch >= 'A' && ch <= 'Z';
        xtestKey(d, KeySym(upper ? ch - 'A' + 'a' : static_cast<unsigned char>(ch)), upper);
    }
}

// What a window manager sends for the close box.
inline void sendDeleteWindow(Display* d, Window w) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, w, False, NoEventMask, &ev);
    XSync(d, False);
}

// The user's side of a pop-up menu, on a connection and a thread of its own while the program's thread
// turns its loop: waits for the override-redirect menu window, notes where it is, moves over the item
// (1-based; items of `itemHeight` under a margin of `margin`) and clicks it.
class MenuPicker {
public:
    MenuPicker(const std::string& display, int item, int itemHeight = 18, int margin = 2)
        : display_(display), item_(item), itemHeight_(itemHeight), margin_(margin) {
        thread_ = std::thread([this] { run(); });
    }
    ~MenuPicker() { join(); }
    MenuPicker(const MenuPicker&) = delete;
    MenuPicker& operator=(const MenuPicker&) = delete;

    void join() {
        if (thread_.joinable())
            thread_.join();
    }
    // After join(): whether the menu showed and was clicked; its border's left, its inside's top and
    // width on the root window.
    bool clicked() const { return clicked_; }
    int x() const { return x_; }
    int top() const { return top_; }
    int width() const { return width_; }

private:
    void run() {
        Display* d = XOpenDisplay(display_.c_str());
        const double until = harnessNow() + 15;
        while (d && !clicked_ && harnessNow() < until) {
            Window root, parent, *children = nullptr;
            unsigned n = 0;
            if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n)) {
                for (unsigned i = 0; i < n && !clicked_; ++i) {
                    XWindowAttributes a;
                    if (!XGetWindowAttributes(d, children[i], &a) || !a.override_redirect || a.map_state != IsViewable)
                        continue;
                    x_ = a.x;
                    top_ = a.y + a.border_width;
                    width_ = a.width;
                    XTestFakeMotionEvent(d, -1, a.x + 30, top_ + margin_ + itemHeight_ * (item_ - 1) + itemHeight_ / 2,
                                         CurrentTime);
                    XTestFakeButtonEvent(d, 1, True, CurrentTime);
                    XTestFakeButtonEvent(d, 1, False, CurrentTime);
                    XSync(d, False);
                    clicked_ = true;
                }
                if (children)
                    XFree(children);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (d)
            XCloseDisplay(d);
    }

    std::string display_;
    int item_, itemHeight_, margin_;
    bool clicked_ = false;
    int x_ = 0, top_ = 0, width_ = 0;
    std::thread thread_;
};

} // namespace carbon::testing
