#pragma once

// A durable store's listing as lines of text, so that the stores' tests
// compare what a store holds in one assertion whatever the store.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <kestrin/services/ProductSettings.h>

namespace Kestrin::Testing {

// What a store lists, one line per entry: "STORE KEY KIND VALUE[ FORM]".
inline std::vector<std::string> listing(const App::IProductSettings& settings,
                                        const std::optional<std::string>& application = {}) {
    std::vector<std::string> lines;
    settings.forEachEntry(application, [&](const App::ListedEntry& entry) {
        struct Text {
            std::string operator()(std::monostate) const { return "null"; }
            std::string operator()(const std::string& bytes) const { return "'" + bytes + "'"; }
            std::string operator()(std::int64_t integer) const { return std::to_string(integer); }
            std::string operator()(double real) const { return std::to_string(real); }
            std::string operator()(bool truth) const { return truth ? "true" : "false"; }
        };
        std::string line = entry.application.value_or("<product>") + " " + entry.key + " " +
                           entry.kind + (entry.kindKnown ? "" : "?") + " " +
                           std::visit(Text{}, entry.value);
        if (entry.wide) line += " wide";
        if (!entry.oddForm.empty()) line += " stored-as-" + entry.oddForm;
        lines.push_back(line);
    });
    return lines;
}

}  // namespace Kestrin::Testing
