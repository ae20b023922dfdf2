// The walk from "/" to a folder through trusted folders: every name opened by
// descriptor and checked before the next is looked up in it, so nothing on
// the way can be swapped by anyone the rule does not trust.
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <optional>
#include <vector>

#include <kestrin/filetrust/FolderCreation.h>
#include <kestrin/filetrust/TrustedPath.h>
#include <kestrin/services/StoreError.h>

namespace Kestrin::FileTrust {
namespace {

using App::StoreError;

constexpr int kMostLinks = 40;

// The names of `path`, in order, before those of `rest`.
void prependNames(const std::string& path, std::deque<std::string>& rest) {
    std::vector<std::string> names;
    std::size_t begin = 0;
    while (begin <= path.size()) {
        std::size_t end = path.find('/', begin);
        if (end == std::string::npos) end = path.size();
        if (end > begin) names.push_back(path.substr(begin, end - begin));
        begin = end + 1;
    }
    rest.insert(rest.begin(), names.begin(), names.end());
}

struct Step {
    Descriptor folder;
    std::string path;  // "/" for the root, else "/a/b" with no links
};

std::string joined(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

void checkStep(const std::string& location, const Step& step, Owners owners, bool last) {
    struct stat info {};
    if (!examine(step.folder.get(), info)) {
        throw StoreError(StoreError::Reason::InputOutput, location,
                         systemError("cannot examine " + step.path));
    }
    if (!last && (info.st_mode & S_ISVTX) != 0) {
        // Others may add to a sticky folder but not move what is not
        // theirs; the owner must still be trusted.
        struct stat unwritable = info;
        unwritable.st_mode &= ~static_cast<mode_t>(S_IWGRP | S_IWOTH);
        checkTrusted(location, step.path, unwritable, owners);
        return;
    }
    checkTrusted(location, step.path, info, owners);
}

// Whether a link owned by `link` may be followed out of the folder `folder`.
// The walk resolves links itself, so the system's own guard for links in
// shared folders never applies to it, and this is that guard: where others
// may write, anyone may plant a link and re-point it later, so only a link
// of root, of the follower or of the folder's owner is followed there.
bool mayFollow(const struct stat& folder, const struct stat& link) {
    if ((folder.st_mode & (S_IWGRP | S_IWOTH)) == 0) return true;
    return link.st_uid == 0 || link.st_uid == ::geteuid() || link.st_uid == folder.st_uid;
}

// The target of the link `name` in `here`, once its owner passes mayFollow;
// none when `name` is not a link. The link is examined and read through one
// descriptor of it where the system opens links themselves; elsewhere by
// its name twice, which is safe for what passes: in a folder that others may
// write, its sticky bit keeps them from replacing a link that is not theirs.
std::optional<std::string> readLinkToFollow(const std::string& location, const Step& here,
                                            const std::string& name, const std::string& subject) {
    struct stat folder {};
    if (!examine(here.folder.get(), folder)) {
        throw StoreError(StoreError::Reason::InputOutput, location,
                         systemError("cannot examine " + here.path));
    }
    // Where links can be opened themselves, `linkAt` and `named` are the
    // link's descriptor and "", else the folder's and the link's name.
#if defined(O_PATH)
    const Descriptor opened(
        ::openat(here.folder.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!opened) return std::nullopt;
    const int linkAt = opened.get();
    const std::string named;
    struct stat link {};
    const bool examined = examine(linkAt, link);
#else
    const int linkAt = here.folder.get();
    const std::string& named = name;
    struct stat link {};
    const bool examined = examineAt(linkAt, named, link);
#endif
    if (!examined || !S_ISLNK(link.st_mode)) return std::nullopt;
    if (!mayFollow(folder, link)) {
        throw StoreError(StoreError::Reason::RefusedForSafety, location,
                         "refused: " + subject + " is a link of uid " +
                             std::to_string(link.st_uid) + " in " + here.path +
                             ", which others may write; only root's, its follower's and the "
                             "folder owner's links are followed there");
    }
    char target[PATH_MAX];
    const ssize_t length = ::readlinkat(linkAt, named.c_str(), target, sizeof target);
    if (length < 0) return std::nullopt;
    return std::string(target, static_cast<std::size_t>(length));
}

}  // namespace

Descriptor openTrustedPath(const std::string& location, const std::string& path, Owners owners,
                           std::optional<mode_t> create) {
    if (path.empty() || path[0] != '/') {
        throw StoreError(StoreError::Reason::InputOutput, location,
                         "not an absolute path: " + path);
    }
    std::deque<std::string> rest;
    prependNames(path, rest);
    std::vector<Step> steps;
    auto restart = [&] {
        steps.clear();
        Descriptor root = openFolder("/");
        if (!root) {
            throw StoreError(StoreError::Reason::InputOutput, location,
                             systemError("cannot open /"));
        }
        steps.push_back(Step{std::move(root), "/"});
        if (!rest.empty()) checkStep(location, steps.back(), owners, false);
    };
    restart();
    int links = 0;
    while (!rest.empty()) {
        const std::string name = rest.front();
        rest.pop_front();
        if (name == ".") continue;
        if (name == "..") {
            if (steps.size() > 1) steps.pop_back();
            continue;
        }
        const Step& here = steps.back();
        const std::string subject = joined(here.path, name);
        Descriptor next = openFolderAt(here.folder.get(), name);
        if (!next && errno == ENOENT) {
            if (!create) return Descriptor();
            next = makeFolderAt(here.folder.get(), name, *create, location, subject).folder;
        } else if (!next && (errno == ELOOP || errno == ENOTDIR)) {
            const auto target = readLinkToFollow(location, here, name, subject);
            if (!target) {
                throw StoreError(StoreError::Reason::RefusedForSafety, location,
                                 "refused: " + subject + " is not a folder");
            }
            if (++links > kMostLinks || target->size() >= PATH_MAX) {
                throw StoreError(StoreError::Reason::RefusedForSafety, location,
                                 "refused: too many links at " + subject);
            }
            const std::string& link = *target;
            prependNames(link, rest);
            if (link[0] == '/') restart();
            continue;
        } else if (!next) {
            throw StoreError(StoreError::Reason::InputOutput, location,
                             systemError("cannot open " + subject));
        }
        steps.push_back(Step{std::move(next), subject});
        if (!rest.empty()) checkStep(location, steps.back(), owners, false);
    }
    // The last folder, whichever name led to it, passes without exception.
    checkStep(location, steps.back(), owners, true);
    return std::move(steps.back().folder);
}

}  // namespace Kestrin::FileTrust
