#pragma once

#include <cstdio>
#include <ctime>
#include <memory>
#include <string>

// Text files the library reads or writes by (directory, name): the name must be one path component, so a
// caller's name can never reach outside the directory, and the two are joined with the platform separator.
namespace dlx {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using UniqueFile = std::unique_ptr<std::FILE, FileCloser>;

bool IsSinglePathComponent(const std::string& name);

// Opens directory/name with the stdio mode; null when the name is not one component or the file cannot be
// opened. For reading, only a regular file counts (a directory opens but yields no lines).
UniqueFile OpenFileInDirectory(const std::string& directory, const std::string& name, const char* mode);

// The C library's asctime text of t in UTC, ending with its line feed; the locale plays no part.
std::string AsctimeUtc(std::time_t t);

} // namespace dlx
