// Registry failures as StoreError: the system's message and the reason.
#include "RegistryFailure.h"

#include <cctype>

#include "record/PrintableName.h"
#include "record/Utf16.h"

namespace Kestrin::App::Registry {

std::string systemMessage(LONG code) {
    wchar_t* buffer = nullptr;
    // FormatMessageW allocates the text itself, so it takes the address of the pointer, cast, and
    // LocalFree must release it. Inserts are ignored because no arguments are passed for a message
    // that has placeholders.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string message;
    if (length) {
        const std::u16string units(buffer, buffer + length);
        message = utf8Of(units);
    }
    LocalFree(buffer);
    // System messages end in a line break, which would split the text from the code added below:
    // code 5 gives "Access is denied. (error 5)" on an English system.
    while (!message.empty() && std::isspace(static_cast<unsigned char>(message.back()))) {
        message.pop_back();
    }
    if (message.empty()) message = "system error";
    return message + " (error " + std::to_string(code) + ")";
}

// The registry's own "full": its size limit. Not every SDK's headers name it.
#ifndef ERROR_REGISTRY_QUOTA_LIMIT
#define ERROR_REGISTRY_QUOTA_LIMIT 613L
#endif

StoreError::Reason reasonOf(LONG code) {
    switch (code) {
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
        case ERROR_NOT_ENOUGH_QUOTA:
        case ERROR_REGISTRY_QUOTA_LIMIT:
        case ERROR_NO_SYSTEM_RESOURCES: return StoreError::Reason::DiskFull;
        // Includes a missing key or value, so callers that want to tell absence apart must test
        // for ERROR_FILE_NOT_FOUND before they come here.
        default: return StoreError::Reason::InputOutput;
    }
}

void fail(StoreError::Reason reason, const std::string& location, const std::string& valueName,
          const std::string& why) {
    throw StoreError(reason, location,
                     valueName.empty() ? why : printableName(valueName) + ": " + why);
}

void failWithCode(LONG code, const std::string& location, const std::string& valueName,
                  const std::string& doing) {
    // With both a value name and `doing`, the cause reads "NAME: DOING: message (error N)".
    fail(reasonOf(code), location, valueName,
         doing.empty() ? systemMessage(code) : doing + ": " + systemMessage(code));
}

}  // namespace Kestrin::App::Registry
