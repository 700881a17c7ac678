#include "engine/storage/settings_store.h"

#include <limits>
#include <mutex>
#include <optional>
#include <system_error>
#include <variant>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/core/log.h"
#include "engine/storage/local_time.h"

namespace pel {
namespace {

// Outcome of one database operation: an SQLite result code and its text.
struct Outcome {
    int code = SQLITE_OK;
    std::string message;

    bool ok() const { return code == SQLITE_OK; }
};

// Codes that mean the file is not a usable database; anything else (locked, full disk,
// out of memory) must not cost the user their settings.
bool isUnreadable(int code) {
    switch (code & 0xff) {
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
        case SQLITE_CANTOPEN:
            return true;
        default:
            return false;
    }
}

class Statement {
public:
    Statement(sqlite3* db, std::string_view sql) : mDb(db) {
        mCode =
            sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &mStatement, nullptr);
    }
    ~Statement() { sqlite3_finalize(mStatement); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    sqlite3_stmt* get() const { return mStatement; }
    Outcome prepared() const { return outcome(mCode); }
    Outcome outcome(int code) const {
        if (code == SQLITE_OK || code == SQLITE_ROW || code == SQLITE_DONE) {
            return {};
        }
        return {code, sqlite3_errmsg(mDb)};
    }
    void bindText(int index, std::string_view text) {
        sqlite3_bind_text(mStatement, index, text.data(), static_cast<int>(text.size()),
                          SQLITE_TRANSIENT);
    }

private:
    sqlite3* mDb;
    sqlite3_stmt* mStatement = nullptr;
    int mCode;
};

Outcome execute(sqlite3* db, const char* sql) {
    char* message = nullptr;
    int code = sqlite3_exec(db, sql, nullptr, nullptr, &message);
    Outcome outcome{code, message ? message : ""};
    sqlite3_free(message);
    return outcome;
}

std::string_view kindName(int type) {
    switch (type) {
        case SQLITE_INTEGER:
            return "integer";
        case SQLITE_FLOAT:
            return "float";
        case SQLITE_TEXT:
            return "string";
        default:
            return "unknown";
    }
}

// First free name "<file>.corrupt-<stamp>", then "-2", "-3", ... when moved aside twice in
// one second.
std::filesystem::path asideName(const std::filesystem::path& file, const std::string& stamp) {
    std::filesystem::path candidate = file.string() + ".corrupt-" + stamp;
    std::error_code ignored;
    for (int n = 2; std::filesystem::exists(std::filesystem::symlink_status(candidate, ignored));
         ++n) {
        candidate = file.string() + ".corrupt-" + stamp + "-" + std::to_string(n);
    }
    return candidate;
}

}  // namespace

struct SettingsStore::Impl {
    struct Stored {
        int type = SQLITE_NULL;
        std::int64_t integer = 0;
        double real = 0.0;
        std::string text;
    };
    using NewValue = std::variant<std::int64_t, double, std::string_view>;

    std::filesystem::path file;
    Clock clock;
    std::mutex mutex;
    sqlite3* db = nullptr;

    ~Impl() { disconnect(); }

    void disconnect() {
        sqlite3_close_v2(db);
        db = nullptr;
    }

    Outcome connect() {
        // sqlite creates the file under the umask (and its journals with the file's mode):
        // create it private first, and close up one an earlier version left readable.
        const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0) {
            ::fchmod(fd, 0600);
            ::close(fd);
        }
        int code = sqlite3_open_v2(file.c_str(), &db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                   nullptr);
        if (code != SQLITE_OK) {
            Outcome failed{code, db ? sqlite3_errmsg(db) : sqlite3_errstr(code)};
            disconnect();
            return failed;
        }
        sqlite3_busy_timeout(db, 1000);
        // The rollback journal synced at its critical moments only: a crash still leaves the
        // last commit or the one before it, never a torn one.
        Outcome checked = execute(db, "PRAGMA synchronous=NORMAL");
        // Reads every page, so damage shows now rather than in the middle of a session.
        if (checked.ok()) {
            checked = integrityCheck();
        }
        if (checked.ok()) {
            checked = execute(db,
                              "CREATE TABLE IF NOT EXISTS settings ("
                              "key TEXT PRIMARY KEY NOT NULL, value) WITHOUT ROWID");
        }
        if (!checked.ok()) {
            disconnect();
        }
        return checked;
    }

