// The version history's stored form, a JSON array of texts, so that a
// stored version text of any bytes keeps its place; and its bound.
#include "VersionHistory.h"

#include <algorithm>
#include <cstddef>

#include <nlohmann/json.hpp>

#include <kestrin/LaunchStart.h>
#include <kestrin/services/VersionText.h>

namespace Kestrin::App {
namespace {

// Drops the oldest versions after the first until `history` is within the
// bound. The first stays: "migrate what the first version wrote" needs it.
void keepWithinBound(std::vector<std::string>& history) {
    if (history.size() <= kVersionHistoryBound) return;
    history.erase(
        history.begin() + 1,
        history.begin() + static_cast<std::ptrdiff_t>(history.size() - kVersionHistoryBound + 1));
}

}  // namespace

std::optional<std::vector<std::string>> ReadVersionHistory(const std::string& stored) {
    const nlohmann::json parsed = nlohmann::json::parse(stored, nullptr, false);
    if (!parsed.is_array()) return std::nullopt;
    std::vector<std::string> history;
    for (const auto& entry : parsed) {
        if (!entry.is_string()) return std::nullopt;
        history.push_back(entry.get<std::string>());
    }
    // A store that another writer, or a damaged one, left longer than the
    // bound is read as the history a start would have kept, so that every
    // reader (and the C struct, which holds no more) sees the same one.
    keepWithinBound(history);
    return history;
}

std::string WriteVersionHistory(const std::vector<std::string>& history) {
    // A version from a store that is no UTF-8 is kept with U+FFFD in place
    // of its odd bytes rather than fail the start.
    return nlohmann::json(history).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool AddToVersionHistory(std::vector<std::string>& history, const std::string& version) {
    if (std::find(history.begin(), history.end(), version) != history.end()) return false;
    history.push_back(version);
    keepWithinBound(history);
    return true;
}

bool IsDowngrade(const std::string& previous, const std::string& current) {
    const auto before = ParseVersionText(previous);
    const auto now = ParseVersionText(current);
    if (!before || !now) return false;
    // Missing components count as 0, as Core::Version's equality has it.
    for (std::size_t index = 0; index < Core::Version::kMaxComponents; ++index) {
        if (now->component(index) != before->component(index)) {
            return now->component(index) < before->component(index);
        }
    }
    return false;
}

}  // namespace Kestrin::App
