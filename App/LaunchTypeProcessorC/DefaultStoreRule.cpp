// kestrin_default_store_rule: the words of the rule that finds a product's
// store when a host names none, so that every help text, binding and manual
// page shows the library's own rule rather than a copy of it.
#include <cstring>
#include <exception>
#include <string>

#include <kestrin/LaunchStart.h>
#include <kestrin/launch_type_processor.h>

namespace {

// The rule's words, made once. Plain data, so that nothing of the library
// runs when it is unloaded.
struct RuleText {
    char text[256] = "";

    RuleText() noexcept {
        try {
            const std::string rule = Kestrin::App::defaultSettingsLocationRule();
            if (rule.size() < sizeof text) std::memcpy(text, rule.c_str(), rule.size() + 1);
        } catch (const std::exception&) {
            // Out of memory at the first call: the empty text, as documented.
        }
    }
};

}  // namespace

extern "C" const char* KESTRIN_CALL kestrin_default_store_rule(void) {
    static const RuleText rule;
    return rule.text;
}
