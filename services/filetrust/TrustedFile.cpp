// A regular file's checks, in the order that names the worst fault first:
// a link, then anything but a regular file, then the owner rule.
#include <kestrin/filetrust/TrustedFile.h>
#include <kestrin/services/StoreError.h>

namespace Kestrin::FileTrust {

using Reason = App::StoreError::Reason;

void refuseLink(const std::string& location, const std::string& path) {
    const std::string what = path == location ? std::string("is") : path + " is";
    throw App::StoreError(Reason::RefusedForSafety, location,
                          what +
                              " a symbolic link; refused, so that it cannot make another file a "
                              "settings database");
}

FileIdentity checkRegularFileTrusted(const std::string& location, const struct stat& info,
                                     Owners owners) {
    if (S_ISLNK(info.st_mode)) refuseLink(location, location);
    if (!S_ISREG(info.st_mode)) {
        throw App::StoreError(Reason::NotOurs, location, "not a regular file");
    }
    checkTrusted(location, std::string(), info, owners);
    return identityFrom(info);
}

}  // namespace Kestrin::FileTrust
