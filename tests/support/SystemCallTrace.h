#pragma once

#include <optional>
#include <string>
#include <vector>

#include "support/Process.h"

namespace Kestrin::Testing {

// A program's system calls, as strace saw them, and runs of it in which one
// chosen call fails or kills it: a deterministic way to try a program's
// every step against faults that a real system makes rare.

// One system call of a traced run.
struct TracedCall {
    std::string name;  // as strace names it, "openat"
    int occurrence;    // 1 for the process's first call of this name
    std::string line;  // strace's line, with its arguments and result
};

// strace's path, when it is installed.
std::optional<std::string> strace();

// strace's arguments that run `command` with strace's `options`. The traced
// program's leak check is off: LeakSanitizer cannot work under ptrace, and
// in a sanitized build it would fail every traced run.
std::vector<std::string> straceArguments(std::vector<std::string> options,
                                         const CommandLine& command);

// Runs `command` under strace and returns its calls, those of its first
// process only, in order. `result`, if given, receives the run's result.
std::vector<TracedCall> traceCalls(const CommandLine& command, const std::string& folder,
                                   ProcessResult* result = nullptr);

// strace's tampering that acts on `call`, and on every later call of its
// name when `onward`: "NAME:WHAT:when=N", WHAT being "signal=SIGKILL" or
// "error=EAGAIN", say.
std::string tamperingAt(const TracedCall& call, const std::string& what, bool onward = false);

// Runs `command` under strace with `tampering` applied. A run killed by
// the tampering gives the exit code -1.
ProcessResult runTampered(const CommandLine& command, const std::string& tampering,
                          const std::string& folder);
// The same with every one of `tamperings` applied, each to its own call.
ProcessResult runTampered(const CommandLine& command, const std::vector<std::string>& tamperings,
                          const std::string& folder);

}  // namespace Kestrin::Testing
