/*
 * Defines four of the version library's functions again inside the test program, so that the
 * dynamic linker binds callers to these. A living probe holds the journal that they write to; with
 * none alive, calls pass through unrecorded. On Windows the probe reports itself unavailable and
 * does nothing.
 */
#include "support/VersionLibraryProbe.h"

#if defined(_WIN32)

// A DLL's imports are bound to the DLL that exports them: a program cannot
// interpose them, so nothing is observed here.
namespace Kestrin::Testing {
bool VersionLibraryProbe::available() { return false; }
VersionLibraryProbe::VersionLibraryProbe(std::shared_ptr<CallJournal>) {}
VersionLibraryProbe::~VersionLibraryProbe() = default;
}  // namespace Kestrin::Testing

#else

#include <dlfcn.h>

#include <stdexcept>
#include <string>

#include <kestrin/host/Version.h>

namespace Kestrin::Testing {
namespace {

// One slot for the whole process, without a lock: keep one probe at a time, and create or destroy
// it while no other thread calls the library.
std::shared_ptr<CallJournal> attachedJournal;

void record(const char* call) {
    if (attachedJournal) attachedJournal->record(std::string("version.") + call);
}

// The library's own definition of the function that `self` interposes.
template <typename Function>
Function libraryDefinition(Function self) {
    Dl_info info{};
    // dladdr gives the mangled name behind the address; the name is null when no exported symbol
    // matches.
    if (dladdr(reinterpret_cast<void*>(self), &info) == 0 || info.dli_sname == nullptr) {
        throw std::logic_error("the probe's functions are not exported by the test program");
    }
    // RTLD_NEXT searches only the objects loaded after this one; a default lookup could find
    // `self` again and recurse without end.
    void* next = dlsym(RTLD_NEXT, info.dli_sname);
    if (next == nullptr)
        throw std::logic_error(std::string("no library definition of ") + info.dli_sname);
    return reinterpret_cast<Function>(next);
}

}  // namespace

bool VersionLibraryProbe::available() {
    Dl_info info{};
    using Shrink = Core::Version (*)(const Core::Version&, std::int32_t);
    // This one function stands for all four: it must be exported here and defined again further
    // on.
    const Shrink self = &Core::Util::ShrinkVersion;
    return dladdr(reinterpret_cast<void*>(self), &info) != 0 && info.dli_sname != nullptr &&
           dlsym(RTLD_NEXT, info.dli_sname) != nullptr;
}

VersionLibraryProbe::VersionLibraryProbe(std::shared_ptr<CallJournal> journal) {
    attachedJournal = std::move(journal);
}

VersionLibraryProbe::~VersionLibraryProbe() { attachedJournal.reset(); }

}  // namespace Kestrin::Testing

// The interposers: each records the call, then forwards it to the library.
namespace Kestrin::Core {

bool operator!=(const Version& left, const Version& right) {
    using Function = bool (*)(const Version&, const Version&);
    // Looked up on the first call only; if that throws, the static stays uninitialised and the
    // next call tries again.
    static const auto library = Testing::libraryDefinition<Function>(&operator!=);
    Testing::record("operator!=");
    return library(left, right);
}

namespace Util {

Version VersionFromString(const std::string& text, const std::string& delimiters) {
    static const auto library = Testing::libraryDefinition(&VersionFromString);
    Testing::record("VersionFromString");
    return library(text, delimiters);
}

Version ShrinkVersion(const Version& version, std::int32_t count) {
    static const auto library = Testing::libraryDefinition(&ShrinkVersion);
    Testing::record("ShrinkVersion");
    return library(version, count);
}

std::string VersionToString(const Version& version, std::int32_t count,
                            const std::string& delimiter) {
    static const auto library = Testing::libraryDefinition(&VersionToString);
    Testing::record("VersionToString");
    return library(version, count, delimiter);
}

}  // namespace Util
}  // namespace Kestrin::Core

#endif
