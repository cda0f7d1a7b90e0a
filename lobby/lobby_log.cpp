/*
 * Formats log lines and writes them out at once. lobby_log_write cleans the text, then puts either
 * a journal priority or a UTC time before it. Its buffers are sized so that the longest body,
 * lobby number and prefix still fit in line with the newline.
 */
#include "lobby_log.h"

#include <chrono>
#include <cstdlib>
#include <cstring>

namespace {

const char* level_name(log_level l)
{
    switch (l) {
    case log_level::warning:
        return "warning";
    case log_level::error:
        return "error";
    default:
        return "info";
    }
}

// The journal's priorities: 6 info, 4 warning, 3 error.
int level_priority(log_level l) { return l == log_level::error ? 3 : l == log_level::warning ? 4 : 6; }

// Days since 1970-01-01 as a civil date (Howard Hinnant's algorithm), so the
// stamp needs neither gmtime_r nor gmtime_s.
void civil(long long days, int* y, unsigned* m, unsigned* d)
{
    // Counts from 0000-03-01, so that a leap day falls at the end of a year. Day 0 becomes 719468:
    // era 4, year 369 of the era, day 306 of that year, which is 1 January 1970.
    days += 719468;
    long long era = (days >= 0 ? days : days - 146096) / 146097;
    auto doe = static_cast<unsigned>(days - era * 146097);
    unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    unsigned mp = (5 * doy + 2) / 153;
    *d = doy - (153 * mp + 2) / 5 + 1;
    *m = mp < 10 ? mp + 3 : mp - 9;
    *y = static_cast<int>(yoe + era * 400 + (*m <= 2 ? 1 : 0));
}

void clean(char* s)
{
    // Without the cast, UTF-8 bytes would be negative where char is signed and turn into '?'.
    for (; *s; ++s)
        if (static_cast<unsigned char>(*s) < 0x20 || *s == 0x7F) *s = '?';
}

}  // namespace

bool lobby_log_to_journal()
{
    const char* j = std::getenv("JOURNAL_STREAM");
    return j && *j;
}

void lobby_log_clean(char (&out)[32], const char* in)
{
    // A null name gives an empty text.
    std::snprintf(out, sizeof out, "%.31s", in ? in : "");
    clean(out);
}

void lobby_log_write(std::FILE* f, log_level level, int lobby, const char* text, bool journal)
{
    char body[1024];
    std::snprintf(body, sizeof body, "%s", text);
    clean(body);
    char where[24] = "";
    if (lobby > 0) std::snprintf(where, sizeof where, "lobby %d: ", lobby);
    char line[1200];
    if (journal) {
        std::snprintf(line, sizeof line, "<%d>%s %s%s\n", level_priority(level), level_name(level), where, body);
    } else {
        auto secs = std::chrono::duration_cast<std::chrono::seconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
        // Rounds down before 1970 too: second -1 is day -1 with rest 86399, or 23:59:59.
        long long days = secs >= 0 ? secs / 86400 : (secs - 86399) / 86400;
        long long rest = secs - days * 86400;
        int y = 0;
        unsigned mo = 0, d = 0;
        civil(days, &y, &mo, &d);
        std::snprintf(line, sizeof line, "%04d-%02u-%02u %02lld:%02lld:%02lldZ %s %s%s\n", y, mo, d, rest / 3600,
                      rest / 60 % 60, rest % 60, level_name(level), where, body);
    }
    // One write per line, so lines from the two threads never interleave.
    std::fputs(line, f);
    // Flushed per line, so a line shows at once even when f is a pipe or file.
    std::fflush(f);
}
