// The product's lock: a named mutex across processes, and a part within the
// process that the mutex cannot give, since its owning thread may take it
// again.
#include "RegistryProductLock.h"

#include <cstdint>
#include <map>

#include <kestrin/services/OpenOptions.h>

#include "RegistryFailure.h"

namespace Kestrin::App::Registry {
namespace {

// Every lock of one name in the process gets the same part. The map holds it weakly, so it goes
// with its last lock. Look-up and creation share one mutex, or two threads could each make a part.
std::shared_ptr<ProductLock::ProcessPart> processPartOf(const std::wstring& name) {
    static std::mutex mutex;
    static std::map<std::wstring, std::weak_ptr<ProductLock::ProcessPart>> parts;
    std::lock_guard<std::mutex> lock(mutex);
    auto& slot = parts[name];
    auto part = slot.lock();
    if (!part) {
        part = std::make_shared<ProductLock::ProcessPart>();
        slot = part;
    }
    return part;
}

}  // namespace

std::wstring productMutexName(const ParsedKey& key) {
    const std::wstring name = foldedName(wideOf(key.canonical));
    std::uint64_t hash = 14695981039346656037ull;
    for (const wchar_t c : name) {
        // Each code unit is mixed in as two bytes, the low one first: U+0041 gives 0x41, then
        // 0x00.
        for (int shift = 0; shift < 16; shift += 8) {
            hash ^= (static_cast<std::uint32_t>(c) >> shift) & 0xFF;
            hash *= 1099511628211ull;
        }
    }
    wchar_t hex[17];
    // Highest four bits first, from a shift of 60 down to 0, with leading zeros kept.
    for (int i = 0; i < 16; ++i) hex[i] = L"0123456789abcdef"[(hash >> (60 - 4 * i)) & 15];
    hex[16] = L'\0';
    return std::wstring(L"Local\\Kestrin-") + hex;
}

ProductLock::ProductLock(const ParsedKey& key, std::string location,
                         std::chrono::milliseconds busyTimeout)
    : location_(std::move(location)), busyTimeout_(boundedBusyTimeout(busyTimeout)) {
    const std::wstring name = productMutexName(key);
    // Opens the mutex if another process has made it. FALSE leaves it untaken; HeldProductLock
    // takes it.
    mutex_ = CreateMutexW(nullptr, FALSE, name.c_str());
    if (!mutex_) {
        failWithCode(static_cast<LONG>(GetLastError()), location_, "",
                     "cannot create the product's mutex");
    }
    processPart_ = processPartOf(name);
}

// Closing does not release the mutex, so a HeldProductLock must end before its lock does.
ProductLock::~ProductLock() { CloseHandle(mutex_); }

}  // namespace Kestrin::App::Registry
