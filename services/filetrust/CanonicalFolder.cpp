// The canonical path of an opened folder. Linux tells it in one call, through
// /proc; elsewhere, or without /proc, the name it was opened by is resolved.
// Either answer is checked against the descriptor, since the folder may
// have moved since it was opened. A store is opened on every start, so the
// answer for each name is remembered, and checked in the same way each time
// it is used again.
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <unordered_map>

#include <kestrin/filetrust/CanonicalFolder.h>

namespace Kestrin::FileTrust {
namespace {

std::optional<std::string> fromProc(int folder) {
#if defined(__linux__)
    const std::string link = "/proc/self/fd/" + std::to_string(folder);
    char target[PATH_MAX];
    const ssize_t length = ::readlink(link.c_str(), target, sizeof target);
    if (length > 0 && static_cast<std::size_t>(length) < sizeof target && target[0] == '/') {
        return std::string(target, static_cast<std::size_t>(length));
    }
#else
    (void)folder;
#endif
    return std::nullopt;
}

// Folders of many names are few in one process; past this many the
// remembered answers are forgotten rather than kept without bound.
constexpr std::size_t kMostRemembered = 64;

struct Remembered {
    std::mutex mutex;
    std::unordered_map<std::string, std::string> paths;  // opened-as name to its path
};

Remembered& remembered() {
    static Remembered* const answers = new Remembered;  // used until the process ends
    return *answers;
}

bool namesFolder(const std::string& path, const struct stat& opened) {
    struct stat named {};
    if (::stat(path.c_str(), &named) != 0) return false;
    if (opened.st_dev == named.st_dev && opened.st_ino == named.st_ino) return true;
    errno = ESTALE;
    return false;
}

std::optional<std::string> byResolving(const std::string& openedAs) {
    char* resolved = ::realpath(openedAs.c_str(), nullptr);
    if (!resolved) return std::nullopt;
    std::string path(resolved);
    ::free(resolved);
    return path;
}

}  // namespace

std::optional<std::string> canonicalPathOf(int folder, const std::string& openedAs,
                                           const struct stat& opened) {
    Remembered& answers = remembered();
    {
        std::lock_guard<std::mutex> lock(answers.mutex);
        const auto known = answers.paths.find(openedAs);
        if (known != answers.paths.end() && namesFolder(known->second, opened)) {
            return known->second;
        }
    }
    auto path = fromProc(folder);
    if (!path) path = byResolving(openedAs);
    if (!path || !namesFolder(*path, opened)) return std::nullopt;
    std::lock_guard<std::mutex> lock(answers.mutex);
    if (answers.paths.size() >= kMostRemembered) answers.paths.clear();
    answers.paths[openedAs] = *path;
    return path;
}

}  // namespace Kestrin::FileTrust
