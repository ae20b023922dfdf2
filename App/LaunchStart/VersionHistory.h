#pragma once

// The product's history of the versions that ran, as one stored text: its
// form, its bound, and the order by which a start is a downgrade.

#include <optional>
#include <string>
#include <vector>

namespace Kestrin::App {

// The history that `stored` holds, within the bound as AddToVersionHistory
// keeps it; none for a text that is no history, which a start then takes for
// a store from before the history.
std::optional<std::vector<std::string>> ReadVersionHistory(const std::string& stored);

// `history` as it is stored.
std::string WriteVersionHistory(const std::vector<std::string>& history);

// Appends `version` when it is not in `history` yet, keeping the first and
// the newest ones within the bound. Returns whether it was new.
bool AddToVersionHistory(std::vector<std::string>& history, const std::string& version);

// The most versions that a history holds: the first and the 31 newest.
inline constexpr std::size_t kVersionHistoryBound = 32;

// True when `current` is lower than `previous` by the version library's
// order; false when either is no version text.
bool IsDowngrade(const std::string& previous, const std::string& current);

}  // namespace Kestrin::App
