/*
 * Runs child programs through posix_spawn and hands back their exit code and output. Each child
 * writes to two files of its own instead of pipes, so it cannot stall on a full pipe while wait()
 * blocks in waitpid. wait() reads those files and then unlinks them, so it is called once per
 * Process. run() joins both steps, and asUnprivileged() uses it to probe setpriv before wrapping a
 * command.
 */
#include "support/Process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <stdexcept>

#include "support/FileBytes.h"

extern char** environ;

namespace Kestrin::Testing {

Process::Process(const std::string& program, const std::vector<std::string>& arguments,
                 const std::string& folder) {
    // The pid keeps names apart between processes sharing `folder`, the atomic counter between
    // children started by this one's threads.
    static std::atomic<int> counter{0};
    const std::string stem =
        folder + "/process-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    outPath_ = stem + ".out";
    errPath_ = stem + ".err";

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    // No PATH search happens here, so `program` must be a path; failure comes back as the result,
    // not in errno.
    const int result = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (result != 0) throw std::runtime_error("cannot start " + program);
}

ProcessResult Process::wait() {
    int status = 0;
    // A signal handler may interrupt the wait while the child still runs, so EINTR waits again.
    while (::waitpid(pid_, &status, 0) < 0) {
        if (errno != EINTR) throw std::runtime_error("waitpid failed");
    }
    ProcessResult result;
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = readFile(outPath_);
    result.err = readFile(errPath_);
    ::unlink(outPath_.c_str());
    ::unlink(errPath_.c_str());
    return result;
}

std::optional<CommandLine> asUnprivileged(CommandLine command, const std::string& folder,
                                          const CommandLine& probe) {
    if (::geteuid() != 0) return command;
    const std::string setpriv = "/usr/bin/setpriv";
    const std::vector<std::string> nobody = {"--reuid=65534", "--regid=65534", "--clear-groups"};
    std::vector<std::string> probing = nobody;
    probing.push_back(probe.program);
    probing.insert(probing.end(), probe.arguments.begin(), probe.arguments.end());
    // access() goes first because run() throws when it cannot start a program, and a missing
    // setpriv must give nullopt.
    if (::access(setpriv.c_str(), X_OK) != 0 || run(setpriv, probing, folder).exitCode != 0) {
        return std::nullopt;
    }
    // The program goes in front before the options do: "/bin/ls -l" becomes "setpriv --reuid=65534
    // --regid=65534 --clear-groups /bin/ls -l".
    command.arguments.insert(command.arguments.begin(), command.program);
    command.arguments.insert(command.arguments.begin(), nobody.begin(), nobody.end());
    command.program = setpriv;
    return command;
}

ProcessResult run(const std::string& program, const std::vector<std::string>& arguments,
                  const std::string& folder) {
    return Process(program, arguments, folder).wait();
}

}  // namespace Kestrin::Testing
