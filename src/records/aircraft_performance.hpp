#pragma once
// How each category of aircraft moves, and how far the feed's reports of it scatter: the one home
// of every figure the movement rules use, read by name. A figure that depends on the aircraft is
// a column of the category table; a rotorcraft's own figures and the feed's noise, the same for
// every aircraft, are the two blocks below it.

#include <cstdint>
#include <optional>

#include "refdata/aircraft_category.hpp"

namespace tamrix {

// One row of the category table.
struct CategoryValues {
    // Ticks over which the pitch moves to the flare's, to the standing pitch after touchdown,
    // from the ground pitch to the rotation pitch, and from there to the climb pitch.
    uint32_t flareTicks;
    uint32_t touchdownTicks;
    uint32_t rotationTicks;
    uint32_t climbPitchTicks;
    double rotationPitchDeg; // negative = nose up
    double climbPitchDeg;
    double angleStepRad;   // the nose's full turn rate, radians per tick
    double climbStepLimit; // feet per tick, towards a sample's altitude
    double groundSpeed;    // knots, the pace of the samples the ground movement makes itself
    // In the air: the steepest bank, and how fast bank and pitch may change (degrees per tick).
    double maxBankDeg;
    double maxBankStepDeg;
    double maxPitchStepDeg;
    double liftOffKt;    // the take-off leaves the ground at this speed; 0: straight up
    double fastRollKt;   // from this ground speed a roll may be a take-off
    double taxiTurnKt;   // reports up to this speed may show a taxi turn between them
    double cornerRollKt; // up to this speed a sharp turn far ahead gets a midpoint
    double standstillKt; // up to this a report at the last one's spot is standing
    // On the ground it speeds up from a standstill, and slows to one, at most this (m/s per second).
    double groundAccelMs2;
    // The top of the height (ft above the ground) where the low-level configuration is flown.
    double lowLevelTopFt;
    // The take-off starts once the reports ahead climb faster than this (ft/min), and climbs out
    // (flies on) from this height (ft above the ground).
    double liftOffClimbFpm;
    double climbOutTopFt;
    // The throttle the aircraft holds whatever the phase asks (a rotorcraft's rotor turns).
    std::optional<uint32_t> heldThrottle;
};

// The row of a category; a value outside 0 .. 5 throws std::out_of_range
// "invalid unordered_map<K, T> key".
const CategoryValues& gf_categoryValues(AircraftCategory category);

// The throttle a phase's `wanted` index comes to for an aircraft of `category`.
inline uint32_t gf_throttleFor(AircraftCategory category, uint32_t wanted) {
    return gf_categoryValues(category).heldThrottle.value_or(wanted);
}

// The flare of a fixed-wing landing: from this height (ft above the ground) on, its stages, by
// the height of the centre of gravity above the ground (ft), each with the altitude step (ft per
// tick) and the descent it reports (ft/min); the pitch moves to this (deg) over the flare ticks.
struct FlareStage {
    double aboveCgFt;
    double altitudeStepFt;
    double verticalSpeedFpm;
};
struct FlareFigures {
    double topFt;
    double pitchDeg;
    FlareStage stages[4];
};

inline constexpr FlareFigures kFlare{
    .topFt = 400.0,
    .pitchDeg = -4.0,
    .stages = {{30.0, -0.1, -601.0}, {20.0, -0.075, -450.0}, {10.0, -0.05, -300.0}, {3.0, -0.025, -150.0}},
};

// A rotorcraft's own figures: it hovers, stands on its pad and lifts straight up.
struct RotorcraftFigures {
    // Below this ground speed (kt) it may hover: its reported positions then wobble by metres,
    // and the way from one to the next says nothing of where its nose points.
    double hoverKt;
    // Above the hover speed the limit of its nose turn fades out over this many knots.
    double noseLimitFadeKt;
    // On the ground, a next report this slow (kt) is standing where it is; its reports moving on
    // faster show it flying.
    double standingOnPadKt;
    // Its height at a time is told by its reports within this many seconds of it, and by at
    // least a few of the nearest within `heightsFarthestS`.
    double heightsAroundS;
    double heightsFarthestS;
    // It lifts off when its height stands out from its own ground by this (ft) and by the error
    // of the two, and sets down below `setDownFt` (`stoppedSetDownFt` once its reports stop).
    double liftOffLeastFt;
    double setDownFt;
    double stoppedSetDownFt;
    // In the air it clears the ground by at least this (ft).
    double liftOffClearFt;
    // The traffic reader has it on the ground up to this height (ft) above the field.
    double groundBandFt;
};

inline constexpr RotorcraftFigures kRotorcraft{
    .hoverKt = 10.0,
    .noseLimitFadeKt = 10.0,
    .standingOnPadKt = 5.0,
    .heightsAroundS = 10.0,
    .heightsFarthestS = 15.0,
    .liftOffLeastFt = 10.0,
    .setDownFt = 16.0,
    .stoppedSetDownFt = 22.0,
    .liftOffClearFt = 1.0,
    .groundBandFt = 42.0,
};

// How far the feed's reports scatter, the same for every aircraft. Speeds come in whole knots,
// each up to 5 kt off either way, rounded to 5 kt steps above 100 kt; heights 30-50 ft off; a
// position to about a metre, a standing aircraft's several metres. Where one noise has more than
// one allowance, each names the rule it serves (still to be made one).
struct FeedNoise {
    // A take-off roll's report this far (kt) below its top is braking: a take-off rejected at
    // 4 kt a second shows it one report after the abort, while a roll that speeds up gains
    // between its reports what their noise takes off.
    double rollBrakingKt;
    // Two reports of one ground speed differ by up to this (kt) on a take-off roll: a braking
    // roll's lowest report may be 5 kt low and the next 4 kt high (2.5 kt more at 5 kt steps);
    // only a rise beyond this is the roll's own.
    double rollRiseKt;
    // Two reports of one ground speed differ by up to this (kt): the climb's speed-up and a
    // landing's pace.
    double speedPairKt;
    // A rise (kt) from one report to the next that a landing roll's noise does not make.
    double landingRollRiseKt;
    // Two reports of one height differ by up to this (ft).
    double heightPairFt;
    // A report's height lies this far (ft) from the truth on the mean (+-30 ft), besides the
    // pressure error of the whole feed, up to `pressureErrorFt` (some 27 ft a hectopascal).
    double heightScatterFt;
    double pressureErrorFt;
    // A change of the nose's reported heading (deg) below this is the feed's noise.
    double headingDeg;
    // Tracks of two taxi reports within this (deg) show no turn between them.
    double taxiTrackWanderDeg;
    // The feed's positions come to about this (m).
    double positionM;
    // A standing aircraft's reports lie up to this far (m) from where it stands, at every
    // latitude: two of them up to twice this apart, and a way between two reports shorter than
    // that tells nothing of where the aircraft goes.
    double standingScatterM;
    // Creeping slower than this (kt), a transponder's track wanders as a standing one's does: it
    // tells neither the way nor a turn.
    double trackFromKt;
};

inline constexpr FeedNoise kFeedNoise{
    .rollBrakingKt = 7.0,
    .rollRiseKt = 12.5,
    .speedPairKt = 7.0,
    .landingRollRiseKt = 5.0,
    .heightPairFt = 100.0,
    .heightScatterFt = 15.0,
    .pressureErrorFt = 30.0,
    .headingDeg = 5.0,
    .taxiTrackWanderDeg = 15.0,
    .positionM = 1.0,
    .standingScatterM = 8.0,
    .trackFromKt = 2.0,
};

} // namespace tamrix
