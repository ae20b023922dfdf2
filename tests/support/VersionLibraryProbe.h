#pragma once

#include <memory>

#include "support/CallJournal.h"

namespace Kestrin::Testing {

// Puts the version library's calls into a CallJournal, as
// "version.VersionFromString", "version.ShrinkVersion",
// "version.VersionToString" and "version.operator!=", while an object of this
// class exists; a failure that the journal injects into such a call throws
// before the library is called.
//
// It works by interposing the library's functions from the test program,
// which the module's shared library then calls instead: the program must
// export its symbols (ENABLE_EXPORTS) and this is only available where the
// dynamic linker resolves symbols by global lookup.
class VersionLibraryProbe {
public:
    static bool available();

    explicit VersionLibraryProbe(std::shared_ptr<CallJournal> journal);
    ~VersionLibraryProbe();
    VersionLibraryProbe(const VersionLibraryProbe&) = delete;
    VersionLibraryProbe& operator=(const VersionLibraryProbe&) = delete;
};

}  // namespace Kestrin::Testing
