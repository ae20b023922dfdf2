#pragma once

// The key-value stores that a host gives the module, one for the product and
// one for the running application: what the module reads of earlier starts and
// writes for the next.

#include <cstdint>
#include <string>

namespace Kestrin::App {

// A persistent key-value store owned by the host.
//
// Keys and texts are narrow 8-bit strings; a text is stored and returned byte
// for byte (letter case, blanks and embedded NUL bytes included). A value
// written under a key must be returned unchanged by later reads of the same
// key and kind until it is overwritten or removed.
//
// Each key holds at most one value of one kind. A read of a key that holds a
// value of another kind returns the default, as for an absent key. Writing a
// key replaces whatever value, of whatever kind, it held before.
//
// Implementations decide on their own thread safety and on when writes become
// durable. Operations may throw to report a failure of the store.
//
// The order of the declarations is part of the binary interface: hosts built
// against it place getInt and getString at fixed positions of the table of
// virtual operations. Add new operations only at the end.
class ISettingsManager {
public:
    virtual ~ISettingsManager() = default;

    // True when `key` holds a value of any kind.
    virtual bool contains(const std::string& key) const = 0;

    // Removes the value under `key`. Returns true when there was one.
    virtual bool remove(const std::string& key) = 0;

    virtual void setInt(const std::string& key, std::int32_t value) = 0;
    virtual void setString(const std::string& key, const std::string& value) = 0;
    virtual void setBool(const std::string& key, bool value) = 0;
    virtual void setInt64(const std::string& key, std::int64_t value) = 0;

    virtual bool getBool(const std::string& key, bool defaultValue) const = 0;
    virtual std::int64_t getInt64(const std::string& key, std::int64_t defaultValue) const = 0;

    // The integer under `key`, or `defaultValue` when there is none.
    virtual std::int32_t getInt(const std::string& key, std::int32_t defaultValue) const = 0;

    // The text under `key`, or `defaultValue` when there is none.
    virtual std::string getString(const std::string& key,
                                  const std::string& defaultValue) const = 0;

protected:
    ISettingsManager() = default;
    ISettingsManager(const ISettingsManager&) = default;
    ISettingsManager& operator=(const ISettingsManager&) = default;
};

// The store of the installed product as a whole, shared by its applications.
class IProductSettingsManager : public virtual ISettingsManager {};

// The store of one application of the product.
class IApplicationSettingsManager : public virtual ISettingsManager {};

}  // namespace Kestrin::App
