/*
 * Keeps typed settings in one SQLite table, where each row belongs to a scope: the product's own
 * or one application's. SettingsDatabase::open() checks the path and the file's first bytes, then
 * connects, settles the schema, checks the pages and turns on WAL, in that order; what it created
 * on the way is removed again if it throws. The stores handed out afterwards are thin: they add
 * their scope and go through the database's read, write and erase. They share one connection,
 * guarded by a recursive mutex that a Transaction holds from its BEGIN until it is destroyed.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include <sqlite3.h>

#include <kestrin/services/SqliteSettingsStore.h>

namespace Kestrin::App {
namespace {

// Marks a database as one of ours ("KLTS").
constexpr int kApplicationId = 0x4B4C5453;
constexpr int kBusyTimeoutMilliseconds = 30000;
// Both texts are stored in the scope column, so a changed spelling would hide the rows already
// written. Neither is a prefix of the other, which keeps the product's rows and the applications'
// rows in separate ranges in forEachEntry().
const char* const kProductScope = "product";
const char* const kApplicationScopePrefix = "application/";

// The numbers are stored in the kind column: write() stores the index of the variant's
// alternative, and valueOf() reads it back as a Kind. The order here and the order of the
// alternatives have to agree, and a changed number would misread the rows of existing files.
enum class Kind : int { String = 0, Int32 = 1, Int64 = 2, Bool = 3 };

// Works on the text alone: "/var/lib/a.db" gives "/var/lib", "/a.db" gives "/", and a bare "a.db"
// gives ".". The parent of "/" and of "." is itself, which ends the climb in missingFolders().
std::string parentOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Reads errno, so it has to be called before another call can change it.
std::string systemError(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

// The folders of `folder`'s path that do not exist yet, outermost first.
// Throws when one that exists is not a folder.
std::vector<std::string> missingFolders(const std::string& database, std::string folder) {
    // Climbs from the innermost folder and stops at the first one that exists. With just /var
    // there, /var/lib/app is noted first and /var/lib is then put before it, so the caller can
    // create them in the order returned.
    std::vector<std::string> missing;
    for (;;) {
        struct stat info {};
        // stat follows links, so a link that leads to a folder counts as a folder.
        if (::stat(folder.c_str(), &info) == 0) {
            if (!S_ISDIR(info.st_mode)) {
                throw SettingsDatabaseError(database, folder + " is not a folder");
            }
            break;
        }
        if (errno != ENOENT) throw SettingsDatabaseError(database, systemError(folder.c_str()));
        missing.insert(missing.begin(), folder);
        const std::string parent = parentOf(folder);
        if (parent == folder) break;
        folder = parent;
    }
    return missing;
}

// What one open() made, removed again unless the open succeeds: a store that
// cannot be opened leaves nothing behind.
class MadeOnTheWay {
public:
    // The shared-memory file is looked for here, before SQLite opens the store; afterwards its
    // presence would no longer tell whether it was there before.
    explicit MadeOnTheWay(std::string database)
        : database_(std::move(database)),
          sharedMemoryExisted_(::access((database_ + "-shm").c_str(), F_OK) == 0) {}
    // Runs after the connection has closed.
    ~MadeOnTheWay() {
        if (kept_) return;
        // Connecting to a store that already existed can make this file too, so it is handled
        // apart from the files of a store created here.
        if (!sharedMemoryExisted_) ::unlink((database_ + "-shm").c_str());
        if (file_) {
            for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
                ::unlink((database_ + suffix).c_str());
            }
        }
        // Innermost first, because rmdir removes empty folders only. A folder in which another
        // process has put something meanwhile stays.
        for (auto folder = folders_.rbegin(); folder != folders_.rend(); ++folder) {
            ::rmdir(folder->c_str());
        }
    }
    // A copy would undo the same work a second time, even after the first object was told to keep
    // it.
    MadeOnTheWay(const MadeOnTheWay&) = delete;
    MadeOnTheWay& operator=(const MadeOnTheWay&) = delete;

    // Creates the folder owner-only, whatever the umask.
    void folder(const std::string& folder) {
        if (::mkdir(folder.c_str(), 0700) != 0) {
            // The folder is not noted in folders_, so the destructor leaves it to the process that
            // made it.
            if (errno == EEXIST) return;  // another process was quicker
            throw SettingsDatabaseError(database_,
                                        systemError(("cannot create " + folder).c_str()));
        }
        // Noted before the chmod, so that a folder that cannot be protected is removed as well.
        folders_.push_back(folder);
        if (::chmod(folder.c_str(), 0700) != 0) {
            throw SettingsDatabaseError(database_,
                                        systemError(("cannot protect " + folder).c_str()));
        }
    }

    // Creates the empty database file owner-only, whatever the umask; false
    // when another process created it first.
    bool file() {
        // O_EXCL makes the test for an existing file and the creation one step: of two processes,
        // one gets the descriptor and the other sees EEXIST. A symbolic link of this name counts
        // as existing, even if it leads nowhere.
        const int fd =
            ::open(database_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) return false;
            throw SettingsDatabaseError(database_, systemError("cannot create"));
        }
        // Set before fchmod, so that a file that cannot be protected is removed by the destructor.
        file_ = true;
        const bool protectedFile = ::fchmod(fd, 0600) == 0;
        ::close(fd);
        if (!protectedFile) throw SettingsDatabaseError(database_, systemError("cannot protect"));
        return true;
    }

    // Has to be the last step of open(): an exception thrown before it makes the destructor undo
    // what was made.
    void keep() { kept_ = true; }

private:
    std::string database_;
    bool sharedMemoryExisted_;
    std::vector<std::string> folders_;
    bool file_ = false;
    bool kept_ = false;
};

// SQLite's header stores its numbers with the most significant byte first: the bytes 4B 4C 54 53
// give 0x4B4C5453, which is kApplicationId. Each byte is widened to unsigned 32 bits before the
// shift, since 0x80 or more shifted by 24 does not fit a signed int.
std::uint32_t bigEndian32(const unsigned char* bytes) {
    return std::uint32_t(bytes[0]) << 24 | std::uint32_t(bytes[1]) << 16 |
           std::uint32_t(bytes[2]) << 8 | std::uint32_t(bytes[3]);
}

// A file that does not exist counts as 0 bytes, so callers treat a missing log and an empty one
// alike.
std::size_t fileSize(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? static_cast<std::size_t>(info.st_size) : 0;
}

// Refuses, from its first bytes alone, a file that is not one of our
// databases, before SQLite may roll a journal or a write-ahead log into it.
// An empty file is one being created; it may have a rollback journal beside
// it (a creation that was killed), but never a write-ahead log of its own.
// Refuses a database whose application id is not ours, or whose schema is
// newer than this code or missing, wherever the two numbers were read from.
void checkIdentity(const std::string& path, std::int64_t applicationId,
                   std::int64_t schemaVersion) {
    // The id is compared first, so that another program's database is not reported as one written
    // by a newer schema.
    if (applicationId != kApplicationId) {
        throw SettingsDatabaseError(path, "not a settings database of ours");
    }
    if (schemaVersion > SettingsDatabase::kSchemaVersion) {
        throw SettingsDatabaseError(path, "written by a newer schema (" +
                                              std::to_string(schemaVersion) +
                                              "); this program reads schema " +
                                              std::to_string(SettingsDatabase::kSchemaVersion));
    }
    // Versions from 1 up to kSchemaVersion pass. Our id with version 0 or a negative one means
    // that no schema of ours was recorded.
    if (schemaVersion < 1) {
        throw SettingsDatabaseError(path, "not a settings database of ours (no schema)");
    }
}

// What the header says of a file that is ours.
struct Header {
    // The defaults describe an empty file, which is what a store is between its creation and its
    // schema. open() uses `empty` to choose prepareSchema() and `inWal` to skip the switch to WAL.
    bool empty = true;
    bool inWal = false;
};

// Has three outcomes: a file without a byte is reported as empty, a file that carries our numbers
// is described from its header, and other content throws.
Header checkHeader(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) throw SettingsDatabaseError(path, systemError("cannot open"));
    unsigned char header[100];
    std::size_t got = 0;
    // read may deliver fewer bytes than asked for, or be interrupted by a signal, so the loop goes
    // on until the 100 bytes are there or the file ends.
    while (got < sizeof header) {
        const ssize_t n = ::read(fd, header + got, sizeof header - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (got == 0) {
        if (fileSize(path + "-wal") > 0) {
            throw SettingsDatabaseError(
                path, "not a settings database of ours (an empty file with a write-ahead log)");
        }
        return Header{};
    }
    static const char kMagic[] = "SQLite format 3";  // with its NUL, 16 bytes
    // A file of 1 to 99 bytes is refused as well, because SQLite's header alone takes 100.
    if (got < sizeof header || std::memcmp(header, kMagic, sizeof kMagic) != 0) {
        throw SettingsDatabaseError(path, "not a settings database (no SQLite header)");
    }
    // Offsets 68 and 60 hold the numbers that checkSchema() reads as application_id and
    // user_version. The signed 32-bit casts make both ways agree: FF FF FF FF is version -1,
    // refused as no schema, and not 4294967295, which would look like a newer one.
    checkIdentity(path, static_cast<std::int32_t>(bigEndian32(header + 68)),
                  static_cast<std::int32_t>(bigEndian32(header + 60)));
    // Offsets 18 and 19 are the header's write and read versions; 2 in both marks a database in
    // WAL mode.
    return Header{false, header[18] == 2 && header[19] == 2};
}

// SQLite opens the file, its journal and its write-ahead log by their full
// names; all of them must fit its limit.
void checkPathLength(const std::string& path) {
    // A relative path is measured with the working directory in front, since the limit applies to
    // the full name. If getcwd fails, the path is measured as it was given.
    std::string full = path;
    if (full.empty() || full[0] != '/') {
        char* folder = ::getcwd(nullptr, 0);
        if (folder) full = std::string(folder) + "/" + path;
        std::free(folder);
    }
    const sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
    const std::size_t limit = vfs ? static_cast<std::size_t>(vfs->mxPathname) : 512;
    // "-journal" is longer than "-wal" and "-shm", so a path that has room for it has room for
    // those too. With a limit of 512, a full path of 503 bytes passes (503 + 8 = 511) and one of
    // 504 is refused, hence the limit - 1 in the message.
    const std::size_t needed = full.size() + std::strlen("-journal");
    if (needed >= limit) {
        throw SettingsDatabaseError(path, "path too long for SQLite (" + std::to_string(needed) +
                                              " bytes with its journal's suffix; the limit is " +
                                              std::to_string(limit - 1) + ")");
    }
    // The file system limits each single name as well. Where NAME_MAX is 255, a name may have 255
    // - 8 = 247 bytes; folders are held to the same number as the file. "/a/b" is cut into an
    // empty piece, "a" and "b", and begin then passes the end of the path, which stops the loop.
    std::size_t begin = 0;
    while (begin <= path.size()) {
        const auto end = std::min(path.find('/', begin), path.size());
        if (end - begin > NAME_MAX - std::strlen("-journal")) {
            throw SettingsDatabaseError(
                path, "a name in the path is too long (" + std::to_string(end - begin) + " bytes)");
        }
        begin = end + 1;
    }
}

// The form of `path` that SQLite reads as a file name in a URI.
std::string uriOf(const std::string& path) {
    // In a URI, '?' begins the parameters, '#' a fragment and '%' an escape, so these have to be
    // escaped to stay part of the file name: "/a?b" becomes "file:/a%3Fb".
    std::string uri = "file:";
    // The byte is taken as unsigned so that its halves are valid indexes: C3 gives 12 and 3,
    // written "%C3". As a negative char, the shift would give a negative index.
    for (unsigned char c : path) {
        if (c == '%' || c == '?' || c == '#' || c < 0x20 || c >= 0x7f) {
            static const char kHex[] = "0123456789ABCDEF";
            uri += '%';
            uri += kHex[c >> 4];
            uri += kHex[c & 15];
        } else {
            uri += static_cast<char>(c);
        }
    }
    return uri;
}

// A prepared statement, finalized when it goes out of scope. Every value
// reaches SQLite through a bound parameter.
class Statement {
public:
    // Does not throw when the SQL cannot be prepared: ok() is then false, and the connection holds
    // the error for the caller to report.
    Statement(sqlite3* connection, const char* sql) {
        if (sqlite3_prepare_v2(connection, sql, -1, &statement_, nullptr) != SQLITE_OK) {
            statement_ = nullptr;
        }
    }
    // One that the database keeps prepared: it is reset, not finalized.
    explicit Statement(sqlite3_stmt* kept) : statement_(kept), owned_(false) {}
    // The source gives up its pointer, so that its destructor finds nothing to finalize or reset.
    Statement(Statement&& other) noexcept
        : statement_(std::exchange(other.statement_, nullptr)), owned_(other.owned_) {}
    ~Statement() {
        if (owned_) {
            sqlite3_finalize(statement_);
        } else if (statement_) {
            // Without the reset, a kept read that stopped at a row would hold its read transaction
            // open until the next use. Clearing the bindings drops SQLite's copies of the values.
            sqlite3_reset(statement_);
            sqlite3_clear_bindings(statement_);
        }
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return statement_ != nullptr; }

    // Binds a blob, so the bytes are stored as they are, zeros included. SQLite does not treat a
    // blob and a text as equal, so scope and key must be bound this way in queries as well as in
    // writes. With SQLITE_TRANSIENT SQLite takes its own copy, and the string need not outlive the
    // call.
    void bindBytes(int index, const std::string& bytes) {
        sqlite3_bind_blob(statement_, index, bytes.data(), static_cast<int>(bytes.size()),
                          SQLITE_TRANSIENT);
    }
    void bindInteger(int index, std::int64_t value) {
        sqlite3_bind_int64(statement_, index, value);
    }

    // SQLITE_ROW, SQLITE_DONE or an error code.
    int step() { return sqlite3_step(statement_); }

    // The pointer is fetched before the size, because the first call may convert the value and the
    // size has to be that of the result. SQL NULL and a value of length zero both give an empty
    // string. The bytes are copied, since the pointer does not survive the next step.
    std::string bytes(int column) const {
        const auto* data = static_cast<const char*>(sqlite3_column_blob(statement_, column));
        const int size = sqlite3_column_bytes(statement_, column);
        return data ? std::string(data, static_cast<std::size_t>(size)) : std::string();
    }
    std::int64_t integer(int column) const { return sqlite3_column_int64(statement_, column); }
    double real(int column) const { return sqlite3_column_double(statement_, column); }

private:
    sqlite3_stmt* statement_ = nullptr;
    bool owned_ = true;
};

// A prepared statement, or the database's error naming `path`.
Statement prepared(sqlite3* connection, const char* sql, const std::string& path) {
    Statement statement(connection, sql);
    if (!statement.ok()) throw SettingsDatabaseError(path, sqlite3_errmsg(connection));
    return statement;
}

// Needs a statement that stands on a row. The type of each returned expression picks the variant's
// alternative: without the cast, an Int32 would come back as 64 bits and getInt() would not find
// it. String and unknown kinds share the default, so a row of an unknown kind gives its bytes
// rather than an error.
SettingsValue valueOf(const Statement& row, int kindColumn, int valueColumn) {
    switch (static_cast<Kind>(row.integer(kindColumn))) {
        case Kind::Int32: return static_cast<std::int32_t>(row.integer(valueColumn));
        case Kind::Int64: return row.integer(valueColumn);
        case Kind::Bool: return row.integer(valueColumn) != 0;
        default: return row.bytes(valueColumn);
    }
}

}  // namespace

// Changes one option; the others keep the defaults of OpenOptions.
std::shared_ptr<SettingsDatabase> SettingsDatabase::open(const std::string& path, Missing missing) {
    OpenOptions options;
    options.missing = missing;
    return open(path, options);
}

// Up to checkHeader(), the steps settle without SQLite that the path names a regular file that is
// empty or ours. The connection then repeats the schema check through SQLite, which also sees the
// log, before the store is returned.
std::shared_ptr<SettingsDatabase> SettingsDatabase::open(const std::string& path,
                                                         const OpenOptions& options) {
    const bool readOnly = options.access == Access::ReadOnly;
    checkPathLength(path);
    // Declared before the connection, so it is destroyed after it: on an exception the connection
    // closes first, and the files are removed then.
    MadeOnTheWay made(path);
    const std::string folder = parentOf(path);
    struct stat info {};
    // lstat looks at a link itself, so a link that leads nowhere counts as present and is refused
    // below, instead of passing for a missing store.
    if (::lstat(path.c_str(), &info) != 0) {
        if (errno != ENOENT) {
            missingFolders(path, folder);  // names a file where a folder should be
            throw SettingsDatabaseError(path, systemError("cannot open"));
        }
        // A reader does not create a store, whatever options.missing says. missingFolders() is
        // called here for its exception alone, which names the folder at fault where there is one.
        if (options.missing == Missing::Fail || readOnly) {
            missingFolders(path, folder);
            throw SettingsDatabaseError(path, systemError("cannot open"));
        }
        for (const auto& missingFolder : missingFolders(path, folder)) made.folder(missingFolder);
        if (::access(folder.c_str(), W_OK) != 0) {
            throw SettingsDatabaseError(path, systemError(("folder " + folder).c_str()));
        }
        // False from file() means that another process created the store first; it then goes
        // through the same checks as one that was there from the start.
        if (!made.file() && ::lstat(path.c_str(), &info) != 0) {
            throw SettingsDatabaseError(path, systemError("cannot open"));
        }
    }
    if (::lstat(path.c_str(), &info) == 0) {
        if (S_ISLNK(info.st_mode)) {
            throw SettingsDatabaseError(
                path,
                "is a symbolic link; refused, so that it cannot make another file a "
                "settings database");
        }
        if (!S_ISREG(info.st_mode)) throw SettingsDatabaseError(path, "not a regular file");
    }
    const Header header = checkHeader(path);
    // SQLite opens a write-protected file for reading alone, without an error, even when asked for
    // both. So access is tested here, and the connection is asked again once it is open.
    if (!readOnly && ::access(path.c_str(), R_OK | W_OK) != 0) {
        throw SettingsDatabaseError(path, systemError("file"));
    }

    const int flags = (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) |
                      SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_FULLMUTEX;
    // Used for the normal connection and, for a reader that cannot use it, for the immutable one;
    // both get the same flags and settings.
    auto connect = [&](const std::string& name, int extraFlags) {
        sqlite3* connection = nullptr;
        const int opened = sqlite3_open_v2(name.c_str(), &connection, flags | extraFlags, nullptr);
        // SQLite usually hands out a connection even when opening fails: it holds the message and
        // still has to be closed, so the text is copied first. Without one, the bare code is put
        // into words.
        if (opened != SQLITE_OK) {
            const std::string cause =
                connection ? sqlite3_errmsg(connection) : sqlite3_errstr(opened);
            sqlite3_close(connection);
            throw SettingsDatabaseError(path, cause);
        }
        // Until the file is known to be ours, closing must not checkpoint a
        // write-ahead log into it.
        sqlite3_db_config(connection, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        // From here the object owns the connection, and an exception closes it through the
        // destructor.
        std::shared_ptr<SettingsDatabase> database(
            new SettingsDatabase(path, connection, options.busyTimeout));
        sqlite3_busy_timeout(connection, static_cast<int>(options.busyTimeout.count()));
        return database;
    };
    auto database = connect(path, 0);
    if (readOnly) {
        try {
            // True when the file has no schema yet. Reads then answer as for a store without
            // entries, instead of querying a table that does not exist.
            database->empty_ = database->checkSchema(true);
        } catch (const SettingsDatabaseError&) {
            // A reader of a WAL database needs its shared-memory file, which
            // a read-only folder cannot hold; with no log to read, the file
            // alone is the whole database.
            if (fileSize(path + "-wal") > 0) throw;
            // immutable=1 tells SQLite that the file does not change, so it takes no locks and
            // needs no shared memory. The parameter is read from a URI only, hence uriOf() and the
            // extra flag. A file refused for its content is refused again by the second check.
            database = connect(uriOf(path) + "?immutable=1", SQLITE_OPEN_URI);
            database->empty_ = database->checkSchema(true);
        }
    } else {
        if (sqlite3_db_readonly(database->connection_, "main") == 1) database->fail("not writable");
        // A file whose header is ours needs no schema of its own, but its log
        // may hold a newer one.
        if (header.empty) {
            database->prepareSchema();
        } else {
            database->checkSchema(false);
        }
        // Comes after the schema check, so that a newer schema is reported as such, and before the
        // switch to WAL, which writes to the file.
        database->checkQuickly();
        // The mode is recorded in the file and outlasts the connection, so a store needs the
        // switch once.
        if (!header.inWal) database->switchToWal();
    }
    // The store has passed its checks, so the last close may again move the log into the file.
    sqlite3_db_config(database->connection_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
    made.keep();
    return database;
}

SettingsDatabase::SettingsDatabase(std::string path, sqlite3* connection,
                                   std::chrono::milliseconds busyTimeout)
    : path_(std::move(path)), connection_(connection), busyTimeout_(busyTimeout) {}

// The kept statements go first: sqlite3_close_v2 puts off the real close for as long as a
// statement of the connection is left.
SettingsDatabase::~SettingsDatabase() {
    for (const auto& [sql, statement] : kept_) sqlite3_finalize(statement);
    sqlite3_close_v2(connection_);
}

// Every start makes the same few reads and writes: each is parsed once.
sqlite3_stmt* SettingsDatabase::kept(const char* sql) const {
    // The callers hold mutex_, which guards the map and its statements. The pointer still belongs
    // to the map: callers wrap it in the Statement that resets instead of finalizing. One SQL text
    // has one statement, so it must not be started again while an earlier use of it is still
    // running.
    auto found = kept_.find(sql);
    if (found != kept_.end()) return found->second;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v3(connection_, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) !=
        SQLITE_OK) {
        fail(lastCause());
    }
    kept_.emplace(sql, statement);
    return statement;
}

void SettingsDatabase::fail(const std::string& what) const {
    throw SettingsDatabaseError(path_, what);
}

// Describes the connection's latest error, so it has to be called before another SQLite call on
// the connection replaces that error.
std::string SettingsDatabase::lastCause() const {
    // The low byte is the primary code, whatever detail the extended code adds: SQLITE_IOERR_WRITE
    // is 778, and 778 & 0xff is 10, SQLITE_IOERR.
    const int code = sqlite3_errcode(connection_) & 0xff;
    // SQLite reports some writes into a full file system as I/O errors.
    const int systemError = sqlite3_system_errno(connection_);
    if (code == SQLITE_FULL ||
        (code == SQLITE_IOERR && (systemError == ENOSPC || systemError == EDQUOT))) {
        return std::string("disk full (") +
               (systemError ? std::strerror(systemError) : sqlite3_errmsg(connection_)) + ")";
    }
    if (code == SQLITE_BUSY || code == SQLITE_LOCKED) {
        return "another process holds the database (waited " +
               std::to_string(busyTimeout_.count()) + " ms)";
    }
    return sqlite3_errmsg(connection_);
}

void SettingsDatabase::execute(const char* sql) {
    char* message = nullptr;
    // sqlite3_exec runs statements separated by semicolons one after the other and stops at the
    // first that fails; prepareSchema() relies on this.
    if (sqlite3_exec(connection_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        const std::string cause = lastCause();
        sqlite3_free(message);
        fail(cause);
    }
}

// The header checks that the file's first bytes allow, made again inside a
// transaction: another process may have created the schema meanwhile.
bool SettingsDatabase::checkSchema(bool allowFresh) {
    auto pragma = [this](const char* sql) {
        Statement statement(connection_, sql);
        if (!statement.ok() || statement.step() != SQLITE_ROW) {
            const int code = sqlite3_errcode(connection_) & 0xff;
            if (code == SQLITE_NOTADB) fail("not a settings database (" + lastCause() + ")");
            fail(lastCause());
        }
        return statement.integer(0);
    };
    const auto applicationId = pragma("PRAGMA application_id");
    const auto schemaVersion = pragma("PRAGMA user_version");
    const auto objects = pragma("SELECT count(*) FROM sqlite_schema");
    // Fresh means both numbers 0 and no object in the schema. A database with tables but without
    // the numbers goes on to checkIdentity() and is refused. The result is true for a fresh file
    // and false for a store of ours.
    if (allowFresh && applicationId == 0 && schemaVersion == 0 && objects == 0) return true;
    checkIdentity(path_, applicationId, schemaVersion);
    return false;
}

// Creates the schema of a fresh file, in one transaction that waits its
// turn, so that of many first starts at once exactly one creates it and the
// others find it made. It is made in a rollback journal, so that the file's
// own header says it is ours before any process switches it to WAL.
void SettingsDatabase::prepareSchema() {
    // IMMEDIATE takes the write lock before the schema is looked at. With a plain BEGIN, two
    // processes could both find the file fresh.
    execute("BEGIN IMMEDIATE");
    try {
        // False means that another process has made the schema meanwhile; the transaction then
        // commits without a change.
        if (checkSchema(true)) {
            const std::string schema =
                "CREATE TABLE settings ("
                " scope BLOB NOT NULL, key BLOB NOT NULL, kind INTEGER NOT NULL, value,"
                " PRIMARY KEY (scope, key)) WITHOUT ROWID;"
                "PRAGMA application_id=" +
                std::to_string(kApplicationId) +
                ";"
                "PRAGMA user_version=" +
                std::to_string(kSchemaVersion) + ";";
            try {
                execute(schema.c_str());
            } catch (const SettingsDatabaseError& error) {
                fail("cannot create the schema: " + error.cause());
            }
        }
        execute("COMMIT");
    } catch (...) {
        // Run directly rather than through execute(), whose own exception would take the place of
        // the one being passed on.
        sqlite3_exec(connection_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

// A damaged store is refused rather than written further.
void SettingsDatabase::checkQuickly() {
    // The argument 1 ends the check at the first problem. A sound store answers with the single
    // row "ok"; otherwise the row describes the damage and goes into the message.
    Statement check(connection_, "PRAGMA quick_check(1)");
    if (!check.ok() || check.step() != SQLITE_ROW) fail("quick_check failed: " + lastCause());
    const std::string verdict = check.bytes(0);
    if (verdict != "ok") fail("damaged (quick_check: " + verdict + ")");
}

// The switch needs every other connection out of the way, and SQLite does
// not wait for that itself: it is retried until the busy timeout is spent.
void SettingsDatabase::switchToWal() {
    const auto deadline = std::chrono::steady_clock::now() + busyTimeout_;
    for (;;) {
        {
            Statement wal(connection_, "PRAGMA journal_mode=WAL");
            if (wal.ok() && wal.step() == SQLITE_ROW && wal.bytes(0) == "wal") return;
        }
        const int code = sqlite3_errcode(connection_) & 0xff;
        // The deadline is looked at after an attempt, so a timeout of 0 still gives one try.
        if ((code != SQLITE_BUSY && code != SQLITE_LOCKED && code != SQLITE_OK) ||
            std::chrono::steady_clock::now() >= deadline) {
            fail("cannot use WAL: " + lastCause());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

std::optional<SettingsValue> SettingsDatabase::read(const std::string& scope,
                                                    const std::string& key) const {
    // Taken before the statement is made, so on return the kept statement is reset while the lock
    // is still held, and another thread finds it ready for use.
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (empty_) return {};
    Statement statement(kept("SELECT kind, value FROM settings WHERE scope = ?1 AND key = ?2"));
    statement.bindBytes(1, scope);
    statement.bindBytes(2, key);
    const int result = statement.step();
    if (result == SQLITE_DONE) return std::nullopt;
    // The message is built before the exception unwinds and resets the statement, so it still
    // describes the failed step.
    if (result != SQLITE_ROW) fail("read failed: " + lastCause());
    return valueOf(statement, 0, 1);
}

void SettingsDatabase::write(const std::string& scope, const std::string& key, const Value& value) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Inserts the entry or, if scope and key exist, replaces kind and value together, so a key can
    // change its type.
    Statement statement(
        kept("INSERT INTO settings (scope, key, kind, value)"
             " VALUES (?1, ?2, ?3, ?4) ON CONFLICT (scope, key)"
             " DO UPDATE SET kind = excluded.kind, value = excluded.value"));
    statement.bindBytes(1, scope);
    statement.bindBytes(2, key);
    statement.bindInteger(3, static_cast<int>(value.index()));
    if (const auto* text = std::get_if<std::string>(&value)) {
        statement.bindBytes(4, *text);
    } else if (const auto* int32 = std::get_if<std::int32_t>(&value)) {
        statement.bindInteger(4, *int32);
    } else if (const auto* int64 = std::get_if<std::int64_t>(&value)) {
        statement.bindInteger(4, *int64);
    } else {
        statement.bindInteger(4, std::get<bool>(value) ? 1 : 0);
    }
    // Outside a Transaction this step is also the commit; within one, the change waits for
    // commit() and is lost without it.
    if (statement.step() != SQLITE_DONE) fail("write failed: " + lastCause());
}

bool SettingsDatabase::erase(const std::string& scope, const std::string& key) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    Statement statement(kept("DELETE FROM settings WHERE scope = ?1 AND key = ?2"));
    statement.bindBytes(1, scope);
    statement.bindBytes(2, key);
    if (statement.step() != SQLITE_DONE) fail("remove failed: " + lastCause());
    // Counts the rows of the DELETE just run. The lock keeps another thread's statement on this
    // connection from changing the number in between. False means that there was no such entry.
    return sqlite3_changes(connection_) > 0;
}

std::map<std::string, SettingsValue> SettingsDatabase::entries(const std::string& scope) const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (empty_) return {};
    Statement statement = prepared(
        connection_, "SELECT key, kind, value FROM settings WHERE scope = ?1 ORDER BY key", path_);
    statement.bindBytes(1, scope);
    std::map<std::string, SettingsValue> entries;
    int result;
    // The loop ends on the first result that is not a row; just SQLITE_DONE means that the list is
    // complete, so an error throws instead of returning a part of it.
    while ((result = statement.step()) == SQLITE_ROW) {
        entries.emplace(statement.bytes(0), valueOf(statement, 1, 2));
    }
    if (result != SQLITE_DONE) fail("read failed: " + lastCause());
    return entries;
}

std::map<std::string, std::size_t> SettingsDatabase::applications() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (empty_) return {};
    // Scopes from "application/" up to, not including, "application0".
    Statement statement = prepared(connection_,
                                   "SELECT scope, count(*) FROM settings WHERE scope >= ?1"
                                   " AND scope < ?2 GROUP BY scope ORDER BY scope",
                                   path_);
    std::string prefix = kApplicationScopePrefix;
    std::string end = prefix;
    // '/' is 0x2F and the next byte, '0', is 0x30. Blobs compare byte by byte, so the scopes that
    // begin with the prefix, and no others, lie between the two bounds.
    end.back() = static_cast<char>(end.back() + 1);
    statement.bindBytes(1, prefix);
    statement.bindBytes(2, end);
    std::map<std::string, std::size_t> applications;
    int result;
    while ((result = statement.step()) == SQLITE_ROW) {
        // The prefix is cut off again: three rows in scope "application/editor" give the entry
        // "editor" with 3.
        applications.emplace(statement.bytes(0).substr(prefix.size()),
                             static_cast<std::size_t>(statement.integer(1)));
    }
    if (result != SQLITE_DONE) fail("read failed: " + lastCause());
    return applications;
}

void SettingsDatabase::forEachEntry(const std::optional<std::string>& application,
                                    const std::function<void(const StoredEntry&)>& visit) const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (empty_) return;
    // The product's scope, then the applications' ("application/" up to,
    // not including, "application0"), each in order of key.
    std::string applicationsBegin = kApplicationScopePrefix;
    std::string applicationsEnd = applicationsBegin;
    applicationsEnd.back() = static_cast<char>(applicationsEnd.back() + 1);
    if (application) {
        // For one application the range shrinks to its scope alone: the same bytes with a zero
        // byte added are the smallest value above it, so "application/editor2" lies outside. The
        // product's range below uses the same bound, and its entries are visited in either case.
        applicationsBegin += *application;
        applicationsEnd = applicationsBegin;
        applicationsEnd += '\0';
    }
    const std::pair<std::string, std::string> ranges[] = {
        {kProductScope, std::string(kProductScope) + '\0'},
        {applicationsBegin, applicationsEnd},
    };
    const std::size_t prefix = std::strlen(kApplicationScopePrefix);
    for (const auto& [begin, end] : ranges) {
        Statement statement = prepared(connection_,
                                       "SELECT scope, key, kind, typeof(value), value FROM settings"
                                       " WHERE scope >= ?1 AND scope < ?2 ORDER BY scope, key",
                                       path_);
        statement.bindBytes(1, begin);
        statement.bindBytes(2, end);
        // One object is reused for the rows, so the reference given to visit changes with the next
        // row; what is to be kept has to be copied. The value fields are cleared for each row, so
        // that nothing is left over from the one before.
        StoredEntry entry;
        int result;
        while ((result = statement.step()) == SQLITE_ROW) {
            const std::string scope = statement.bytes(0);
            entry.application.reset();
            if (scope != kProductScope) entry.application = scope.substr(prefix);
            entry.key = statement.bytes(1);
            entry.kind = statement.integer(2);
            const std::string type = statement.bytes(3);
            entry.integer = 0;
            entry.real = 0;
            entry.bytes.clear();
            // The type is the one SQLite stores, taken apart from `kind`, so a row whose kind is
            // unknown or does not fit its value is still listed as it is.
            if (type == "integer") {
                entry.type = StoredEntry::Type::Integer;
                entry.integer = statement.integer(4);
            } else if (type == "real") {
                entry.type = StoredEntry::Type::Real;
                entry.real = statement.real(4);
            } else if (type == "text" || type == "blob") {
                entry.type = type == "text" ? StoredEntry::Type::Text : StoredEntry::Type::Blob;
                entry.bytes = statement.bytes(4);
            } else {
                entry.type = StoredEntry::Type::Null;
            }
            // Runs with the mutex held: the callback may use this database on the same thread, as
            // the mutex is recursive, while other threads wait until the listing ends.
            visit(entry);
        }
        if (result != SQLITE_DONE) fail("read failed: " + lastCause());
    }
}

// Gives nullptr for a number that is not a Kind, so callers have to test the result before they
// use it as text.
const char* SettingsDatabase::kindName(std::int64_t kind) {
    switch (kind) {
        case static_cast<int>(Kind::String): return "text";
        case static_cast<int>(Kind::Int32): return "int32";
        case static_cast<int>(Kind::Int64): return "int64";
        case static_cast<int>(Kind::Bool): return "bool";
        default: return nullptr;
    }
}

// Runs the full integrity_check, where opening a store makes do with quick_check. False can also
// mean that the check itself could not run.
bool SettingsDatabase::integrityOk() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    Statement statement(connection_, "PRAGMA integrity_check");
    return statement.ok() && statement.step() == SQLITE_ROW && statement.bytes(0) == "ok";
}

// shared_from_this() needs a database that a shared_ptr already owns, which open() provides. The
// store shares that ownership, so it may outlive the caller's pointer.
std::shared_ptr<SqliteSettingsStore> SettingsDatabase::productStore() {
    return std::make_shared<SqliteSettingsStore>(shared_from_this(), kProductScope);
}

// The name is appended as it is: "editor" gives the scope "application/editor", from which
// applications() takes the name back.
std::shared_ptr<SqliteSettingsStore> SettingsDatabase::applicationStore(
    const std::string& application) {
    return std::make_shared<SqliteSettingsStore>(shared_from_this(),
                                                 kApplicationScopePrefix + application);
}

// lock_ is held for the life of the object, so other threads' reads and writes stay out of the
// transaction, while the owning thread can still call them. IMMEDIATE waits for the write lock
// here rather than at the first write. If it fails, the constructor throws and the lock is
// released.
SettingsDatabase::Transaction::Transaction(SettingsDatabase& database)
    : database_(database), lock_(database.mutex_) {
    database_.execute("BEGIN IMMEDIATE");
}

SettingsDatabase::Transaction::~Transaction() {
    // The result is ignored, as a destructor has nobody to report it to.
    if (open_) sqlite3_exec(database_.connection_, "ROLLBACK", nullptr, nullptr, nullptr);
}

void SettingsDatabase::Transaction::commit() {
    database_.execute("COMMIT");
    // Cleared after COMMIT has succeeded, so a commit that throws is still rolled back by the
    // destructor. The mutex stays held until then as well.
    open_ = false;
}

SqliteSettingsStore::SqliteSettingsStore(std::shared_ptr<SettingsDatabase> database,
                                         std::string scope)
    : database_(std::move(database)), scope_(std::move(scope)) {}

// Gives the default both for a missing key and for a value of another type; nothing is converted.
// After setInt("width", 800), getInt64("width", 0) gives 0, since the stored value is a 32-bit
// one.
template <typename T>
T SqliteSettingsStore::read(const std::string& key, const T& defaultValue) const {
    const auto value = database_->read(scope_, key);
    if (!value) return defaultValue;
    const T* typed = std::get_if<T>(&*value);
    return typed ? *typed : defaultValue;
}

// True for a value of whatever type, so a typed getter may still give its default for a key that
// is contained.
bool SqliteSettingsStore::contains(const std::string& key) const {
    return database_->read(scope_, key).has_value();
}
bool SqliteSettingsStore::remove(const std::string& key) { return database_->erase(scope_, key); }
void SqliteSettingsStore::setInt(const std::string& key, std::int32_t value) {
    database_->write(scope_, key, value);
}
void SqliteSettingsStore::setString(const std::string& key, const std::string& value) {
    database_->write(scope_, key, value);
}
void SqliteSettingsStore::setBool(const std::string& key, bool value) {
    database_->write(scope_, key, value);
}
void SqliteSettingsStore::setInt64(const std::string& key, std::int64_t value) {
    database_->write(scope_, key, value);
}
// The type of the default picks the alternative that read() looks for, here bool; the getters
// below work the same way, so their parameter types must match what the setters store.
bool SqliteSettingsStore::getBool(const std::string& key, bool defaultValue) const {
    return read(key, defaultValue);
}
std::int64_t SqliteSettingsStore::getInt64(const std::string& key,
                                           std::int64_t defaultValue) const {
    return read(key, defaultValue);
}
std::int32_t SqliteSettingsStore::getInt(const std::string& key, std::int32_t defaultValue) const {
    return read(key, defaultValue);
}
std::string SqliteSettingsStore::getString(const std::string& key,
                                           const std::string& defaultValue) const {
    return read(key, defaultValue);
}
std::map<std::string, SettingsValue> SqliteSettingsStore::entries() const {
    return database_->entries(scope_);
}

}  // namespace Kestrin::App
