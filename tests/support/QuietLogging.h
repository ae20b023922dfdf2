#pragma once

#include <glog/logging.h>

namespace Kestrin::Testing {

// Records still reach the log sinks that a program installs; none is written
// to a file or to the terminal.
inline void sendLogRecordsToSinksOnly() {
    FLAGS_logtostderr = false;
    FLAGS_stderrthreshold = google::GLOG_FATAL;
    for (int severity = google::GLOG_INFO; severity < google::NUM_SEVERITIES; ++severity) {
        google::SetLogDestination(severity, "");
    }
}

}  // namespace Kestrin::Testing
