#pragma once
// The process's application object: makes the one CApplication and lets it go.

class CApplication;

// The one application object; null before COrvantaApp made it and after it deleted it.
extern CApplication* application;

class COrvantaApp {
public:
    COrvantaApp();
    virtual ~COrvantaApp();
    COrvantaApp(const COrvantaApp&) = delete;
    COrvantaApp& operator=(const COrvantaApp&) = delete;

    void Init();
    void Exit();
};

// What the program does: the system check (a stop alert and nothing more below 10.4), then the
// application from its start to the end of its event loop. Answers the process's exit status.
int RunOrvantaCapture();
