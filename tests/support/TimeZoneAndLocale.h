#pragma once

// What the local date and time of a start depend on, held still for a test:
// the process's time zone and its global locale, and the platform's text of
// the classic locale's "%c".
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <locale>
#include <optional>
#include <string>

namespace Kestrin::Testing {

// Sets the process's time zone for the lifetime of the object.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) previous_ = old;
        set(zone);
    }
    ~ScopedTimeZone() {
        if (previous_) {
            set(previous_->c_str());
        } else {
#if defined(_WIN32)
            _putenv_s("TZ", "");
            _tzset();
#else
            unsetenv("TZ");
            tzset();
#endif
        }
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    static void set(const char* zone) {
#if defined(_WIN32)
        _putenv_s("TZ", zone);
        _tzset();
#else
        setenv("TZ", zone, 1);
        tzset();
#endif
    }
    std::optional<std::string> previous_;
};

// The classic locale's "%c" text differs between C runtimes: this picks the
// one of the platform the test runs on. The Windows runtime cannot convert
// instants before 1970; there the expected text is empty.
constexpr const char* onPlatform(const char* glibc, const char* windows) {
#if defined(_WIN32)
    (void)glibc;
    return windows;
#else
    (void)windows;
    return glibc;
#endif
}

// Installs a global locale for the lifetime of the object.
class ScopedGlobalLocale {
public:
    explicit ScopedGlobalLocale(const std::locale& locale)
        : previous_(std::locale::global(locale)) {}
    ~ScopedGlobalLocale() { std::locale::global(previous_); }
    ScopedGlobalLocale(const ScopedGlobalLocale&) = delete;
    ScopedGlobalLocale& operator=(const ScopedGlobalLocale&) = delete;

private:
    std::locale previous_;
};

// Writes "<%c of YYYY-MM-DD hh:mm>" for every conversion, so a test can see which locale
// formatted the text, which conversion it was asked for and that nothing
// else was written.
class MarkingTimePut : public std::time_put<char> {
protected:
    iter_type do_put(iter_type out, std::ios_base&, char_type, const std::tm* time, char format,
                     char) const override {
        char when[64];
        std::snprintf(when, sizeof when, "%04d-%02d-%02d %02d:%02d", time->tm_year + 1900,
                      time->tm_mon + 1, time->tm_mday, time->tm_hour, time->tm_min);
        const std::string text = "<%" + std::string(1, format) + " of " + when + ">";
        return std::copy(text.begin(), text.end(), out);
    }
};

}  // namespace Kestrin::Testing
