// The walk from "/" to a folder through trusted folders: every name opened by
// descriptor and checked before the next is looked up in it, so nothing on
// the way can be swapped by anyone the rule does not trust.
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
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
            char target[PATH_MAX];
            const ssize_t length =
                ::readlinkat(here.folder.get(), name.c_str(), target, sizeof target);
            if (length < 0) {
                throw StoreError(StoreError::Reason::RefusedForSafety, location,
                                 "refused: " + subject + " is not a folder");
            }
            if (++links > kMostLinks || static_cast<std::size_t>(length) >= sizeof target) {
                throw StoreError(StoreError::Reason::RefusedForSafety, location,
                                 "refused: too many links at " + subject);
            }
            const std::string link(target, static_cast<std::size_t>(length));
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
