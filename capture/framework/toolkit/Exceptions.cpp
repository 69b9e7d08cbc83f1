#include "capture/framework/toolkit/Exceptions.h"

// Out of line, so that each class's type information lives in this library once.
XErr::~XErr() = default;
XOSErr::~XOSErr() = default;
XFileErr::~XFileErr() = default;
XFileOpenErr::~XFileOpenErr() = default;
XAssertion::~XAssertion() = default;

const char* XFileErr::what() const noexcept { return "file io error"; }
const char* XFileOpenErr::what() const noexcept { return "file open error"; }
