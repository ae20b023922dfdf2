/*
 * Keeps settings as registry values, a product's in its own key and an application's in a subkey
 * below it. The store objects turn typed values into raw ones and back, and pass them to one
 * shared Impl, which writes at once or, inside a transaction, collects the writes in memory and
 * lets reads see them. A commit encodes the collected writes as one checksummed value, then reads
 * it back, applies it and deletes it. Opening for writing and beginning a writable transaction
 * first finish such a record if one was left. A record is applied only within the product's turn,
 * which is taken before the lock that guards the in-memory state.
 */
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstring>
#include <iterator>
#include <thread>
#include <utility>

#include <kestrin/services/RegistrySettingsStore.h>

namespace Kestrin::App {
namespace {

// The same name is spelled out in keyOf and checkApplicationName, which build the paths shown in
// errors, so the three must change together.
const wchar_t* const kApplicationsKey = L"Applications";

// The record's frame: magic, version, payload length, payload, then a
// CRC-32 of everything before it. A value that was cut short, grown, or
// written by someone else fails the length, the magic or the checksum.
constexpr char kRecordMagic[4] = {'K', 'P', 'S', 'R'};
// Any other version is refused rather than skipped, and the record stays in the registry. A change
// to the layout needs a new number here.
constexpr unsigned char kRecordVersion = 1;
// 4 + 1 + 4 = 9 bytes: the payload's length stands at offset 5 and the payload begins at offset 9.
constexpr std::size_t kRecordHeader = sizeof kRecordMagic + 1 + 4;
constexpr std::size_t kRecordTrailer = 4;
// These numbers are stored in the registry, so they must keep their meaning between versions of
// the program.
enum RecordOperation : unsigned char { kSet = 1, kRemove = 2 };

// The common reflected CRC-32, worked bit by bit without a table: it starts from all ones and
// inverts at the end, so "123456789" gives 0xCBF43926.
std::uint32_t crc32(const char* data, std::size_t size) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= static_cast<unsigned char>(data[i]);
        // 0u - (crc & 1u) is all ones when the bit about to be shifted out is 1 and zero
        // otherwise, so the polynomial is applied only for a 1 bit, without a branch.
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Lowest byte first, whatever the machine's order: 300 is written as 2C 01 00 00.
void put32(std::string& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((value >> shift) & 0xFF);
}

// The caller must know that four bytes exist at `at`; nothing is checked here. The cast to
// unsigned char keeps a byte of 0x80 or more from being sign-extended over the higher bytes.
std::uint32_t get32(const std::string& in, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(in[at + i]);
    return value;
}

// The length goes first, so the bytes may hold NULs or anything else without escaping.
void putBytes(std::string& out, const std::string& bytes) {
    put32(out, static_cast<std::uint32_t>(bytes.size()));
    out += bytes;
}

// Reads the payload of a record, refusing anything that runs past its end.
class RecordReader {
public:
    // The record is kept by reference and must outlive the reader. `begin` must not be past `end`,
    // nor `end` past the record's size; decodeRecord checks the size before it makes a reader.
    RecordReader(const std::string& record, std::size_t begin, std::size_t end)
        : record_(record), at_(begin), end_(end) {}
    unsigned char byte() {
        need(1);
        return static_cast<unsigned char>(record_[at_++]);
    }
    std::uint32_t word() {
        need(4);
        const auto value = get32(record_, at_);
        at_ += 4;
        return value;
    }
    // The length is checked against what is left before the copy, so a false length of 4 billion
    // is refused without allocating for it.
    std::string bytes() {
        const std::uint32_t size = word();
        need(size);
        std::string bytes = record_.substr(at_, size);
        at_ += size;
        return bytes;
    }
    // Lets the caller refuse bytes that no entry accounts for.
    bool done() const { return at_ == end_; }

private:
    void need(std::size_t size) const {
        // Compares with what is left instead of adding to at_, since a sum could wrap where size_t
        // has 32 bits. The subtraction cannot, because at_ never passes end_.
        if (end_ - at_ < size) throw std::invalid_argument("an entry runs past the record's end");
    }
    const std::string& record_;
    std::size_t at_;
    std::size_t end_;
};

// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF, so
// that a text that passes comes back from UTF-16 byte for byte.
bool validUtf8(const std::string& text, bool allowNul) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            // The registry calls take value names as NUL-terminated strings, so a name with a NUL
            // inside would be cut there and reach another value.
            if (c == 0 && !allowNul) return false;
            ++p;
            continue;
        }
        int length;
        std::uint32_t code;
        // C0 and C1 could begin only overlong forms, 80 to BF only continue a character, and F5
        // upwards would pass U+10FFFF; they all end in the refusal below. C3 A9 gives 3 here, then
        // 3 << 6 | 0x29 = 0xE9.
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
            code = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            code = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            code = c & 0x07;
        } else {
            return false;
        }
        // Checked before the loop reads p[i], so a character cut off at the end of the text is
        // refused without reading past it.
        if (end - p < length) return false;
        for (int i = 1; i < length; ++i) {
            if ((p[i] & 0xC0) != 0x80) return false;
            code = code << 6 | (p[i] & 0x3F);
        }
        // The ranges that the lead byte alone cannot rule out: E0 80 80 decodes to 0, below 0x800;
        // ED A0 80 to the surrogate 0xD800; F4 90 80 80 to 0x110000. Two-byte forms need no test,
        // as C2 already starts at 0x80.
        if ((length == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
            (length == 4 && (code < 0x10000 || code > 0x10FFFF))) {
            return false;
        }
        p += length;
    }
    return true;
}

// Only for text that validUtf8 accepted.
std::wstring wide(const std::string& utf8) {
    // The conversion call treats a length of zero as an error, so an empty text is answered
    // without it.
    if (utf8.empty()) return {};
    // The first call only measures and the second fills. The length is given, so no terminating
    // NUL is counted in the result.
    const int size =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), size);
    return out;
}

// Unpaired surrogates, which only other writers leave, become U+FFFD.
std::string narrow(const wchar_t* text, std::size_t length) {
    // As in wide, a length of zero would be an error to the system's conversion.
    if (length == 0) return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0,
                                         nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), out.data(), size, nullptr,
                        nullptr);
    return out;
}

std::string narrow(const std::wstring& text) { return narrow(text.data(), text.size()); }

