// Each field of StartResult to its field of kestrin_start_result and back,
// so that a field added to the start result is added to the C struct here
// and nowhere else.
#include "StartResultFields.h"

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

namespace Kestrin::C {
namespace {

// `text` into a NUL-terminated field, cut at a character boundary when it
// does not fit.
template <std::size_t Size>
void copyText(const std::string& text, char (&field)[Size]) {
    // The size counts bytes, not characters, and the field must also hold the NUL: in a field of
    // 64 bytes a text of 63 fits whole, and one of 64 is cut.
    std::size_t size = text.size();
    if (size >= Size) {
        // text[size] is the first byte left out. While it is a UTF-8 continuation byte (10xxxxxx),
        // the cut would split a character, so it moves back to that character's lead byte. With a
        // field of 64 and a two-byte character at bytes 62 and 63, size goes from 63 to 62 and the
        // whole character is dropped.
        size = Size - 1;
        while (size > 0 && (static_cast<unsigned char>(text[size]) & 0xC0) == 0x80) --size;
    }
    std::memcpy(field, text.data(), size);
    field[size] = '\0';
}

// A field's text up to its NUL, or the whole field where a host left none.
template <std::size_t Size>
std::string textOf(const char (&field)[Size]) {
    // The search stops at the field's end, so a field without a NUL is never read past; its text
    // is then all Size bytes, one more than copyText would write back.
    const void* end = std::memchr(field, '\0', Size);
    return std::string(field, end ? static_cast<const char*>(end) - field : Size);
}

// The constants are the header's, not the enumeration's order.
std::int32_t sourceValue(App::InstallationRecordSource source) {
    using Source = App::InstallationRecordSource;
    switch (source) {
        case Source::User: return KESTRIN_RECORD_USER;
        case Source::Machine: return KESTRIN_RECORD_MACHINE;
        case Source::File: return KESTRIN_RECORD_FILE;
        case Source::None: break;
    }
    // Reached for None and also for a value outside the enumeration, which is reported as no
    // record rather than as an error.
    return KESTRIN_RECORD_NONE;
}

// The way back from sourceValue, but strict: the integer comes from a host's struct, so one
// outside the four constants, such as 4 or -1, throws instead of passing for None.
App::InstallationRecordSource sourceOf(std::int32_t value) {
    using Source = App::InstallationRecordSource;
    switch (value) {
        case KESTRIN_RECORD_NONE: return Source::None;
        case KESTRIN_RECORD_USER: return Source::User;
        case KESTRIN_RECORD_MACHINE: return Source::Machine;
        case KESTRIN_RECORD_FILE: return Source::File;
        default: break;
    }
    throw std::invalid_argument("installation_record_source is " + std::to_string(value) +
                                ", not one of the KESTRIN_RECORD_ constants");
}

}  // namespace

kestrin_start_result StartResultFields(const App::StartResult& started) {
    // Checked before the loop below writes into the fixed array: a history of 32 fills it exactly,
    // and a 33rd entry would be written past its end.
    if (started.productVersionHistory.size() > KESTRIN_VERSION_HISTORY_SIZE) {
        throw std::logic_error(
            "the start gave a history of " + std::to_string(started.productVersionHistory.size()) +
            " versions, more than the " + std::to_string(KESTRIN_VERSION_HISTORY_SIZE) +
            " that kestrin_start_result holds");
    }
    // Zeroes every field, so that history rows past the count read as empty texts.
    kestrin_start_result filled{};
    filled.size = sizeof(kestrin_start_result);
    // Launch types cross as plain numbers, with no table like sourceValue's, so LaunchType's
    // values must stay equal to the header's constants. An application's type may be any integer
    // that a store held, and passes unchanged.
    filled.product_launch_type = static_cast<std::int32_t>(started.productLaunchType);
    filled.application_launch_type = static_cast<std::int32_t>(started.applicationLaunchType);
    filled.first_product_launch = started.firstProductLaunch ? 1 : 0;
    filled.first_application_launch = started.firstApplicationLaunch ? 1 : 0;
    copyText(started.previousProductVersion, filled.previous_product_version);
    copyText(started.previousApplicationVersion, filled.previous_application_version);

    filled.product_launch_count = started.productLaunchCount;
    filled.application_launch_count = started.applicationLaunchCount;
    copyText(started.firstProductLaunchTime, filled.first_product_launch_time);
    copyText(started.firstApplicationLaunchTime, filled.first_application_launch_time);
    copyText(started.previousProductLaunchTime, filled.previous_product_launch_time);
    copyText(started.previousApplicationLaunchTime, filled.previous_application_launch_time);
    copyText(started.firstProductVersion, filled.first_product_version);
    copyText(started.firstApplicationVersion, filled.first_application_version);
    filled.product_version_history_count =
        static_cast<std::uint32_t>(started.productVersionHistory.size());
    for (std::size_t index = 0; index < started.productVersionHistory.size(); ++index) {
        copyText(started.productVersionHistory[index], filled.product_version_history[index]);
    }
    filled.first_launch_of_this_version = started.firstLaunchOfThisVersion ? 1 : 0;
    filled.downgrade = started.downgrade ? 1 : 0;
    copyText(started.installationRecord, filled.installation_record);
    filled.installation_record_source = sourceValue(started.installationRecordSource);
    return filled;
}

// Reads every field without looking at `size`, so the caller must pass a struct of this header's
// full length. Launch facts left zeroed pass both checks, as a count of 0 and KESTRIN_RECORD_NONE.
App::StartResult StartResultOf(const kestrin_start_result& filled) {
    App::StartResult started;
    started.productLaunchType = static_cast<App::LaunchType>(filled.product_launch_type);
    started.applicationLaunchType = static_cast<App::LaunchType>(filled.application_launch_type);
    // Any non-zero flag counts as true, so a host's 2 or -1 comes back from StartResultFields as
    // 1.
    started.firstProductLaunch = filled.first_product_launch != 0;
    started.firstApplicationLaunch = filled.first_application_launch != 0;
    started.previousProductVersion = textOf(filled.previous_product_version);
    started.previousApplicationVersion = textOf(filled.previous_application_version);
    // Every line of the C interface has the launch facts, whatever their
    // values.
    started.launchFacts = true;
    // The count is the host's own number and bounds the loop below: 32 is accepted, while 33 would
    // read past the last row.
    if (filled.product_version_history_count > KESTRIN_VERSION_HISTORY_SIZE) {
        throw std::invalid_argument("product_version_history_count is " +
                                    std::to_string(filled.product_version_history_count) +
                                    ", more than KESTRIN_VERSION_HISTORY_SIZE (" +
                                    std::to_string(KESTRIN_VERSION_HISTORY_SIZE) + ")");
    }
    started.productLaunchCount = filled.product_launch_count;
    started.applicationLaunchCount = filled.application_launch_count;
    started.firstProductLaunchTime = textOf(filled.first_product_launch_time);
    started.firstApplicationLaunchTime = textOf(filled.first_application_launch_time);
    started.previousProductLaunchTime = textOf(filled.previous_product_launch_time);
    started.previousApplicationLaunchTime = textOf(filled.previous_application_launch_time);
    started.firstProductVersion = textOf(filled.first_product_version);
    started.firstApplicationVersion = textOf(filled.first_application_version);
    // Rows past the count are ignored whatever they hold; an empty row below it is kept as an
    // empty version.
    for (std::uint32_t index = 0; index < filled.product_version_history_count; ++index) {
        started.productVersionHistory.push_back(textOf(filled.product_version_history[index]));
    }
    started.firstLaunchOfThisVersion = filled.first_launch_of_this_version != 0;
    started.downgrade = filled.downgrade != 0;
    started.installationRecord = textOf(filled.installation_record);
    // This may still throw after all else is read; the result is a local, so the caller gets a
    // complete one or none.
    started.installationRecordSource = sourceOf(filled.installation_record_source);
    return started;
}

}  // namespace Kestrin::C
