/*
 * Registers itself with glog on construction and unregisters on destruction, gathering records in
 * between for a test to read.
 */
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include <glog/logging.h>

namespace Kestrin::Testing {

// Collects every glog record written while it exists.
class LogCapture final : public google::LogSink {
public:
    struct Record {
        google::LogSeverity severity;
        std::string file;
        std::string message;
    };

    LogCapture() { google::AddLogSink(this); }
    ~LogCapture() override { google::RemoveLogSink(this); }
    // glog keeps this object's address, so a copy would not be registered itself.
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    void send(google::LogSeverity severity, const char* /*fullFilename*/, const char* baseFilename,
              int /*line*/, const google::LogMessageTime& /*time*/, const char* message,
              size_t messageLength) override {
        std::lock_guard<std::mutex> lock(mutex_);
        // The text is copied by its given length, since glog does not promise a terminating null.
        records_.push_back(Record{severity, baseFilename, std::string(message, messageLength)});
    }

    std::vector<Record> records() const {
        std::lock_guard<std::mutex> lock(mutex_);
        // Returns a copy made under the lock, so callers can iterate while logging continues.
        return records_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Record> records_;
};

}  // namespace Kestrin::Testing
