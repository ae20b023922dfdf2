// Exceptions inside the C interface's 32-bit Windows DLL, which carries the
// GCC run-time inside. On i686, GCC's exceptions find their handlers through
// call frame information that each module registers at start-up, and the
// start-up code registers it with the shared GCC run-time
// (libgcc_s_dw2-1.dll) whenever that is already in the process, as it is in
// a host built by the same toolchain. The DLL's own, static unwinder then
// finds none of its frames, and its first exception, even one it catches
// itself, ends the process. Registering the frames with the DLL's own
// unwinder too, before any other initialiser of the DLL runs, keeps its
// exceptions its own. 64-bit Windows unwinds through the system's tables and
// needs none of this.
#if defined(_WIN32) && defined(__i386__) && defined(__GNUC__)

#include <windows.h>

#include <cstdint>
#include <cstring>

extern "C" void __register_frame_info(const void* frames, void* object);
extern "C" void* __deregister_frame_info(const void* frames);

namespace {

// The unwinder's bookkeeping for one module: a few pointers, which it owns
// while the frames are registered.
alignas(void*) unsigned char unwinderObject[64];
const void* registeredFrames = nullptr;

// The DLL's call frame information: its section's name is longer than a
// section header holds, so it is known by its first entry, a CIE (a length,
// the CIE id 0, version 1).
const void* ownFrames() {
    HMODULE self = nullptr;
    if (!GetModuleHandleExA(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            reinterpret_cast<LPCSTR>(&ownFrames), &self)) {
        return nullptr;
    }
    const auto* base = reinterpret_cast<const unsigned char*>(self);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
    for (unsigned i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
        const bool named =
            std::memcmp(section->Name, ".eh_fram", 8) == 0 || section->Name[0] == '/';
        if (!named || section->Misc.VirtualSize < 9) continue;
        const auto* start = base + section->VirtualAddress;
        std::uint32_t length = 0;
        std::uint32_t id = 1;
        std::memcpy(&length, start, sizeof length);
        std::memcpy(&id, start + 4, sizeof id);
        if (length > 0 && id == 0 && start[8] == 1) return start;
    }
    return nullptr;
}

__attribute__((constructor(101))) void registerOwnFrames() {
    // Without the shared run-time in the process the start-up code
    // registered the frames with this DLL's unwinder already.
    if (!GetModuleHandleA("libgcc_s_dw2-1.dll")) return;
    registeredFrames = ownFrames();
    if (registeredFrames) __register_frame_info(registeredFrames, unwinderObject);
}

__attribute__((destructor(101))) void deregisterOwnFrames() {
    if (registeredFrames) __deregister_frame_info(registeredFrames);
}

}  // namespace

#endif