    Outcome integrityCheck() {
        Statement check(db, "PRAGMA quick_check");
        if (!check.prepared().ok()) {
            return check.prepared();
        }
        int code = sqlite3_step(check.get());
        if (code != SQLITE_ROW) {
            return check.outcome(code);
        }
        const unsigned char* verdict = sqlite3_column_text(check.get(), 0);
        std::string text = verdict ? reinterpret_cast<const char*>(verdict) : "";
        if (text != "ok") {
            return {SQLITE_CORRUPT, "integrity check: " + text};
        }
        return {};
    }

    // Renames the database (and any journal beside it) out of the way and starts afresh.
    Outcome replaceUnreadable(const Outcome& failure) {
        disconnect();
        std::error_code error;
        if (!std::filesystem::exists(std::filesystem::symlink_status(file, error))) {
            return failure;  // nothing to move: the folder itself is the problem
        }
        const std::string& reason = failure.message;
        const std::string stamp = formatLocalStamp(clock());
        const std::filesystem::path aside = asideName(file, stamp);
        std::filesystem::rename(file, aside, error);
        if (error) {
            log::error("settings database {} is unreadable ({}) and cannot be moved aside: {}",
                       file.string(), reason, error.message());
            return {SQLITE_CANTOPEN, error.message()};
        }
        for (const char* sidecar : {"-journal", "-wal", "-shm"}) {
            std::filesystem::path extra = file.string() + sidecar;
            if (std::filesystem::exists(std::filesystem::symlink_status(extra, error))) {
                std::filesystem::rename(extra, aside.string() + sidecar, error);
            }
        }
        log::error(
            "settings database {} is unreadable ({}); moved aside to {}, starting with "
            "default settings",
            file.string(), reason, aside.string());
        return connect();
    }

    // Runs `operation`; when the database turns out to be unreadable, replaces it and runs
    // the operation once more on the fresh one.
    template <class Operation>
    Outcome withRecovery(Operation operation) {
        // A failed replacement earlier leaves no connection; try again now.
        Outcome outcome = db ? Outcome{} : connect();
        if (outcome.ok()) {
            outcome = operation();
        }
        if (!outcome.ok() && isUnreadable(outcome.code)) {
            outcome = replaceUnreadable(outcome);
            if (outcome.ok()) {
                outcome = operation();
            }
        }
        return outcome;
    }

    Outcome select(std::string_view key, std::optional<Stored>& found) {
        Statement query(db, "SELECT value FROM settings WHERE key = ?1");
        if (!query.prepared().ok()) {
            return query.prepared();
        }
        query.bindText(1, key);
        int code = sqlite3_step(query.get());
        found.reset();
        if (code == SQLITE_ROW) {
            Stored stored;
            stored.type = sqlite3_column_type(query.get(), 0);
            stored.integer = sqlite3_column_int64(query.get(), 0);
            stored.real = sqlite3_column_double(query.get(), 0);
            if (stored.type == SQLITE_TEXT) {
                const auto* text =
                    reinterpret_cast<const char*>(sqlite3_column_text(query.get(), 0));
                stored.text.assign(text,
                                   static_cast<std::size_t>(sqlite3_column_bytes(query.get(), 0)));
            }
            found = std::move(stored);
            return {};
        }
        return query.outcome(code);
    }

    // Inserts, replaces or (without a value) deletes one key in its own transaction.
    Outcome change(std::string_view key, const std::optional<NewValue>& value) {
        Outcome outcome = execute(db, "BEGIN IMMEDIATE");
        if (!outcome.ok()) {
            return outcome;
        }
        {
            Statement statement(db, value ? "INSERT INTO settings (key, value) VALUES (?1, ?2) "
                                            "ON CONFLICT (key) DO UPDATE SET value = excluded.value"
                                          : "DELETE FROM settings WHERE key = ?1");
            outcome = statement.prepared();
            if (outcome.ok()) {
                statement.bindText(1, key);
                if (value) {
                    std::visit(
                        [&](const auto& v) {
                            using T = std::decay_t<decltype(v)>;
                            if constexpr (std::is_same_v<T, std::int64_t>) {
                                sqlite3_bind_int64(statement.get(), 2, v);
                            } else if constexpr (std::is_same_v<T, double>) {
                                sqlite3_bind_double(statement.get(), 2, v);
                            } else {
                                statement.bindText(2, v);
                            }
                        },
                        *value);
                }
                outcome = statement.outcome(sqlite3_step(statement.get()));
            }
        }
        if (outcome.ok()) {
            outcome = execute(db, "COMMIT");
        }
        if (!outcome.ok()) {
            execute(db, "ROLLBACK");
        }
        return outcome;
    }

