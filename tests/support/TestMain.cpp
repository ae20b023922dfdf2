/*
 * Initialises the mock framework and glog before adjusting log output, then returns the tests'
 * result.
 */
#include <glog/logging.h>
#include <gmock/gmock.h>

#include "support/QuietLogging.h"

int main(int argc, char** argv) {
    testing::InitGoogleMock(&argc, argv);
    google::InitGoogleLogging(argv[0]);
    Kestrin::Testing::sendLogRecordsToSinksOnly();
    return RUN_ALL_TESTS();
}
