#pragma once
// How each category of aircraft moves, and how far the feed's reports of it scatter: the one home
// of every figure the movement rules use, read by name. A figure that depends on the aircraft is
// a column of the category table; a rotorcraft's own figures and the feed's noise, the same for
// every aircraft, are the two blocks below it.

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>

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
    // Off the ground it speeds up to its climb speed at this (m/s per second): climbing, it has
    // less thrust to spare than on its roll.
    double climbAccelMs2;
    // The top of the height (ft above the ground) where the low-level configuration is flown.
    double lowLevelTopFt;
    // The take-off starts once the reports ahead climb faster than this (ft/min), and climbs out
    // (flies on) from this height (ft above the ground).
    double liftOffClimbFpm;
    double climbOutTopFt;
    // The hardest a landing roll brakes as a rule (kt a second): a roll reported slower than the
    // approach began to brake no later than this allows.
    double landingBrakeKtPerS;
    // The speed (kt) it climbs out at.
    double climbKt;
    // The speed (kt) it rotates at as a rule: a take-off roll gone on past its reports leaves the
    // ground here where its lift-off speed, which covers the fastest of the category, lies above
    // its climb speed.
    double rotateKt;
    // The throttle the aircraft holds whatever the phase asks (a rotorcraft's rotor turns).
    std::optional<uint32_t> heldThrottle;
};

// The table's rows, by category.
extern const std::array<CategoryValues, 6> kCategoryTable;

// The row of a category; a value outside 0 .. 5 throws std::out_of_range
// "invalid unordered_map<K, T> key". Asked every tick, hence inline.
inline const CategoryValues& gf_categoryValues(AircraftCategory category) {
    const auto index = static_cast<uint32_t>(category);
    if (index >= kCategoryTable.size()) throw std::out_of_range("invalid unordered_map<K, T> key");
    return kCategoryTable[index];
}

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

// The traffic reader's band of a fixed-wing aircraft: whether a report is on the ground, by its
// height above the field (ft, QNH-corrected) and its ground speed (kt). Below `heightsCountBelowFt`
// of altitude a report at the field's elevation or below is on the ground, and one up to a step's
// height no faster than its speed; at any height one no faster than `slowAnyHeightKt` is. A
// rotorcraft's band is its height alone (`RotorcraftFigures::groundBandFt`).
struct GroundBandStep {
    double aboveFieldFt;
    double atMostKt;
};
struct FixedWingGroundBand {
    double heightsCountBelowFt;
    GroundBandStep steps[3];
    double slowAnyHeightKt;
    // The highest (ft above the field) a report at `kt` lies on the ground by a step (0: none).
    constexpr double topFt(double kt) const {
        double top = 0.0;
        for (const GroundBandStep& step : steps)
            if (kt <= step.atMostKt && step.aboveFieldFt > top) top = step.aboveFieldFt;
        return top;
    }
};

inline constexpr FixedWingGroundBand kFixedWingGroundBand{
    .heightsCountBelowFt = 14000.0,
    .steps = {{42.0, 120.0}, {84.0, 80.0}, {108.0, 43.0}},
    .slowAnyHeightKt = 35.0,
};

// How far the feed's reports scatter, the same for every aircraft. Heights come 30-50 ft off; a
// position to about a metre, a standing aircraft's several metres.
struct FeedNoise {
    // A report's ground speed lies up to this (kt) off the truth either way: whole knots, in
    // 5 kt steps above 100 kt. Each rule's speed allowance below is stated from it.
    double speedKt;
    // Two reports of one ground speed differ by up to twice the noise, and by up to this nine
    // times in ten (each off evenly within the noise, a pair differs by more in 0.3 x 0.3 of
    // pairs): the climb's speed-up and a landing's pace. A take-off roll's report this far below
    // its top is braking: a take-off rejected at 4 kt a second shows it one report after the
    // abort, while a roll that speeds up gains between its reports what their noise takes off.
    double speedPairKt = 1.4 * speedKt;
    // A take-off roll's rise over its lowest report that is the roll's own: two reports at the
    // ends of their noise, and half a step more above 100 kt, where the feed rounds the speeds to
    // steps as wide as the noise.
    double rollRiseKt = 2.5 * speedKt;
    // A rise from one report to the next that a landing roll's noise does not make: the roll
    // slows between its reports by about what the noise of one of them may add, so a rise by the
    // other's whole noise is the aircraft accelerating again.
    double landingRollRiseKt = speedKt;
    // A roll that speeds up has each report within this (kt) of the line of its reports of the
    // last `rollLineS` seconds: the report's own noise and the whole knot, and the line's (the
    // mean of several reports, a few knots). One further below it is braking: a take-off
    // rejected at 4 kt a second shows it some two seconds after the abort, where the top less
    // `speedPairKt` waits for a report more. Only below `wholeKnotsKt`: from it on speeds come in
    // 5 kt steps, and the line is no closer than the top.
    double rollOffLineKt = 1.6 * speedKt;
    double rollLineS = 20.0;
    double wholeKnotsKt = 100.0;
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
    // A line may reach the program up to this (s) later than its time of the feed says (the
    // sender or the network held it back a little), the lines after it on time.
    double lateLineS;
    // A slow ground line is kept at least this often (s): a creeping or standing aircraft's
    // reports lie up to this far apart.
    double slowLineSpacingS;
};

inline constexpr FeedNoise kFeedNoise{
    .speedKt = 5.0,
    .heightPairFt = 100.0,
    .heightScatterFt = 15.0,
    .pressureErrorFt = 30.0,
    .headingDeg = 5.0,
    .taxiTrackWanderDeg = 15.0,
    .positionM = 1.0,
    .standingScatterM = 8.0,
    .trackFromKt = 2.0,
    .lateLineS = 3.0,
    .slowLineSpacingS = 15.0,
};

} // namespace tamrix
