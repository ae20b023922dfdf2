// A start's answer as the one JSON line that launch-host, the C interface
// and the bindings print, written here alone so that a field of the start
// result is added to one line.
#include <string>

#include <nlohmann/json.hpp>

#include <kestrin/LaunchStart.h>

namespace Kestrin::App {
namespace {

void writeFacts(const StartResult& result, nlohmann::ordered_json& answer) {
    answer["productLaunchCount"] = result.productLaunchCount;
    answer["applicationLaunchCount"] = result.applicationLaunchCount;
    answer["firstProductLaunchTime"] = result.firstProductLaunchTime;
    answer["firstApplicationLaunchTime"] = result.firstApplicationLaunchTime;
    answer["previousProductLaunchTime"] = result.previousProductLaunchTime;
    answer["previousApplicationLaunchTime"] = result.previousApplicationLaunchTime;
    answer["firstProductVersion"] = result.firstProductVersion;
    answer["firstApplicationVersion"] = result.firstApplicationVersion;
    answer["productVersionHistory"] = result.productVersionHistory;
    answer["firstLaunchOfThisVersion"] = result.firstLaunchOfThisVersion;
    answer["downgrade"] = result.downgrade;
    answer["installationRecord"] = result.installationRecord;
    answer["installationRecordSource"] =
        InstallationRecordSourceText(result.installationRecordSource);
}

}  // namespace

std::string StartResultJson(const StartResult& result) {
    nlohmann::ordered_json answer;
    answer["product"] = LaunchTypeText(result.productLaunchType);
    answer["application"] = LaunchTypeText(result.applicationLaunchType);
    answer["firstProductLaunch"] = result.firstProductLaunch;
    answer["firstApplicationLaunch"] = result.firstApplicationLaunch;
    answer["previousProductVersion"] = result.previousProductVersion;
    answer["previousApplicationVersion"] = result.previousApplicationVersion;
    // A result that a caller built without facts gives the decision's keys
    // alone.
    if (result.launchFacts) writeFacts(result, answer);
    // A version the store held that is not UTF-8 still gives one line, each
    // byte that starts no character as U+FFFD.
    return answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace Kestrin::App
