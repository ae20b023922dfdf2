// The canonical path of an opened folder. Linux tells it in one call, through
// /proc; elsewhere, or without /proc, the name it was opened by is resolved.
// Either answer is checked against the descriptor, since the folder may
// have moved since it was opened.
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>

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
    auto path = fromProc(folder);
    if (!path) path = byResolving(openedAs);
    if (!path) return std::nullopt;
    struct stat named {};
    if (::stat(path->c_str(), &named) != 0) return std::nullopt;
    if (opened.st_dev != named.st_dev || opened.st_ino != named.st_ino) {
        errno = ESTALE;
        return std::nullopt;
    }
    return path;
}

}  // namespace Kestrin::FileTrust