// A name for a message: bytes that are not UTF-8 are shown as \xNN.
std::string printable(const std::string& name) {
    if (validUtf8(name, false)) return name;
    std::string out;
    // Once one byte is wrong, each byte outside printable ASCII is escaped, those of well-formed
    // characters included: 61 C3 A9 FF becomes a\xc3\xa9\xff.
    for (unsigned char c : name) {
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            static const char kHex[] = "0123456789abcdef";
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::string systemMessage(DWORD code) {
    wchar_t* buffer = nullptr;
    // With ALLOCATE_BUFFER the call stores a pointer to memory of its own, hence the address of
    // `buffer` in the place of a text. IGNORE_INSERTS leaves marks such as %1 as they are, since
    // there are no arguments to fill them.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string message = length ? narrow(buffer, length) : std::string();
    // The system allocated the text, so LocalFree must release it. After a failed call the pointer
    // is still null, which LocalFree accepts.
    LocalFree(buffer);
    // System messages end in a line break, which would split the error's line. Code 5 ends up as
    // "Access is denied. (error 5)" on an English system.
    while (!message.empty() && std::isspace(static_cast<unsigned char>(message.back()))) {
        message.pop_back();
    }
    if (message.empty()) message = "system error";
    return message + " (error " + std::to_string(code) + ")";
}

// The form of a name that the registry compares: it ignores letter case.
std::wstring folded(std::wstring name) {
    // Changes the copy in place, one character for one, so the length stays. The folded form
    // serves comparisons, map keys and the mutex's name; the registry is given the caller's
    // spelling.
    if (!name.empty()) CharUpperBuffW(name.data(), static_cast<DWORD>(name.size()));
    return name;
}

// The root is one of the system's predefined handles, which nobody here closes; the path leaves
// the root out, as the opening calls expect.
struct ParsedKey {
    HKEY root;
    std::wstring path;
    // The root's short name and the path, one backslash between names.
    std::string canonical;
};

// "hkey_current_user\Software\X" gives the root HKEY_CURRENT_USER, the path "Software\X" and the
// canonical "HKCU\Software\X". Long and short names of a root thus lead to the same mutex.
ParsedKey parseKey(const std::string& key) {
    // Declared to return a ParsedKey, though it only throws, so that each refusal can be written
    // as a return.
    auto refuse = [&](const std::string& why) -> ParsedKey { throw RegistryError(key, "", why); };
    if (!validUtf8(key, false)) return refuse("not valid UTF-8");
    const auto slash = key.find('\\');
    // Without a backslash `slash` is npos and the whole key is taken as the root, so a bare "HKCU"
    // gets past the root's check and is refused below for its missing path.
    std::string root = key.substr(0, slash);
    std::transform(root.begin(), root.end(), root.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    ParsedKey parsed{};
    if (root == "HKCU" || root == "HKEY_CURRENT_USER") {
        parsed.root = HKEY_CURRENT_USER;
        parsed.canonical = "HKCU";
    } else if (root == "HKLM" || root == "HKEY_LOCAL_MACHINE") {
        parsed.root = HKEY_LOCAL_MACHINE;
        parsed.canonical = "HKLM";
    } else {
        return refuse("not a key under HKCU or HKLM");
    }
    if (slash == std::string::npos || slash + 1 == key.size())
        return refuse("no path below the root");
    std::size_t begin = slash + 1;
    for (;;) {
        // At the last name find returns npos, which min turns into the key's end. Two backslashes
        // in a row, or one at the end, make `end` equal `begin` and are refused, so one key has
        // one canonical form apart from letter case.
        const auto end = std::min(key.find('\\', begin), key.size());
        if (end == begin) return refuse("an empty name in the path");
        parsed.canonical += '\\';
        parsed.canonical += key.substr(begin, end - begin);
        if (end == key.size()) break;
        begin = end + 1;
    }
    parsed.path = wide(parsed.canonical.substr(parsed.canonical.find('\\') + 1));
    return parsed;
}

// The name of the product's mutex: mutex names take no backslash after the
// namespace, so the folded key is hashed (64-bit FNV-1a). A collision would
// only make two products take turns together.
std::wstring mutexName(const ParsedKey& key) {
    // Processes meet only if they compute the same name. A change to the folding, the hash or the
    // prefix would let an older and a newer program hold the product's turn at once.
    const std::wstring name = folded(wide(key.canonical));
    std::uint64_t hash = 14695981039346656037ull;
    for (wchar_t c : name) {
        // Takes both bytes of each UTF-16 unit, the low one first, so that characters outside
        // Latin-1 count in full.
        for (int shift = 0; shift < 16; shift += 8) {
            hash ^= (static_cast<std::uint32_t>(c) >> shift) & 0xFF;
            hash *= 1099511628211ull;
        }
    }
    wchar_t hex[17];
    // The highest four bits come first: the shift runs from 60 down to 0, giving 16 digits with
    // leading zeros kept.
    for (int i = 0; i < 16; ++i) hex[i] = L"0123456789abcdef"[(hash >> (60 - 4 * i)) & 15];
    hex[16] = L'\0';
    return std::wstring(L"Local\\Kestrin-") + hex;
}

// What a Windows mutex cannot give: a turn that one thread cannot take twice
// (the mutex is recursive) and that two RegistrySettings of one product in
// one process share.
struct ProcessTurn {
    // Guards `held`, and is locked only for the moment of taking or leaving the turn. The turn
    // itself is the flag, so that waiting for it can have a deadline.
    std::mutex mutex;
    std::condition_variable freed;
    bool held = false;
};

// Gives every caller in the process with the same mutex name the same turn, for as long as one of
// them keeps it.
std::shared_ptr<ProcessTurn> processTurnOf(const std::wstring& name) {
    static std::mutex mutex;
    static std::map<std::wstring, std::weak_ptr<ProcessTurn>> turns;
    std::lock_guard<std::mutex> lock(mutex);
    auto& slot = turns[name];
    // The map holds weak pointers, so a turn goes with its last user. lock() is then null and a
    // fresh turn, not held, takes the slot.
    auto turn = slot.lock();
    if (!turn) {
        turn = std::make_shared<ProcessTurn>();
        slot = turn;
    }
    return turn;
}

// A value just as the registry holds it: a text is UTF-16 bytes, with a terminating NUL only if
// its writer stored one.
struct RawValue {
    DWORD type = REG_NONE;
    std::string bytes;
};

// Sole owner of an opened key. Declaring the moves removes copying, so a handle is closed once.
class Key {
public:
    Key() = default;
    explicit Key(HKEY handle) : handle_(handle) {}
    Key(Key&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    // Swaps, so the handle held before is closed when `other` is destroyed.
    Key& operator=(Key&& other) noexcept {
        std::swap(handle_, other.handle_);
        return *this;
    }
    ~Key() {
        if (handle_) RegCloseKey(handle_);
    }
    HKEY get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }

private:
    HKEY handle_ = nullptr;
};

}  // namespace

// Reads "key: value name: message", and leaves the middle part out when the failure concerns the
// key as a whole. The parts are kept separately beside the joined text.
RegistryError::RegistryError(const std::string& key, const std::string& valueName,
                             const std::string& message)
    : std::runtime_error(key + ": " + (valueName.empty() ? "" : valueName + ": ") + message),
      key_(key),
      valueName_(valueName),
      message_(message) {}

struct RegistrySettings::Impl {
    std::string key;  // as given
    ParsedKey parsed;
    bool readOnly = false;
    std::chrono::milliseconds busyTimeout{};
    Key product;
    // Owned by this object and closed in the destructor. Having the handle does not mean having
    // the turn; only Turn waits on it.
    HANDLE mutex = nullptr;
    std::shared_ptr<ProcessTurn> processTurn;

    // Guards inTransaction, pending and applicationKeys. It is recursive because methods that hold
    // it call others that take it, as erase calls read.
    mutable std::recursive_mutex lock;
    // Application keys opened so far, by folded name.
    mutable std::map<std::wstring, Key> applicationKeys;

    // Keeps the names as the caller spelled them, beside the folded names in the map's key, so
    // that a commit writes the caller's spelling. For a removal `value` stays at its default.
    struct Pending {
        std::string application;
        std::string name;
        bool removal = false;
        RawValue value;
    };
    // While set, write and erase only change `pending`, and read and entries look there before the
    // registry.
    bool inTransaction = false;
    // The thread whose transaction is open, read without the lock by a
    // thread that is about to wait for its turn.
    std::atomic<std::thread::id> transactionThread{};
    // By folded application and value name, so that names differing in case
    // meet as they do in the registry.
    std::map<std::pair<std::wstring, std::wstring>, Pending> pending;

    // The mutex is still null when open throws before creating it.
    ~Impl() {
        if (mutex) CloseHandle(mutex);
    }

    // For error messages only: it uses the key as the caller gave it, not the canonical form.
    std::string keyOf(const std::string& application) const {
        return application.empty() ? key : key + "\\Applications\\" + application;
    }

    [[noreturn]] void fail(const std::string& application, const std::string& name,
                           const std::string& message) const {
        throw RegistryError(keyOf(application), printable(name), message);
    }

    // The check that each named read, write and removal passes first, giving the name in the form
    // the registry calls take. An empty name passes and means the key's default value.
    std::wstring valueName(const std::string& application, const std::string& name) const {
        if (!validUtf8(name, false))
            fail(application, name, "a value name must be UTF-8 without NUL");
        std::wstring wideName = wide(name);
        // Compared folded, since the registry would take another letter case for the same value.
        // Only the product's store holds the record, so an application may use this name.
        if (application.empty() && folded(wideName) == folded(wide(kPendingStartName))) {
            fail(application, name, "reserved for the record of an unfinished start");
        }
        return wideName;
    }

    // Called before a write is put in `pending`, so a read-only opening refuses at the write
    // itself and not at the commit.
    void checkWritable(const std::string& application, const std::string& name) const {
        if (readOnly) fail(application, name, "opened read-only");
    }

    // The key of `application`'s store (the product's for an empty one);
    // nullptr when it does not exist and `create` is false.
    HKEY keyFor(const std::string& application, bool create) const {
        if (application.empty()) return product.get();
        const std::wstring subkey = std::wstring(kApplicationsKey) + L"\\" + wide(application);
        // The folded name is the cache's key, so "App" and "APP" share one handle, as they share
        // one registry key.
        const std::wstring id = folded(wide(application));
        const auto found = applicationKeys.find(id);
        if (found != applicationKeys.end()) return found->second.get();
        HKEY handle = nullptr;
        LONG result;
        // Creating opens a key that exists already, and makes the Applications key on the way when
        // that is missing too.
        if (create) {
            result =
                RegCreateKeyExW(product.get(), subkey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                KEY_READ | KEY_WRITE, nullptr, &handle, nullptr);
        } else {
            // Asks for write access even for a read, because the handle is cached and a later
            // write will use it. A read-only opening asks for no more than it may have.
            result = RegOpenKeyExW(product.get(), subkey.c_str(), 0,
                                   readOnly ? KEY_READ : KEY_READ | KEY_WRITE, &handle);
            // A missing key is not remembered, so one created later, here or by another process,
            // is found on the next call.
            if (result == ERROR_FILE_NOT_FOUND) return nullptr;
        }
        if (result != ERROR_SUCCESS) fail(application, "", systemMessage(result));
        // The map owns the handle; callers borrow it and must not close it.
        return applicationKeys.emplace(id, Key(handle)).first->second.get();
    }

    std::optional<RawValue> query(HKEY key, const std::wstring& name,
                                  const std::string& application,
                                  const std::string& utf8Name) const {
        RawValue value;
        // A first guess that spares small values a second call.
        DWORD size = 256;
        for (;;) {
            value.bytes.resize(size);
            // The call overwrites `got` with the size it found, so it is set anew for each
            // attempt.
            DWORD got = size;
            const LONG result = RegQueryValueExW(key, name.c_str(), nullptr, &value.type,
                                                 reinterpret_cast<BYTE*>(value.bytes.data()), &got);
            if (result == ERROR_FILE_NOT_FOUND) return std::nullopt;
            if (result == ERROR_MORE_DATA) {
                // `got` is now the size the value needs: 1000 bytes give max(1000, 512) = 1000 for
                // the next call, 300 give 512. The loop stays because the value may grow again in
                // between, and doubling makes sure that each attempt is larger.
                size = std::max<DWORD>(got, size * 2);
                continue;
            }
            if (result != ERROR_SUCCESS) fail(application, utf8Name, systemMessage(result));
            // Cut to what was stored. A value without data comes back as empty bytes, which is not
            // the same as nullopt for a missing one.
            value.bytes.resize(got);
            return value;
        }
    }

    std::optional<RawValue> read(const std::string& application, const std::string& name) const {
        const std::wstring wideName = valueName(application, name);
        std::lock_guard<std::recursive_mutex> guard(lock);
        if (inTransaction) {
            // A pending write hides the registry's value, and a pending removal makes it absent,
            // so a transaction reads what it has written.
            const auto found = pending.find({folded(wide(application)), folded(wideName)});
            if (found != pending.end()) {
                if (found->second.removal) return std::nullopt;
                return found->second.value;
            }
        }
        // Reading does not create an application's key.
        const HKEY key = keyFor(application, false);
        if (!key) return std::nullopt;
        return query(key, wideName, application, name);
    }

    // Writes to the registry directly, past `pending`. It serves both writes outside a transaction
    // and the applying of a record, so it must succeed when repeated.
    void apply(const std::string& application, const std::string& name,
               const std::wstring& wideName, bool removal, const RawValue& value) const {
        if (removal) {
            const HKEY key = keyFor(application, false);
            // Without a key there is no value to remove, and none is created for it.
            if (!key) return;
            const LONG result = RegDeleteValueW(key, wideName.c_str());
            // A value already gone counts as removed; otherwise a record that had been half
            // applied could not be applied again.
            if (result != ERROR_SUCCESS && result != ERROR_FILE_NOT_FOUND) {
                fail(application, name, systemMessage(result));
            }
            return;
        }
        const LONG result =
            RegSetValueExW(keyFor(application, true), wideName.c_str(), 0, value.type,
                           reinterpret_cast<const BYTE*>(value.bytes.data()),
                           static_cast<DWORD>(value.bytes.size()));
        if (result != ERROR_SUCCESS) fail(application, name, systemMessage(result));
    }

    void write(const std::string& application, const std::string& name, const RawValue& value) {
        const std::wstring wideName = valueName(application, name);
        checkWritable(application, name);
        std::lock_guard<std::recursive_mutex> guard(lock);
        if (inTransaction) {
            // Replaces an earlier write or removal of the same name in any letter case, so the
            // last one counts and its spelling is kept.
            pending[{folded(wide(application)), folded(wideName)}] =
                Pending{application, name, false, value};
            return;
        }
        apply(application, name, wideName, false, value);
    }

    bool erase(const std::string& application, const std::string& name) {
        const std::wstring wideName = valueName(application, name);
        checkWritable(application, name);
        std::lock_guard<std::recursive_mutex> guard(lock);
        if (inTransaction) {
            // Asked before the removal is noted, and through `pending`: a value set and then
            // removed in one transaction gives true, and a second removal gives false.
            const bool had = read(application, name).has_value();
            // Noted even when nothing was there to remove, so the commit also removes a value that
            // appears before it is applied.
            pending[{folded(wide(application)), folded(wideName)}] =
                Pending{application, name, true, {}};
            return had;
        }
        const HKEY key = keyFor(application, false);
        if (!key) return false;
        const LONG result = RegDeleteValueW(key, wideName.c_str());
        if (result == ERROR_FILE_NOT_FOUND) return false;
        if (result != ERROR_SUCCESS) fail(application, name, systemMessage(result));
        return true;
    }

    // Every value of `key` by name, with its type and bytes.
    std::map<std::string, RawValue> values(HKEY key, const std::string& application) const {
        std::map<std::string, RawValue> values;
        if (!key) return values;
        for (DWORD index = 0;; ++index) {
            // The sizes are asked for again at each step, since another process may store a larger
            // value during the walk.
            DWORD maxName = 0;
            DWORD maxData = 0;
            LONG result = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr,
                                           nullptr, nullptr, &maxName, &maxData, nullptr, nullptr);
            if (result != ERROR_SUCCESS) fail(application, "", systemMessage(result));
            // maxName leaves out the terminating NUL, for which the enumeration needs room.
            std::wstring name(maxName + 1, L'\0');
            RawValue value;
            value.bytes.resize(std::max<DWORD>(maxData, 1));
            DWORD nameLength = maxName + 1;
            DWORD dataLength = static_cast<DWORD>(value.bytes.size());
            result = RegEnumValueW(key, index, name.data(), &nameLength, nullptr, &value.type,
                                   reinterpret_cast<BYTE*>(value.bytes.data()), &dataLength);
            if (result == ERROR_NO_MORE_ITEMS) break;
            if (result == ERROR_MORE_DATA) {  // grown meanwhile
                // Steps back so that the loop's ++index tries the same value again with new sizes.
                // At index 0 the unsigned number wraps round and the increment brings it back to
                // 0.
                --index;
                continue;
            }
            if (result != ERROR_SUCCESS) fail(application, "", systemMessage(result));
            name.resize(nameLength);
            value.bytes.resize(dataLength);
            // The record is kept out of listings, as valueName keeps it from being read or written
            // by name.
            if (application.empty() && folded(name) == folded(wide(kPendingStartName))) continue;
            // Two names with different unpaired surrogates can become the same UTF-8; the first
            // one enumerated is then kept.
            values.emplace(narrow(name), std::move(value));
        }
        return values;
    }

    // The values of a store with this thread's pending writes over them.
    std::map<std::string, RawValue> entries(const std::string& application) const {
        std::lock_guard<std::recursive_mutex> guard(lock);
        auto values = this->values(keyFor(application, false), application);
        if (inTransaction) {
            const std::wstring id = folded(wide(application));
            for (const auto& [where, write] : pending) {
                if (where.first != id) continue;
                for (auto it = values.begin(); it != values.end();) {
                    // Drops each spelling that the registry would take for the written name before
                    // the new one goes in: with "Width" stored and "WIDTH" pending, only "WIDTH"
                    // is listed.
                    it = folded(wide(it->first)) == where.second ? values.erase(it) : std::next(it);
                }
                if (!write.removal) values[write.name] = write.value;
            }
        }
        return values;
    }

    std::vector<std::string> applicationNames() const {
        std::vector<std::string> names;
        HKEY handle = nullptr;
        const LONG opened = RegOpenKeyExW(product.get(), kApplicationsKey, 0, KEY_READ, &handle);
        // A product that has never stored an application's value has no such key, which means an
        // empty list and not an error.
        if (opened == ERROR_FILE_NOT_FOUND) return names;
        if (opened != ERROR_SUCCESS) fail("", "", systemMessage(opened));
        // Owns the handle from here on, so it is closed when fail throws inside the loop as well.
        const Key applications(handle);
        for (DWORD index = 0;; ++index) {
            // A key's name has at most 255 characters, so this holds the longest with its NUL.
            wchar_t name[256];
            DWORD length = 256;
            const LONG result =
                RegEnumKeyExW(handle, index, name, &length, nullptr, nullptr, nullptr, nullptr);
            if (result == ERROR_NO_MORE_ITEMS) break;
            if (result != ERROR_SUCCESS) fail("", "", systemMessage(result));
            names.push_back(narrow(name, length));
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // Finishes the start that a killed process left recorded. The caller
    // holds the product's turn, so no living process is between writing its
    // record and deleting it.
    void finishUnfinishedStart() {
        // Reads the record, checks it whole, applies it and deletes it, in that order. commit uses
        // it for its own record too, so a start is applied in the same way whether or not its
        // process survived.
        const std::wstring recordName = wide(kPendingStartName);
        const auto record = query(product.get(), recordName, "", kPendingStartName);
        // The usual case at the beginning of a turn.
        if (!record) return;
        std::vector<PendingWrite> writes;
        try {
            if (record->type != REG_BINARY) throw std::invalid_argument("not a REG_BINARY value");
            // The whole record is decoded before the first write, so a malformed one changes
            // nothing.
            writes = decodeRecord(record->bytes);
        } catch (const std::invalid_argument& why) {
            // Nothing is applied and the record stays, so the next opening for writing is refused
            // in the same way until the value is dealt with.
            fail("", kPendingStartName,
                 std::string("refused the record of an unfinished start (") + why.what() +
                     "); left as it was");
        }
        for (const auto& write : writes) {
            const std::string application = write.application.value_or("");
            // The names pass valueName again, so a record that names its own value in the
            // product's store is refused instead of overwriting itself.
            apply(application, write.name, valueName(application, write.name), write.removal,
                  RawValue{write.type, write.bytes});
        }
        // Comes last: if a write above throws, the record is still there for the next turn to
        // apply from its beginning.
        const LONG result = RegDeleteValueW(product.get(), recordName.c_str());
        if (result != ERROR_SUCCESS && result != ERROR_FILE_NOT_FOUND) {
            fail("", kPendingStartName, systemMessage(result));
        }
    }
};

// Holds the product's turn: first this process's, then the named mutex that
// all processes share, both within one busy timeout.
class RegistrySettings::Turn {
public:
    explicit Turn(const Impl& settings) : settings_(settings) {
        // One deadline serves both waits: with a timeout of 5000 ms, 3000 spent on this process's
        // turn leave 2000 for the mutex. The steady clock keeps a change of the system's time from
        // altering it.
        const auto deadline = std::chrono::steady_clock::now() + settings.busyTimeout;
        {
            std::unique_lock<std::mutex> lock(settings.processTurn->mutex);
            // With a condition given, wait_until returns its last result, so false means that the
            // time ran out with the turn still held. Nothing has been taken at that point, so busy
            // can simply throw.
            if (!settings.processTurn->freed.wait_until(
                    lock, deadline, [&] { return !settings.processTurn->held; })) {
                busy();
            }
            // Set before the mutex is waited for, so that one thread of the process at a time
            // waits there. The mutex alone would let its owning thread in a second time.
            settings.processTurn->held = true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        const DWORD waited = WaitForSingleObject(
            settings.mutex, static_cast<DWORD>(std::max<long long>(0, left.count())));
        // An abandoned mutex is ours all the same; its owner's unfinished
        // start, if any, is in its record.
        if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) return;
        // Taken before leaveProcessTurn, whose calls could change the thread's last error.
        const DWORD error = GetLastError();
        // A constructor that throws runs no destructor, so the process's turn must be given back
        // by hand.
        leaveProcessTurn();
        if (waited == WAIT_TIMEOUT) busy();
        settings.fail("", "", "cannot take the product's turn: " + systemMessage(error));
    }
    ~Turn() {
        // Windows lets only the thread that took a mutex release it, so a Turn must be destroyed
        // on the thread that made it.
        ReleaseMutex(settings_.mutex);
        leaveProcessTurn();
    }
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;

private:
    [[noreturn]] void busy() const {
        settings_.fail("", "",
                       "another process holds the product (waited " +
                           std::to_string(settings_.busyTimeout.count()) + " ms)");
    }
    void leaveProcessTurn() {
        {
            std::lock_guard<std::mutex> lock(settings_.processTurn->mutex);
            settings_.processTurn->held = false;
        }
        // Told after the mutex is unlocked, so that a woken thread does not at once block on it.
        settings_.processTurn->freed.notify_all();
    }
    const Impl& settings_;
};

RegistrySettings::RegistrySettings(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here because destroying Impl needs its full definition.
RegistrySettings::~RegistrySettings() = default;

std::shared_ptr<RegistrySettings> RegistrySettings::open(const std::string& key) {
    return open(key, OpenOptions{});
}

std::shared_ptr<RegistrySettings> RegistrySettings::open(const std::string& key,
                                                         const OpenOptions& options) {
    // Takes each handle as soon as it is obtained, so a throw at a later step closes what was
    // opened before.
    auto impl = std::make_unique<Impl>();
    impl->key = key;
    impl->parsed = parseKey(key);
    impl->readOnly = options.access == Access::ReadOnly;
    impl->busyTimeout = options.busyTimeout;
    HKEY handle = nullptr;
    LONG result;
    // A read-only opening does not create the key even when asked to create a missing one; it gets
    // the error for a missing key.
    if (options.missing == Missing::Create && !impl->readOnly) {
        result = RegCreateKeyExW(impl->parsed.root, impl->parsed.path.c_str(), 0, nullptr,
                                 REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE, nullptr, &handle,
                                 nullptr);
    } else {
        result = RegOpenKeyExW(impl->parsed.root, impl->parsed.path.c_str(), 0,
                               impl->readOnly ? KEY_READ : KEY_READ | KEY_WRITE, &handle);
    }
    if (result != ERROR_SUCCESS) throw RegistryError(key, "", systemMessage(result));
    impl->product = Key(handle);
    const std::wstring name = mutexName(impl->parsed);
    // Creates the mutex or opens the one that another process made. FALSE means that this does not
    // take it, so opening alone never holds up a transaction.
    impl->mutex = CreateMutexW(nullptr, FALSE, name.c_str());
    if (!impl->mutex) {
        throw RegistryError(key, "",
                            "cannot create the product's mutex: " + systemMessage(GetLastError()));
    }
    impl->processTurn = processTurnOf(name);

    // Most opens find no record and need no turn; one that finds a record
    // waits for the turn, in which a living owner will have deleted it.
    if (!impl->readOnly &&
        impl->query(impl->product.get(), wide(kPendingStartName), "", kPendingStartName)) {
        const Turn turn(*impl);
        // Reads the record again within the turn: the one seen above may have been finished and
        // deleted during the wait, and then there is nothing to do.
        impl->finishUnfinishedStart();
    }
    return std::shared_ptr<RegistrySettings>(new RegistrySettings(std::move(impl)));
}

const std::string& RegistrySettings::key() const { return impl_->key; }

std::shared_ptr<RegistrySettingsStore> RegistrySettings::productStore() {
    // An empty application name stands for the product's own store throughout. The store shares
    // ownership of the settings, so it may outlive the caller's pointer to them.
    return std::make_shared<RegistrySettingsStore>(shared_from_this(), std::string());
}

namespace {

// An empty name would mean the product's store and a backslash would reach a deeper key, so
// neither may come in from a caller.
void checkApplicationName(const std::string& key, const std::string& application) {
    if (application.empty() || application.find('\\') != std::string::npos ||
        !validUtf8(application, false)) {
        throw RegistryError(key + "\\Applications\\" + printable(application), "",
                            "an application's name must be non-empty UTF-8 without backslash "
                            "or NUL");
    }
}

}  // namespace

std::shared_ptr<RegistrySettingsStore> RegistrySettings::applicationStore(
    const std::string& application) {
    checkApplicationName(impl_->key, application);
    // Creates no registry key: that happens at the first write, and until then the store reads as
    // empty.
    return std::make_shared<RegistrySettingsStore>(shared_from_this(), application);
}

std::vector<std::string> RegistrySettings::applications() const {
    std::lock_guard<std::recursive_mutex> guard(impl_->lock);
    // Names found in the registry only; an application that so far exists just in pending writes
    // appears in forEachEntry but not here.
    return impl_->applicationNames();
}

void RegistrySettings::forEachEntry(const std::optional<std::string>& application,
                                    const std::function<void(const StoredEntry&)>& visit) const {
    // Held while `visit` runs. The visitor may use these settings on its own thread, but other
    // threads wait until the listing ends.
    std::lock_guard<std::recursive_mutex> guard(impl_->lock);
    // The empty name comes first and stands for the product's store; the sort below starts after
    // it to keep it there.
    std::vector<std::string> stores{std::string()};
    if (application) {
        checkApplicationName(impl_->key, *application);
        stores.push_back(*application);
    } else {
        for (auto& name : impl_->applicationNames()) stores.push_back(std::move(name));
        // Applications that exist only in this thread's pending writes.
        if (impl_->inTransaction) {
            for (const auto& [where, write] : impl_->pending) {
                // A removal alone does not make an application appear in the listing.
                if (!write.application.empty() && !write.removal) {
                    stores.push_back(write.application);
                }
            }
            std::sort(stores.begin() + 1, stores.end());
            stores.erase(std::unique(stores.begin() + 1, stores.end(),
                                     [](const std::string& a, const std::string& b) {
                                         return folded(wide(a)) == folded(wide(b));
                                     }),
                         stores.end());
        }
    }
    // One entry is reused for every visit, so a visitor must copy what it wants to keep.
    StoredEntry entry;
    for (const auto& store : stores) {
        if (store.empty()) {
            entry.application.reset();
        } else {
            entry.application = store;
        }
        // entries returns a map of its own, so a visitor that writes to this store does not
        // disturb the walk.
        for (const auto& [name, value] : impl_->entries(store)) {
            entry.name = name;
            entry.type = value.type;
            entry.bytes = value.bytes;
            visit(entry);
        }
    }
}

// Null for a number without a name here, which callers must handle; the names are literals and
// need no freeing.
const char* RegistrySettings::typeName(std::uint32_t type) {
    switch (type) {
        case REG_NONE: return "REG_NONE";
        case REG_SZ: return "REG_SZ";
        case REG_EXPAND_SZ: return "REG_EXPAND_SZ";
        case REG_BINARY: return "REG_BINARY";
        case REG_DWORD: return "REG_DWORD";
        case REG_DWORD_BIG_ENDIAN: return "REG_DWORD_BIG_ENDIAN";
        case REG_LINK: return "REG_LINK";
        case REG_MULTI_SZ: return "REG_MULTI_SZ";
        case REG_QWORD: return "REG_QWORD";
        default: return nullptr;
    }
}

// After the count, an entry is its operation, a flag for an application, the application if
// flagged, the name and, for a set, the type and data. Removing "A" from the product's store takes
// 4 + 1 + 1 + (4 + 1) = 11 bytes of payload, so 9 + 11 + 4 = 24 in all.
std::string RegistrySettings::encodeRecord(const std::vector<PendingWrite>& writes) {
    std::string record(kRecordMagic, sizeof kRecordMagic);
    record += static_cast<char>(kRecordVersion);
    put32(record, 0);  // the payload's length, below
    put32(record, static_cast<std::uint32_t>(writes.size()));
    for (const auto& write : writes) {
        record += static_cast<char>(write.removal ? kRemove : kSet);
        record += static_cast<char>(write.application ? 1 : 0);
        if (write.application) putBytes(record, *write.application);
        putBytes(record, write.name);
        if (!write.removal) {
            put32(record, write.type);
            putBytes(record, write.bytes);
        }
    }
    const auto payload = static_cast<std::uint32_t>(record.size() - kRecordHeader);
    // Fills in the length left as zero above. This must come before the checksum, which covers the
    // header as well.
    for (int i = 0; i < 4; ++i) {
        record[sizeof kRecordMagic + 1 + i] = static_cast<char>((payload >> (8 * i)) & 0xFF);
    }
    // The checksum is computed before put32 appends anything, so it covers exactly the bytes in
    // front of it.
    put32(record, crc32(record.data(), record.size()));
    return record;
}

std::vector<RegistrySettings::PendingWrite> RegistrySettings::decodeRecord(
    const std::string& record) {
    // The size comes first: the reads at fixed offsets and the subtraction of header and trailer
    // below rely on at least 13 bytes.
    if (record.size() < kRecordHeader + kRecordTrailer ||
        std::memcmp(record.data(), kRecordMagic, sizeof kRecordMagic) != 0) {
        throw std::invalid_argument("not a record of ours");
    }
    const auto version = static_cast<unsigned char>(record[sizeof kRecordMagic]);
    // Tested before the length and the checksum, so that a record with another layout is reported
    // by its version and not as damaged.
    if (version != kRecordVersion) {
        throw std::invalid_argument("record version " + std::to_string(version) +
                                    "; this program reads version " +
                                    std::to_string(kRecordVersion));
    }
    const std::uint32_t payload = get32(record, sizeof kRecordMagic + 1);
    // For the 24-byte record the payload must be 24 - 9 - 4 = 11. Both a shorter and a longer
    // value fail here.
    if (payload != record.size() - kRecordHeader - kRecordTrailer) {
        throw std::invalid_argument("torn: " + std::to_string(record.size()) + " bytes for a " +
                                    std::to_string(payload) + "-byte payload");
    }
    const std::size_t end = record.size() - kRecordTrailer;
    if (get32(record, end) != crc32(record.data(), end)) {
        throw std::invalid_argument("checksum mismatch");
    }
    RecordReader reader(record, kRecordHeader, end);
    const std::uint32_t count = reader.word();
    std::vector<PendingWrite> writes;
    // The count is not used to reserve memory. One that is too large ends in the reader's refusal
    // at the payload's end.
    for (std::uint32_t i = 0; i < count; ++i) {
        PendingWrite write;
        const unsigned char operation = reader.byte();
        if (operation != kSet && operation != kRemove) {
            throw std::invalid_argument("unknown operation " + std::to_string(operation));
        }
        write.removal = operation == kRemove;
        if (reader.byte() != 0) write.application = reader.bytes();
        write.name = reader.bytes();
        if (!write.removal) {
            write.type = reader.word();
            write.bytes = reader.bytes();
        }
        writes.push_back(std::move(write));
    }
    // The counterpart of a count that is too large: one that is too small leaves bytes over, and
    // the record is refused instead of partly applied.
    if (!reader.done()) throw std::invalid_argument("bytes after the last entry");
    return writes;
}

namespace {

// This thread's second transaction would wait for its own turn.
template <typename Impl>
const Impl& notNested(const Impl& impl) {
    // Must run before Turn begins to wait, or the thread would wait out its whole timeout for
    // itself. The unlocked read is enough: this thread's id is stored only by a transaction begun
    // on this thread.
    if (impl.transactionThread.load() == std::this_thread::get_id()) {
        impl.fail("", "", "this thread has a transaction open already");
    }
    return impl;
}

}  // namespace

// The turn is taken before the lock, so a thread waiting for its turn does not stop the other
// threads from using these settings meanwhile; the members must be declared in that order too.
RegistrySettings::Transaction::Transaction(RegistrySettings& settings)
    : settings_(settings),
      turn_(std::make_unique<Turn>(notNested(*settings.impl_))),
      lock_(settings.impl_->lock) {
    Impl& impl = *settings_.impl_;
    // A process killed during its commit since this one opened the key.
    if (!impl.readOnly) impl.finishUnfinishedStart();
    // Set only once nothing more can throw on account of an earlier record: a constructor that
    // fails runs no destructor to reset these.
    impl.inTransaction = true;
    impl.transactionThread.store(std::this_thread::get_id());
    impl.pending.clear();
}

RegistrySettings::Transaction::~Transaction() {
    Impl& impl = *settings_.impl_;
    // Without a commit the writes are simply forgotten, as none of them reached the registry.
    // After a commit open_ is false and the state was cleared there.
    if (open_) {
        impl.inTransaction = false;
        impl.transactionThread.store(std::thread::id());
        impl.pending.clear();
    }
}

// Why a process killed at any moment leaves the whole start or none of it:
// - before the record's RegSetValueExW returns, nothing of the start is in
//   the registry, only in this process's memory, which dies with it;
// - RegSetValueExW of one value is one operation of the registry itself: a
//   caller killed during it leaves the value wholly written or not at all;
// - once the record is there, the start is decided: a process killed while
//   applying it, or before deleting it, leaves the record, and the next
//   open() or Transaction applies it again in its turn, which only sets or
//   removes the same values again;
// - after the record is deleted, everything is applied.
// A record is never overwritten before it is applied: each turn begins by
// finishing the record that an earlier owner left, and holds the turn until
// its own is deleted. A loss of power is another matter: what survives it
// rests on the registry's own flushing, which is not forced here (RegFlushKey
// would cost every start a wait for the disk).
// The record is checked by its length and checksum all the same, since a
// foreign tool may have written or cut it.
void RegistrySettings::Transaction::commit() {
    Impl& impl = *settings_.impl_;
    if (!open_) impl.fail("", "", "the transaction has ended");
    std::vector<PendingWrite> writes;
    for (const auto& [where, write] : impl.pending) {
        PendingWrite out;
        // An empty application becomes an absent one, which the record marks with a zero flag and
        // finishUnfinishedStart turns back into the product's store.
        if (!write.application.empty()) out.application = write.application;
        out.name = write.name;
        out.removal = write.removal;
        out.type = write.value.type;
        out.bytes = write.value.bytes;
        writes.push_back(std::move(out));
    }
    // The transaction ends before anything is written, so a commit that throws below cannot be
    // called again, and the destructor has nothing left to undo.
    open_ = false;
    impl.inTransaction = false;
    impl.transactionThread.store(std::thread::id());
    impl.pending.clear();
    // No writes, no record; a read-only transaction always ends here, since its writes are
    // refused.
    if (writes.empty()) return;

    const std::string record = encodeRecord(writes);
    const std::wstring recordName = wide(kPendingStartName);
    const LONG result = RegSetValueExW(impl.product.get(), recordName.c_str(), 0, REG_BINARY,
                                       reinterpret_cast<const BYTE*>(record.data()),
                                       static_cast<DWORD>(record.size()));
    // A failure here means that none of the start was stored.
    if (result != ERROR_SUCCESS) impl.fail("", kPendingStartName, systemMessage(result));
    // If this throws, the start is still decided: the record remains, and a later turn applies it
    // although the caller saw an error.
    impl.finishUnfinishedStart();
}

RegistrySettingsStore::RegistrySettingsStore(std::shared_ptr<RegistrySettings> settings,
                                             std::string application)
    : settings_(std::move(settings)), application_(std::move(application)) {}

namespace {

// Copies the machine's own byte order, which on Windows is the little-endian order of a REG_DWORD.
RawValue dword(std::uint32_t value) {
    RawValue raw{REG_DWORD, std::string(4, '\0')};
    std::memcpy(raw.bytes.data(), &value, 4);
    return raw;
}

std::optional<std::uint32_t> asDword(const std::optional<RawValue>& raw) {
    // Both type and size must fit. Other programs can store a REG_DWORD of any length, and such a
    // value counts as unreadable, so the getters give their default.
    if (!raw || raw->type != REG_DWORD || raw->bytes.size() != 4) return std::nullopt;
    std::uint32_t value;
    std::memcpy(&value, raw->bytes.data(), 4);
    return value;
}

std::optional<std::int64_t> asQword(const RawValue& raw) {
    if (raw.type != REG_QWORD || raw.bytes.size() != 8) return std::nullopt;
    std::int64_t value;
    std::memcpy(&value, raw.bytes.data(), 8);
    return value;
}

std::optional<std::string> asText(const RawValue& raw) {
    // The form setString uses for what REG_SZ cannot return exactly; the bytes come back whole,
    // NULs included.
    if (raw.type == REG_BINARY) return raw.bytes;
    if (raw.type != REG_SZ && raw.type != REG_EXPAND_SZ) return std::nullopt;
    // An odd last byte is dropped: 5 bytes give 2 units. References such as %PATH% in a
    // REG_EXPAND_SZ are returned as written.
    std::wstring text(raw.bytes.size() / 2, L'\0');
    std::memcpy(text.data(), raw.bytes.data(), text.size() * 2);
    // A terminator is not guaranteed, so the text ends at the first NUL or, without one, at the
    // end of the data.
    const auto nul = text.find(L'\0');
    if (nul != std::wstring::npos) text.resize(nul);
    return narrow(text);
}

}  // namespace

bool RegistrySettingsStore::contains(const std::string& key) const {
    // True for a value of any type, even one for which the getters would return their default.
    return settings_->impl_->read(application_, key).has_value();
}

bool RegistrySettingsStore::remove(const std::string& key) {
    return settings_->impl_->erase(application_, key);
}

void RegistrySettingsStore::setInt(const std::string& key, std::int32_t value) {
    // The cast keeps the bits, so -1 is stored as FFFFFFFF and getInt turns it back into -1.
    settings_->impl_->write(application_, key, dword(static_cast<std::uint32_t>(value)));
}

void RegistrySettingsStore::setString(const std::string& key, const std::string& value) {
    RawValue raw;
    // Text that is not valid UTF-8, or that holds a NUL, would not survive UTF-16 and the cut at
    // the first NUL, so it is stored as plain bytes.
    if (validUtf8(value, false)) {
        const std::wstring text = wide(value);
        raw.type = REG_SZ;
        // The terminating NUL is stored too, at two bytes a unit: "abc" takes (3 + 1) * 2 = 8
        // bytes.
        raw.bytes.assign(reinterpret_cast<const char*>(text.c_str()), (text.size() + 1) * 2);
    } else {
        raw.type = REG_BINARY;
        raw.bytes = value;
    }
    settings_->impl_->write(application_, key, raw);
}

void RegistrySettingsStore::setBool(const std::string& key, bool value) {
    // The registry has no type for a truth, so this is the same as storing the integer 1 or 0:
    // getInt can read it and entries lists it as an integer.
    settings_->impl_->write(application_, key, dword(value ? 1 : 0));
}

void RegistrySettingsStore::setInt64(const std::string& key, std::int64_t value) {
    RawValue raw{REG_QWORD, std::string(8, '\0')};
    std::memcpy(raw.bytes.data(), &value, 8);
    settings_->impl_->write(application_, key, raw);
}

bool RegistrySettingsStore::getBool(const std::string& key, bool defaultValue) const {
    const auto value = asDword(settings_->impl_->read(application_, key));
    // Any number but 0 is true, so a value set by another program need not be exactly 1.
    return value ? *value != 0 : defaultValue;
}

std::int64_t RegistrySettingsStore::getInt64(const std::string& key,
                                             std::int64_t defaultValue) const {
    const auto raw = settings_->impl_->read(application_, key);
    if (!raw) return defaultValue;
    // Only a REG_QWORD of 8 bytes is read: a number stored with setInt gives the default here and
    // is not widened.
    return asQword(*raw).value_or(defaultValue);
}

std::int32_t RegistrySettingsStore::getInt(const std::string& key,
                                           std::int32_t defaultValue) const {
    const auto value = asDword(settings_->impl_->read(application_, key));
    return value ? static_cast<std::int32_t>(*value) : defaultValue;
}

std::string RegistrySettingsStore::getString(const std::string& key,
                                             const std::string& defaultValue) const {
    const auto raw = settings_->impl_->read(application_, key);
    if (!raw) return defaultValue;
    // The default also stands in for a value of a type that is not text, while a stored empty text
    // is returned as empty.
    return asText(*raw).value_or(defaultValue);
}

std::map<std::string, SettingsValue> RegistrySettingsStore::entries() const {
    std::map<std::string, SettingsValue> entries;
    for (const auto& [name, raw] : settings_->impl_->entries(application_)) {
        // The three conversions accept different types, so at most one fits. A value that fits
        // none, such as a REG_MULTI_SZ or a REG_DWORD of 3 bytes, is left out of the map.
        if (const auto value = asDword(raw)) {
            entries.emplace(name, static_cast<std::int32_t>(*value));
        } else if (const auto wide = asQword(raw)) {
            entries.emplace(name, *wide);
        } else if (auto text = asText(raw)) {
            entries.emplace(name, std::move(*text));
        }
    }
    return entries;
}

}  // namespace Kestrin::App
