#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

namespace Kestrin::Testing {

// What a service double throws when told to fail.
struct HostFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One ordered record of the calls that all the service doubles of a test host
// receive, with failure injection: a call fails when it is the n-th recorded
// call, or when its text matches. A failing call is recorded, then throws
// HostFailure before it has any effect.
class CallJournal {
public:
    void record(const std::string& call) {
        calls_.push_back(call);
        if (calls_.size() == failAt_ || call == failOn_) throw HostFailure("injected: " + call);
    }

    const std::vector<std::string>& calls() const { return calls_; }

    // The calls that change a store: its set and remove operations.
    std::vector<std::string> writes() const {
        std::vector<std::string> writes;
        for (const auto& call : calls_) {
            if (call.find(".set") != std::string::npos ||
                call.find(".remove") != std::string::npos) {
                writes.push_back(call);
            }
        }
        return writes;
    }
    std::size_t size() const { return calls_.size(); }
    void clear() { calls_.clear(); }

    // 1-based; 0 turns it off.
    void failAtCall(std::size_t callNumber) { failAt_ = callNumber; }
    void failOn(const std::string& call) { failOn_ = call; }

private:
    std::vector<std::string> calls_;
    std::size_t failAt_ = 0;
    std::string failOn_;
};

}  // namespace Kestrin::Testing
