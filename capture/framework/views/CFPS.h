#pragma once

// The live view's frame rate over the last six frames.

class CFPS {
public:
    CFPS() = default;

    void StartFPS();
    // Once per displayed frame: frames per second over the intervals recorded so far (at most six);
    // 0 while they average 0.
    double GetFPS();

private:
    double intervals_[6] = {};
    int index_ = 0;
    double last_ = 0;
    int recorded_ = 0;
};
