/*
 * Turns the LiveState and MovePhase values into their text names by indexing fixed tables,
 * throwing std::out_of_range past a table's end, and builds the two aircraft records: a static one
 * takes over a traffic record with its stand, and a live one starts as a static one without a
 * stand.
 */
#include "records/aircraft.hpp"

#include <array>
#include <stdexcept>
#include <utility>

namespace tamrix {

namespace {

[[noreturn]] void invalidKey() { throw std::out_of_range("invalid unordered_map<K, T> key"); }

} // namespace

std::string_view gf_stateName(LiveState state) {
    static constexpr std::array<std::string_view, 5> names{"buffer", "adding2sim", "active", "liveryrespawn",
                                                           "removingfromsim"};
    // The enum's value is the index: Active (2) gives names[2], "active"; a value cast from 5
    // fails the check below.
    const auto index = static_cast<uint32_t>(state);
    if (index >= names.size()) invalidKey();
    return names[index];
}

std::string_view gf_moveName(MovePhase phase) {
    static constexpr std::array<std::string_view, 8> names{"pushing_back", "pushed_back", "taxi",   "take_off",
                                                           "flying",       "parking",     "parked", "birth"};
    const auto index = static_cast<uint32_t>(phase);
    if (index >= names.size()) invalidKey();
    return names[index];
}

StaticAircraft::StaticAircraft(TrafficRecord&& record, uint32_t sid, double latitude, double longitude,
                               double heading, bool cargo)
    : TrafficRecord(std::move(record)), standLatitude(latitude), standLongitude(longitude), standHeading(heading),
      standId(sid), cargoStand(cargo ? 1 : 0) {}

// Stand id 0 and a zero stand position mean no stand; the due tick starts at the first sample's.
LiveAircraft::LiveAircraft(const PositionSample& first, TrafficRecord&& record, double timeStamp)
    : StaticAircraft(std::move(record), 0, 0.0, 0.0, 0.0, false), lastUpdateTime(timeStamp),
      lastLineDueTick(static_cast<double>(first.dueTick)) {
    samples.push_back(first);
}

} // namespace tamrix
