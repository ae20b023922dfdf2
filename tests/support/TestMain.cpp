#include <gmock/gmock.h>
#include <glog/logging.h>

int main(int argc, char** argv) {
    testing::InitGoogleMock(&argc, argv);
    google::InitGoogleLogging(argv[0]);
    // Records still reach the sinks that tests install; none is written to a
    // file or to the terminal.
    FLAGS_logtostderr = false;
    FLAGS_stderrthreshold = google::GLOG_FATAL;
    for (int severity = google::GLOG_INFO; severity < google::NUM_SEVERITIES; ++severity) {
        google::SetLogDestination(severity, "");
    }
    return RUN_ALL_TESTS();
}
