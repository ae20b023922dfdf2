#pragma once

#include <sys/types.h>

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

// Runs `program` to its end.
ProcessResult run(const std::string& program, const std::vector<std::string>& arguments,
                  const std::string& folder);

}  // namespace Kestrin::Testing
