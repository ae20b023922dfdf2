// The registry store's redo record comes back from the registry, where any
// tool may have written it: its reader must refuse, never crash or read past
// it, and what it accepts must be exactly what the writer makes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "record/RedoRecord.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string record(reinterpret_cast<const char*>(data), size);
    using namespace Kestrin::App::Registry;
    try {
        const auto entries = decodeRedoRecord(record);
        if (encodeRedoRecord(entries) != record) std::abort();
        checkRedoEntries(entries);
    } catch (const RedoRecordError&) {}
    return 0;
}
