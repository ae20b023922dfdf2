// The mkdir race, made certain with strace's delay injection.
#include "support/FolderSwap.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "support/SystemCallTrace.h"

namespace Kestrin::Testing {
namespace {

// True while `pid` runs: not yet reaped, and not a zombie.
bool running(pid_t pid) {
    // The stat line reads "pid (name) state ...", and the name may itself hold blanks and
    // parentheses, so the last ')' is what ends it. In "42 (a) b) S 1" the state S stands two
    // characters after that one.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

}  // namespace

std::optional<SwapRun> runSwappingNewFolder(const CommandLine& command, const std::string& folder,
                                            const std::string& target, unsigned linkOwner,
                                            const std::string& work) {
    const auto tracer = strace();
    // A trial run on /bin/true shows whether tracing is permitted here, which finding the strace
    // binary alone does not.
    if (!tracer || run(*tracer, {"-qq", "-o", "/dev/null", "/bin/true"}, work).exitCode != 0) {
        return std::nullopt;
    }
    // Two seconds for the swap, after each mkdir.
    Process process(*tracer,
                    straceArguments({"-f", "-qq", "-o", "/dev/null", "-e", "trace=mkdir,mkdirat",
                                     "-e", "inject=mkdir,mkdirat:delay_exit=2000000"},
                                    command),
                    work);
    SwapRun run;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The pid is the tracer's. It stays a zombie until wait() below reaps it, so running() must
    // count zombies as ended or the loop would last until the deadline.
    while (running(process.pid()) && std::chrono::steady_clock::now() < deadline) {
        struct stat info {};
        if (::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
            // The rename must come first to free the name for the link. lchown changes the link
            // itself, where chown would follow it to the target.
            run.swapped = ::rename(folder.c_str(), (folder + ".moved").c_str()) == 0 &&
                          ::symlink(target.c_str(), folder.c_str()) == 0 &&
                          ::lchown(folder.c_str(), linkOwner, linkOwner) == 0;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    run.result = process.wait();
    return run;
}

}  // namespace Kestrin::Testing
