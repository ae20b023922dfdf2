// Runs programs under strace: the calls of a run, and runs in which one of
// them is made to fail or to kill.
#include "support/SystemCallTrace.h"

#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <map>
#include <sstream>

#include "support/FileBytes.h"

namespace Kestrin::Testing {

// Tries the fixed paths in order and gives nullopt when neither is executable. traceCalls and
// runTampered dereference the result unchecked, so a caller must make sure that it holds a path
// first.
std::optional<std::string> strace() {
    for (const char* path : {"/usr/bin/strace", "/bin/strace"}) {
        if (::access(path, X_OK) == 0) return std::string(path);
    }
    return std::nullopt;
}

std::vector<std::string> straceArguments(std::vector<std::string> options,
                                         const CommandLine& command) {
    // LeakSanitizer does not work under ptrace, which strace uses. The setting goes last so that
    // it overrides an inherited one: "a=1" becomes "a=1:detect_leaks=0".
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    std::vector<std::string> arguments = {
        "-E", std::string("ASAN_OPTIONS=") + (sanitizer ? sanitizer : "") + ":detect_leaks=0"};
    // strace's own options must precede the program, since whatever follows the program's name is
    // passed to it as its arguments.
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back(command.program);
    arguments.insert(arguments.end(), command.arguments.begin(), command.arguments.end());
    return arguments;
}

std::vector<TracedCall> traceCalls(const CommandLine& command, const std::string& folder,
                                   ProcessResult* result) {
    const std::string output = folder + "/trace.txt";
    // Whole strings: the calls are told apart by the names they use.
    const ProcessResult traced =
        run(*strace(), straceArguments({"-f", "-qq", "-s", "4096", "-o", output}, command), folder);
    if (result) *result = traced;

    // "PID  NAME(ARGUMENTS) = RESULT"; the first process's PID comes first.
    std::vector<TracedCall> calls;
    // Calls seen so far by name, counted from 1 as strace's "when=" counts them.
    std::map<std::string, int> seen;
    std::istringstream lines(readFile(output));
    ::unlink(output.c_str());
    std::string line;
    std::string first;
    while (std::getline(lines, line)) {
        const auto space = line.find(' ');
        if (space == std::string::npos) continue;
        const std::string pid = line.substr(0, space);
        if (first.empty()) first = pid;
        // Calls of child processes and other threads are dropped, so they do not shift the first
        // process's occurrence numbers.
        if (pid != first) continue;
        const auto begin = line.find_first_not_of(' ', space);
        if (begin == std::string::npos) continue;
        std::size_t end = begin;
        while (end < line.size() &&
               (std::isalnum(static_cast<unsigned char>(line[end])) || line[end] == '_')) {
            ++end;
        }
        // Skips lines that do not start with a call's name, such as "+++ exited with 0 +++", "---
        // SIGCHLD" and "<... read resumed>", so an interrupted call counts once.
        if (end == begin || end >= line.size() || line[end] != '(') continue;
        const std::string name = line.substr(begin, end - begin);
        calls.push_back({name, ++seen[name], line});
    }
    return calls;
}

// For the second openat and "error=EIO" this gives "openat:error=EIO:when=2"; with `onward` it
// ends in "2+", which also tampers with every later openat.
std::string tamperingAt(const TracedCall& call, const std::string& what, bool onward) {
    return call.name + ":" + what + ":when=" + std::to_string(call.occurrence) +
           (onward ? "+" : "");
}

ProcessResult runTampered(const CommandLine& command, const std::string& tampering,
                          const std::string& folder) {
    return runTampered(command, std::vector<std::string>{tampering}, folder);
}

ProcessResult runTampered(const CommandLine& command, const std::vector<std::string>& tamperings,
                          const std::string& folder) {
    std::vector<std::string> options = {"-f", "-qq", "-o", "/dev/null"};
    // Each tampering gets an "-e inject=" pair of its own, so one run can combine several.
    for (const auto& tampering : tamperings) {
        options.push_back("-e");
        options.push_back("inject=" + tampering);
    }
    return run(*strace(), straceArguments(options, command), folder);
}

}  // namespace Kestrin::Testing
