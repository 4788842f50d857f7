/*
 * Builds a TrafficRecord from a moved-in TrafficHead and formats the one-line labels that name an
 * aircraft in logs. The labels are layered: gf_flightText joins the callsign, registration and
 * route texts, and the description labels put the LiveryKey text in front. Two callsign checks
 * test a callsign's shape and pull an airline code out of it.
 */
#include "records/traffic_record.hpp"

#include <array>
#include <stdexcept>
#include <utility>

#include <fmt/format.h>

#include "core/geodesy.hpp"
#include "core/random.hpp"
#include "core/string_helpers.hpp"
#include "refdata/livery_key.hpp"
#include "refdata/model_lookups.hpp"

namespace tamrix {

namespace {

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

} // namespace

void gf_makeStaticTrafficRecord(TrafficRecord& result, TrafficHead&& head) {
    // The whole record is reset first, so a reused result gets back its defaults for every field
    // not set below: key, livery title, fsltl, the static height and pitch.
    result = TrafficRecord{};
    // The head is moved in before size and category are read, so both come from the moved head's
    // model index.
    result.head = std::move(head);
    result.size = gf_halfSpan(result.head.liveryKey.modelIndex);
    result.category = gf_modelCategory(result.head.liveryKey.modelIndex);
    const CategoryValues& values = gf_categoryValues(result.category);
    result.flareTicks = values.flareTicks;
    result.touchdownTicks = values.touchdownTicks;
    result.rotationTicks = values.rotationTicks;
    result.climbPitchTicks = values.climbPitchTicks;
    // The variation is applied in degrees and only then converted to radians; the tick counts and
    // the angle step are copied unchanged.
    result.rotationPitch = gf_randomVariation(values.rotationPitchDeg, 2.5) * kDegToRad;
    result.climbPitch = gf_randomVariation(values.climbPitchDeg, 5.0) * kDegToRad;
    result.angleStep = values.angleStepRad;
}

// The width is a minimum: a callsign longer than 8 is printed whole, and the columns after it
// shift.
std::string gf_callsignText(const TrafficRecord& record) { return fmt::format("{:8}", record.head.callsign); }

std::string gf_routeText(const TrafficRecord& record) {
    // Eight blanks are as wide as "ABC->DEF", so log columns line up whether or not a route is
    // known.
    if (!record.head.origin.isSet() && !record.head.destination.isSet()) return std::string(8, ' ');
    return fmt::format("{:3}->{:3}", record.head.origin.text(), record.head.destination.text());
}

std::string gf_flightText(const TrafficRecord& record) {
    return fmt::format("{} {:12} {}", gf_callsignText(record), record.head.registration, gf_routeText(record));
}

std::string gf_acDescription(const TrafficRecord& record) {
    return fmt::format("{} {}", gf_liveryKey2Text(record.head.liveryKey), gf_flightText(record));
}

std::string gf_acShortDescription(const TrafficRecord& record) {
    return fmt::format("{} {} {}", gf_liveryKey2Text(record.head.liveryKey), gf_callsignText(record),
                       record.head.registration);
}

std::string gf_keyRegText(const TrafficRecord& record) {
    return fmt::format("{} {}", gf_liveryKey2Text(record.head.liveryKey), record.head.registration);
}

bool gf_isValidCallsign(std::string_view callsign) {
    // The size test comes last, and "@@@@@@@@" has 8 characters, so it needs its own test. For
    // example "ABC12345" passes and "ABC123456" fails.
    return !callsign.empty() && callsign != "@@@@@@@@" && callsign.size() <= 8;
}

bool gf_airlineFromCallsign(std::string_view callsign, std::string& airline) {
    // isLetter accepts ASCII letters only. For example "baw123" passes, "BA123" fails because its
    // third character is a digit, and "ABCD1" fails because its fourth is a letter.
    if (callsign.size() < 4 || !isLetter(callsign[0]) || !isLetter(callsign[1]) || !isLetter(callsign[2]) ||
        callsign[3] < '0' || callsign[3] > '9')
        return false;
    // airline is written only on success; on false it keeps whatever it held.
    airline = gf_toUpperAscii(std::string(callsign.substr(0, 3)));
    return true;
}

} // namespace tamrix
