#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace Kestrin::Testing {

struct ProcessResult {
    int exitCode = -1;  // -1 when killed by a signal
    std::string out;
    std::string err;
};

// Starts `program` with `arguments`, its output going to files in `folder`.
class Process {
public:
    Process(const std::string& program, const std::vector<std::string>& arguments,
            const std::string& folder);
    pid_t pid() const { return pid_; }
    // Waits for the end and collects the output.
    ProcessResult wait();

private:
    pid_t pid_ = -1;
    std::string outPath_;
    std::string errPath_;
};

// A program with its arguments.
struct CommandLine {
    std::string program;
    std::vector<std::string> arguments;
};

// `command` as an unprivileged user would run it: through setpriv when this
// process is root, whom the system's permissions do not stop; nothing when
// root has no way to drop its privileges here, or when `probe` does not run
// as that user: a build in a folder that only root may enter (root's home,
// say) is out of the other account's reach, and so is every program in it.
std::optional<CommandLine> asUnprivileged(CommandLine command, const std::string& folder,
                                          const CommandLine& probe = {"/bin/true", {}});

// Runs `program` to its end.
ProcessResult run(const std::string& program, const std::vector<std::string>& arguments,
                  const std::string& folder);

}  // namespace Kestrin::Testing
