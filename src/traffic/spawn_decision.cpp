/*
 * Runs once per call for one buffered aircraft and either hands it to spawnLiveAc, holds it by
 * dropping its oldest sample (so the next call judges the following one), or sets its erase flag.
 * The checks run in a fixed order: due time, sample count, ghost list, agreement of airborne
 * flags, the user's position, the adding-stack gate, Max live, blocked callsign, livery key,
 * callsign validity, failed key texts and live twins. The active count is cached across calls
 * until lf_invalidateActiveCount clears it.
 */
#include "traffic/traffic_birth.hpp"

// The spawn decision: whether an aircraft in buffer is created in the simulator now, waits, or
// goes.

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "config/settings.hpp"
#include "core/geodesy.hpp"
#include "refdata/code_table.hpp"
#include "refdata/registration_lookups.hpp"
#include "traffic/air_movement.hpp"
#include "traffic/live_traffic.hpp"
#include "traffic/movement_geometry.hpp"
#include "traffic/movement.hpp"
#include "traffic/removal.hpp"
#include "traffic/spawning.hpp"

namespace tamrix {

namespace {

bool userOnGround() { return gf_userCopy().onGround != 0; }

GeoPosition userPosition() {
    const UserAcState& u = gf_userCopy().state;
    return GeoPosition{u.latitude, u.longitude};
}

bool callsignBlocked(const std::string& callsign) {
    // An empty blocked setting blocks nothing; otherwise only an exact match of the whole callsign
    // is blocked.
    return BLOCK_CALLSIGN.current.update([&](const std::string& blocked) { return !blocked.empty() && blocked == callsign; });
}

// Active live aircraft and those whose creation has gone to the simulator and is not yet active,
// counted once per tick (the spawn decision asks for every aircraft in buffer). Leaving out the
// creations in flight would let a burst of newcomers past Max live.
struct ActiveCount {
    bool valid = false;
    std::size_t count = 0;
};
ActiveCount gActive;

std::size_t activeLiveCount() {
    if (!gActive.valid) {
        gActive.valid = true;
        gActive.count = static_cast<std::size_t>(
            std::count_if(gLiveAircraft.begin(), gLiveAircraft.end(), [](const LiveAircraft& a) {
                // An aircraft still adding counts only once its creation has been sent
                // (creationSentTick not negative).
                return a.state == LiveState::Active ||
                       (a.state == LiveState::Adding2Sim && a.creationSentTick >= 0);
            }));
    }
    return gActive.count;
}

} // namespace

void lf_invalidateActiveCount() { gActive.valid = false; }

// Example: "ABC12_" has a twin when a live aircraft named "ABC12" is not being removed. A callsign
// that is empty or has no trailing underscore never has one.
bool gf_hasLiveTwin(std::string_view callsign) {
    if (callsign.empty() || callsign.back() != '_') return false;
    const std::string_view base = callsign.substr(0, callsign.size() - 1);
    return std::any_of(gLiveAircraft.begin(), gLiveAircraft.end(), [base](const LiveAircraft& a) {
        return a.state != LiveState::RemovingFromSim && a.head.callsign == base;
    });
}

// True means the front sample was dropped and the birth waits.
bool lf_holdForUser(LiveAircraft& aircraft) {
    SampleQueue& samples = aircraft.samples;
    if (samples.empty()) return false;
    const UserAcState& user = gf_userCopy().state;
    const GeoPosition userAt = userPosition();
    if (userOnGround()) {
        if (aircraft.move.waitingForUser != 0) {
            const PositionSample& f = samples.front();
            // An aircraft already waiting stays held while the user moves faster than 8 kt, or
            // while its ground sample is moving or lies within 500 m of the user.
            if (user.groundSpeed > 8.0 ||
                (f.airborne == 0 && (f.groundSpeed > 8.0 || gf_distanceNm(userAt, positionOf(f)) <= 500.0 / 1852.0))) {
                samples.pop_front();
                return true;
            }
        }
        const PositionSample& f = samples.front();
        if (COLLISION_USER_GND.current.load() && f.airborne == 0 &&
            gf_distanceNm(userAt, positionOf(f)) <= 0.08099352051835854) {
            samples.pop_front();
            return true;
        }
        // Neither ground hold applied, so any earlier wait is cleared.
        aircraft.move.waitingForUser = 0;
        return false;
    }
    if (!COLLISION_USER_AIR.current.load()) return false;
    // Once flagged in the air, each later call drops a sample without checking the track again.
    if (aircraft.move.waitingForUser != 0) {
        samples.pop_front();
        return true;
    }
    // The newborn as it would appear: at its oldest sample, heading along its track.
    const PositionSample& f = samples.front();
    // lf_isOnUserTrack reads the aircraft's position, so the newborn's pose is set first.
    aircraft.position.latitude = f.latitude;
    aircraft.position.longitude = f.longitude;
    aircraft.position.altitude = f.altitude;
    aircraft.position.heading = gf_wrapHeading(f.track * kDegToRad);
    if (lf_isOnUserTrack(aircraft, 1)) {
        aircraft.move.waitingForUser = 1;
        samples.pop_front();
        return true;
    }
    return false;
}

void lf_spawnDecision(LiveAircraft& aircraft) {
    SampleQueue& samples = aircraft.samples;
    if (samples.empty()) {
        aircraft.erase = 1;
        return;
    }
    // A sample not yet due leaves the aircraft untouched until a later tick.
    if (samples.front().dueTick > gf_tickCount()) return;
    // One sample alone gives no leg to move along, so the aircraft goes.
    if (samples.size() == 1) {
        samples.pop_front();
        aircraft.erase = 1;
        return;
    }
    const std::string& callsign = aircraft.head.callsign;
    const bool ghost = !callsign.empty() && callsign.back() == '_';
    if (ghost && std::find(gGhostList.begin(), gGhostList.end(), callsign) != gGhostList.end()) {
        aircraft.erase = 1;
        return;
    }
    const uint8_t airborne = samples.front().airborne;
    // Mixed airborne flags: the oldest sample is dropped and the rest are judged again on the next
    // call, until every remaining sample agrees.
    for (std::size_t i = 1; i < samples.size(); ++i) {
        if (samples[i].airborne != airborne) {
            samples.pop_front();
            return;
        }
    }
    if (lf_holdForUser(aircraft)) return;
    // While the adding stack is at its gate, an aircraft still in Birth drops its oldest sample
    // rather than keep it.
    if (gLiveAddingStack.size() >= kAddingStackGate && aircraft.phase == MovePhase::Birth) {
        samples.pop_front();
        return;
    }
    const int32_t maxLive = MAX_LIVE_SEL.current.load();
    if (maxLive <= 0) {
        aircraft.erase = 1;
        return;
    }
    // At or over Max live, the newcomer is erased when gf_removeFarthestLiveAc, given its distance
    // from the user, returns true; otherwise it goes on.
    if (gSpawnStack.size() + activeLiveCount() + gLiveAddingStack.size() >= static_cast<std::size_t>(maxLive)) {
        const double d = gf_distanceNm(positionOf(samples.front()), userPosition());
        if (gf_removeFarthestLiveAc(d)) {
            aircraft.erase = 1;
            return;
        }
    }
    if (callsignBlocked(callsign)) {
        aircraft.erase = 1;
        return;
    }
    LiveryKey& key = aircraft.head.liveryKey;
    // A key not taken from the registration is looked up by registration, and the operator falls
    // back to the callsign's airline, or "PVT" when none is found.
    if (key.fromRegistration == 0) {
        if (const auto found = gf_lookupRegistration(aircraft.head.registration)) key = *found;
        if (key.operatorIndex == 0) {
            std::string airline;
            key.operatorIndex = gf_airlineIndex(gf_airlineFromCallsign(callsign, airline) ? airline : "PVT");
        }
    }
    // An invalid callsign is replaced by the registration; if that is invalid too, the aircraft
    // goes.
    if (!gf_isValidCallsign(aircraft.head.callsign)) {
        aircraft.head.callsign = aircraft.head.registration;
        if (!gf_isValidCallsign(aircraft.head.callsign)) {
            aircraft.erase = 1;
            return;
        }
    }
    if (!gFailedKeyTexts.empty() && gFailedKeyTexts.contains(gf_keyRegText(aircraft))) {
        aircraft.erase = 1;
        return;
    }
    if (gf_hasLiveTwin(aircraft.head.callsign)) {
        aircraft.erase = 1;
        return;
    }
    spawnLiveAc(aircraft);
}

} // namespace tamrix
