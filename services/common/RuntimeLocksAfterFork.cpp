// The C and C++ runtimes' locks that a start needs, passed once in each
// child of fork().
#include <kestrin/services/RuntimeLocksAfterFork.h>

#if !defined(_WIN32)
#include <unistd.h>

#include <atomic>
#include <ctime>
#include <iomanip>
#include <sstream>
#endif

namespace Kestrin::App {

#if defined(_WIN32)
void passRuntimeLocksAfterFork() {}
#else
namespace {

// The process that last passed them: the one that loaded the library holds
// none of them for good.
std::atomic<pid_t> gPassedIn{::getpid()};

}  // namespace

void passRuntimeLocksAfterFork() {
    const pid_t self = ::getpid();
    if (gPassedIn.load(std::memory_order_acquire) == self) return;
    const std::time_t now = std::time(nullptr);
    std::tm calendar{};
    ::localtime_r(&now, &calendar);
    ::gmtime_r(&now, &calendar);
    std::ostringstream stream;
    stream << std::put_time(&calendar, "%c");
    gPassedIn.store(self, std::memory_order_release);
}
#endif

}  // namespace Kestrin::App