    std::optional<Stored> read(std::string_view key) {
        std::lock_guard lock(mutex);
        std::optional<Stored> found;
        Outcome outcome = withRecovery([&] { return select(key, found); });
        if (!outcome.ok()) {
            log::error("cannot read setting {} from {}: {}", key, file.string(), outcome.message);
            return std::nullopt;
        }
        return found;
    }

    Result<void> write(std::string_view key, const std::optional<NewValue>& value) {
        std::lock_guard lock(mutex);
        Outcome outcome = withRecovery([&] { return change(key, value); });
        if (!outcome.ok()) {
            log::error("cannot save setting {} in {}: {}", key, file.string(), outcome.message);
            return Error{"cannot save setting " + std::string(key) + ": " + outcome.message};
        }
        return {};
    }

    // The stored value when it is of the wanted kind.
    std::optional<Stored> readAs(std::string_view key, int type) {
        std::optional<Stored> found = read(key);
        if (found && found->type != type) {
            log::warning("setting {} holds a {} value, not a {}; using the default", key,
                         kindName(found->type), kindName(type));
            return std::nullopt;
        }
        return found;
    }
};

SettingsStore::SettingsStore(std::unique_ptr<Impl> impl) : mImpl(std::move(impl)) {}
SettingsStore::~SettingsStore() = default;

Result<std::unique_ptr<SettingsStore>> SettingsStore::open(const std::filesystem::path& file,
                                                           Clock clock) {
    auto impl = std::make_unique<Impl>();
    impl->file = file;
    impl->clock = std::move(clock);
    Outcome outcome = impl->withRecovery([] { return Outcome{}; });
    if (!outcome.ok()) {
        log::error("cannot open settings database {}: {}", file.string(), outcome.message);
        return Error{"cannot open settings database " + file.string() + ": " + outcome.message};
    }
    return std::unique_ptr<SettingsStore>(new SettingsStore(std::move(impl)));
}

std::int32_t SettingsStore::getInt(std::string_view key, std::int32_t fallback) {
    std::optional<Impl::Stored> found = mImpl->readAs(key, SQLITE_INTEGER);
    if (!found) {
        return fallback;
    }
    if (found->integer < std::numeric_limits<std::int32_t>::min() ||
        found->integer > std::numeric_limits<std::int32_t>::max()) {
        log::warning("setting {} is out of the 32-bit range; using the default", key);
        return fallback;
    }
    return static_cast<std::int32_t>(found->integer);
}

float SettingsStore::getFloat(std::string_view key, float fallback) {
    std::optional<Impl::Stored> found = mImpl->readAs(key, SQLITE_FLOAT);
    return found ? static_cast<float>(found->real) : fallback;
}

std::string SettingsStore::getString(std::string_view key, std::string_view fallback) {
    std::optional<Impl::Stored> found = mImpl->readAs(key, SQLITE_TEXT);
    return found ? std::move(found->text) : std::string(fallback);
}

bool SettingsStore::hasKey(std::string_view key) {
    return mImpl->read(key).has_value();
}

Result<void> SettingsStore::setInt(std::string_view key, std::int32_t value) {
    return mImpl->write(key, Impl::NewValue(std::int64_t{value}));
}

Result<void> SettingsStore::setFloat(std::string_view key, float value) {
    return mImpl->write(key, Impl::NewValue(double{value}));
}

Result<void> SettingsStore::setString(std::string_view key, std::string_view value) {
    return mImpl->write(key, Impl::NewValue(value));
}

Result<void> SettingsStore::deleteKey(std::string_view key) {
    return mImpl->write(key, std::nullopt);
}

const std::filesystem::path& SettingsStore::file() const {
    return mImpl->file;
}

}  // namespace pel
