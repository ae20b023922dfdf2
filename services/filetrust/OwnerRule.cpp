// The owner-and-mode rule and its one message form.
#include <unistd.h>

#include <cstdio>

#include <kestrin/filetrust/OwnerRule.h>
#include <kestrin/services/StoreError.h>

namespace Kestrin::FileTrust {
namespace {

// Drops the file type and keeps the permission, set-id and sticky bits: st_mode 0100664 gives
// "0664". Four octal digits and the NUL fit the buffer.
std::string modeText(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

const char* ruleText(Owners owners) {
    switch (owners) {
        case Owners::User: return "it must be its user's own and writable by no one else";
        case Owners::UserOrRoot:
            return "it must be its user's own (or root's) and writable by no one else";
        case Owners::Root: return "it must be root's and writable by no one else";
        case Owners::Anyone: break;
    }
    // Owners::Anyone lands here: it frees the owner, not the write bits.
    return "it must be writable by no one but its owner";
}

}  // namespace

// Ownership is judged by the effective uid, the one that file access uses.
bool isTrusted(const struct stat& info, Owners owners) {
    bool owner = false;
    switch (owners) {
        case Owners::User: owner = info.st_uid == ::geteuid(); break;
        case Owners::UserOrRoot: owner = info.st_uid == ::geteuid() || info.st_uid == 0; break;
        case Owners::Root: owner = info.st_uid == 0; break;
        case Owners::Anyone: owner = true; break;
    }
    // One write bit for group or others fails every rule, whoever the owner is: 0775 & 0022 leaves
    // 0020, so it is refused, while 0755 leaves 0 and passes.
    return owner && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

void checkTrusted(const std::string& location, const std::string& subject, const struct stat& info,
                  Owners owners) {
    if (isTrusted(info, owners)) return;
    // With an empty subject the message starts at the owner, as in "refused: owned by uid 1000,
    // mode 0775; ...".
    const std::string what = subject.empty() ? std::string() : subject + " is ";
    throw App::StoreError(App::StoreError::Reason::RefusedForSafety, location,
                          "refused: " + what + "owned by uid " + std::to_string(info.st_uid) +
                              ", mode " + modeText(info.st_mode) + "; " + ruleText(owners));
}

}  // namespace Kestrin::FileTrust
