// A process locale whose decimal point is a comma, for the tests that numbers keep '.' whatever the locale:
// an installed one, or one built with localedef from the system's locale sources, once per test program.
#pragma once

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace linalg_test {

namespace comma_locale_detail {

// The full path of an executable on PATH, or "".
inline std::string find_program(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "";
    for (size_t start = 0; start <= dirs.size();) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        const std::string candidate = dirs.substr(start, end - start) + "/" + name;
        if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return "";
}

inline bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// The locale to switch to: an installed name, or de_DE.UTF-8 compiled into a temporary directory (set as
// LOCPATH while in use, removed when the program ends); `missing` says why there is none.
struct Source {
    std::string name, dir, missing;

    Source() {
        const std::string saved = std::setlocale(LC_ALL, nullptr);
        for (const char* installed : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"})
            if (std::setlocale(LC_ALL, installed)) {
                name = installed;
                std::setlocale(LC_ALL, saved.c_str());
                return;
            }
        const std::string localedef = find_program("localedef");
        if (localedef.empty()) {
            missing = "no comma-decimal locale is installed and localedef is not on PATH";
            return;
        }
        if (!exists("/usr/share/i18n/locales/de_DE") || !(exists("/usr/share/i18n/charmaps/UTF-8.gz") ||
                                                          exists("/usr/share/i18n/charmaps/UTF-8"))) {
            missing = "no comma-decimal locale is installed and the de_DE locale sources are missing";
            return;
        }
        char temp[] = "/tmp/vek_comma_localeXXXXXX";
        if (!mkdtemp(temp)) {
            missing = "no temporary directory for building a comma-decimal locale";
            return;
        }
        dir = temp;
        const std::string build = localedef + " -c -i de_DE -f UTF-8 " + dir + "/de_DE.UTF-8 >/dev/null 2>&1";
        if (std::system(build.c_str()) != 0 || !exists(dir + "/de_DE.UTF-8")) {
            missing = "localedef could not build de_DE.UTF-8";
            return;
        }
        name = "de_DE.UTF-8";
    }
    ~Source() {
        if (dir.empty()) return;
        const std::string remove = "rm -rf " + dir;
        if (std::system(remove.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", dir.c_str());
    }
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;
};

inline const Source& source() {
    static const Source s;
    return s;
}

} // namespace comma_locale_detail

// Switches the process to the comma locale for the life of the object, when there is one.
class CommaLocale {
public:
    CommaLocale() : saved_(std::setlocale(LC_ALL, nullptr)) {
        const comma_locale_detail::Source& s = comma_locale_detail::source();
        if (s.name.empty()) return;
        if (!s.dir.empty()) setenv("LOCPATH", s.dir.c_str(), 1);
        active_ = std::setlocale(LC_ALL, s.name.c_str()) != nullptr;
    }
    ~CommaLocale() {
        std::setlocale(LC_ALL, saved_.c_str());
        if (!comma_locale_detail::source().dir.empty()) unsetenv("LOCPATH");
    }
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;

    bool active() const { return active_; }
    // Why the locale is not active (for GTEST_SKIP).
    std::string missing() const {
        const std::string& why = comma_locale_detail::source().missing;
        return why.empty() ? "the comma-decimal locale could not be selected" : why;
    }

private:
    std::string saved_;
    bool active_ = false;
};

} // namespace linalg_test
