/*
 * Opens a file by directory and checked name, and formats a UTC time as fixed English text.
 */
#include "dravolinex/foundation/DirectoryFile.h"

#include <sys/stat.h>

#include <cstring>
#include <filesystem>

namespace dlx {

bool IsSinglePathComponent(const std::string& name) {
    // An embedded zero would end the path early at fopen, so another name than the checked one
    // would be opened.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

UniqueFile OpenFileInDirectory(const std::string& directory, const std::string& name, const char* mode) {
    if (!IsSinglePathComponent(name))
        return nullptr;
    UniqueFile f(std::fopen((std::filesystem::path(directory) / name).c_str(), mode));
    // This covers "r+" too. The test runs on the open handle, so it judges the file actually
    // opened, and reset closes it.
    if (f && mode[0] == 'r') {
        struct stat st {};
        if (::fstat(::fileno(f.get()), &st) != 0 || !S_ISREG(st.st_mode))
            f.reset();
    }
    return f;
}

std::string AsctimeUtc(std::time_t t) {
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm tm{};
    // A time that gmtime_r cannot represent is printed as the epoch, "Thu Jan  1 00:00:00 1970".
    if (!gmtime_r(&t, &tm)) {
        const std::time_t zero = 0;
        gmtime_r(&zero, &tm);
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.3s %.3s%3d %.2d:%.2d:%.2d %d\n", kDays[tm.tm_wday % 7], kMonths[tm.tm_mon % 12],
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, tm.tm_year + 1900);
    return buf;
}

} // namespace dlx
