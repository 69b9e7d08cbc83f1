/*
 * Sorts toolkit failures into one chain from general to specific, so a handler for a base also
 * catches what derives from it. The integer error code enters at the operating-system level and is
 * handed up through the constructors of the file types. Assertions stand apart under
 * std::logic_error, so a handler for XErr does not catch them.
 */
#pragma once
// The exceptions of the application's toolkit: operating-system and file failures, and assertions.

#include <cstdint>
#include <stdexcept>

#include "capture/framework/CaptureFrameworkExport.h"

class CAPTURE_EXPORT XErr : public std::runtime_error {
public:
    XErr() : std::runtime_error("X runtime error") {}
    ~XErr() override;
};

class CAPTURE_EXPORT XOSErr : public XErr {
public:
    explicit XOSErr(int32_t error = 0) : error_(error) {}
    ~XOSErr() override;
    int32_t GetError() const { return error_; }

private:
    int32_t error_;
};

class CAPTURE_EXPORT XFileErr : public XOSErr {
public:
    explicit XFileErr(int32_t error = 0) : XOSErr(error) {}
    ~XFileErr() override;
    const char* what() const noexcept override;
};

class CAPTURE_EXPORT XFileOpenErr : public XFileErr {
public:
    explicit XFileOpenErr(int32_t error = 0) : XFileErr(error) {}
    ~XFileOpenErr() override;
    const char* what() const noexcept override;
};

class CAPTURE_EXPORT XAssertion : public std::logic_error {
public:
    // Null becomes an empty message, because std::logic_error cannot be built from a null C
    // string.
    explicit XAssertion(const char* text) : std::logic_error(text ? text : "") {}
    ~XAssertion() override;
};
