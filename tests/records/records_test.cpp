// The shared aircraft records: category values, state and phase names, log labels, the sample
// ring under wrap-around and growth, and the stand table's look-ups.
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>

#include <gtest/gtest.h>

#include "core/random.hpp"
#include "records/aircraft.hpp"
#include "records/sample_queue.hpp"
#include "records/stand_table.hpp"
#include "refdata/code_table.hpp"

namespace {

using namespace tamrix;

// Each look-up throws std::out_of_range on a category or state outside its table, and the state
// case checks the exact message text as well as the type.
TEST(Records, CategoryValuesNamesAndLabels) {
    const CategoryValues& rotor = gf_categoryValues(AircraftCategory::Rotorcraft);
    EXPECT_EQ(rotor.climbPitchTicks, 100u);
    EXPECT_DOUBLE_EQ(rotor.rotationPitchDeg, -20.0);
    EXPECT_DOUBLE_EQ(gf_categoryValues(AircraftCategory::Light).angleStepRad, 0.002617993877991494);
    EXPECT_THROW(gf_categoryValues(static_cast<AircraftCategory>(6)), std::out_of_range);

    EXPECT_EQ(gf_moveName(MovePhase::Birth), "birth");
    EXPECT_EQ(gf_stateName(LiveState::RemovingFromSim), "removingfromsim");
    try {
        gf_stateName(static_cast<LiveState>(5));
        FAIL() << "no throw";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "invalid unordered_map<K, T> key");
    }

    TrafficRecord r;
    r.head.callsign = "DLH123";
    r.head.registration = "D-AIZB";
    // Callsign and route each pad to eight characters: "DLH123" gains two spaces, and an empty
    // route is eight spaces until a destination gives "   ->FRA".
    EXPECT_EQ(gf_callsignText(r), "DLH123  ");
    EXPECT_EQ(gf_routeText(r), "        ");
    r.head.destination = FixedCode<3>("FRA");
    EXPECT_EQ(gf_routeText(r), "   ->FRA");
    EXPECT_EQ(gf_flightText(r), "DLH123   D-AIZB          ->FRA");

    // An empty callsign, one with '@' characters, or one over eight characters is rejected, while
    // eight letters pass.
    EXPECT_FALSE(gf_isValidCallsign(""));
    EXPECT_FALSE(gf_isValidCallsign("@@@@@@@@"));
    EXPECT_FALSE(gf_isValidCallsign("ABCDEFGHI"));
    EXPECT_TRUE(gf_isValidCallsign("ABCDEFGH"));
    std::string airline;
    // Lower-case input still yields an upper-case airline "DLH", but a prefix containing a digit
    // or a bare three-letter callsign gives no airline.
    EXPECT_TRUE(gf_airlineFromCallsign("dlh4U", airline));
    EXPECT_EQ(airline, "DLH");
    EXPECT_FALSE(gf_airlineFromCallsign("D4H1", airline));
    EXPECT_FALSE(gf_airlineFromCallsign("DLH", airline));
}

TEST(Records, NewRecordsTakeTheirCategoryValuesVariedExactly) {
    gf_setRandomSwitch([] { return true; });
    TrafficHead head;
    head.liveryKey.modelIndex = gf_modelIndex("ZZZ9"); // no category list: Light
    head.callsign = "ABC1";
    TrafficRecord r;
    gf_makeStaticTrafficRecord(r, std::move(head));
    EXPECT_TRUE(head.callsign.empty()); // moved out
    EXPECT_EQ(r.head.callsign, "ABC1");
    EXPECT_EQ(r.category, AircraftCategory::Light);
    EXPECT_EQ(r.flareTicks, 250u);
    // Dividing by radians per degree reads the varied pitches back in degrees, so the accepted
    // pair can be written exactly.
    const double rotationDeg = r.rotationPitch / 0.017453292519943295;
    // Each accepted pair lies evenly either side of a centre: -9.225 and -8.775 sit 0.225 from -9,
    // and -15.75 and -14.25 sit 0.75 from -15.
    EXPECT_TRUE(std::abs(rotationDeg - -9.225) < 1e-9 || std::abs(rotationDeg - -8.775) < 1e-9) << rotationDeg;
    const double climbDeg = r.climbPitch / 0.017453292519943295;
    EXPECT_TRUE(std::abs(climbDeg - -15.75) < 1e-9 || std::abs(climbDeg - -14.25) < 1e-9) << climbDeg;

    // A new live aircraft holds exactly the one sample it was built with, in the Birth phase.
    LiveAircraft live(PositionSample{}, std::move(r), 12.5);
    EXPECT_EQ(live.samples.size(), 1u);
    EXPECT_EQ(live.throttleIndex, 5u);
    EXPECT_EQ(live.flapsIndex, 4u);
    EXPECT_EQ(live.stepCounter, 1);
    EXPECT_EQ(live.phase, MovePhase::Birth);
    EXPECT_EQ(live.move.earlyWindow, 1000u);
}

TEST(Records, SampleQueueKeepsOrderThroughWrapAndGrowth) {
    SampleQueue q;
    int64_t next = 0;
    int64_t oldest = 0;
    // Seven pushes and five pops per round grow the queue by two, so 50 rounds leave 100 samples
    // with oldest 250 and next 350, wrapping the ring many times on the way.
    for (int round = 0; round < 50; ++round) {
        for (int i = 0; i < 7; ++i) {
            PositionSample s;
            s.dueTick = next++;
            q.push_back(s);
        }
        for (int i = 0; i < 5; ++i) {
            ASSERT_EQ(q.front().dueTick, oldest++);
            q.pop_front();
        }
    }
    for (std::size_t i = 0; i < q.size(); ++i) ASSERT_EQ(q[i].dueTick, oldest + static_cast<int64_t>(i));
    const std::size_t capacity = q.capacity();
    PositionSample first;
    first.dueTick = -1;
    q.push_front(first);
    EXPECT_EQ(q.front().dueTick, -1);
    // After the push_front the queue is [-1, oldest, oldest+1, …]; erasing index 1 removes the old
    // front, so index 1 becomes oldest+1, and dropping three then leaves oldest+3 first.
    q.erase(1);
    EXPECT_EQ(q[1].dueTick, oldest + 1);
    q.drop_front(3);
    EXPECT_EQ(q.front().dueTick, oldest + 3);
    SampleQueue copy = q;
    EXPECT_EQ(copy.back().dueTick, q.back().dueTick);
    // Net growth of one over the last steps must not have more than doubled the capacity.
    EXPECT_LE(q.capacity(), capacity * 2);

    // A queue's own sample pushed again while the queue is full: growing must not lose it.
    SampleQueue full;
    for (int i = 0; i < 8; ++i) {
        PositionSample s;
        s.dueTick = i;
        full.push_back(s);
    }
    // The queue must be exactly full so that the next push has to grow the buffer while its
    // argument still refers into it.
    ASSERT_EQ(full.size(), full.capacity());
    full.push_back(full.back());
    full.push_front(full[3]);
    EXPECT_EQ(full.back().dueTick, 7);
    EXPECT_EQ(full.front().dueTick, 3);
}

TEST(Records, StandTableLooksUpByStandId) {
    // The stand table is global, so it is cleared both before and after the test to keep other
    // tests from seeing these stands.
    gf_clearStandTable();
    for (uint32_t i = 1; i <= 5; ++i) {
        StandRecord stand;
        stand.id = "G" + std::to_string(i);
        stand.standId = i;
        gStandTable.push_back(std::move(stand));
    }
    // Stand id 0 and out-of-range ids (6, -2) give distinct placeholder names rather than failing.
    EXPECT_EQ(gf_standNameOfSid(0), "sid==0?");
    EXPECT_EQ(gf_standNameOfSid(6), "sid==?");
    EXPECT_EQ(gf_standNameOfSid(-2), "sid==?");
    EXPECT_EQ(gf_standNameOfSid(4), "G4");
    gf_setStandOccupied(3, true);
    EXPECT_EQ(gf_findStand(3)->liveOccupied, 1);
    gf_setStandOccupied(9, true); // ignored
    gf_setStandOccupied(3, false);
    EXPECT_EQ(gf_findStand(3)->liveOccupied, 0);
    gf_clearStandTable();
}

// A sample's optional numbers take no room beside the number: every value, NaN and infinity
// among them, stays itself and apart from none. A curve's chord ends, held apart from the
// record, go with a copy of it, not shared with the original.
TEST(Records, OptionalNumbersKeepEveryValueAndCopiedCurvesTheirChords) {
    using Limits = std::numeric_limits<double>;
    // Bit patterns are compared because == cannot tell 0.0 from -0.0 and never matches NaN; each
    // sign of NaN and a signalling NaN must survive unchanged.
    for (const double v : {0.0, -0.0, 6.283185307179586, Limits::quiet_NaN(), -Limits::quiet_NaN(),
                           Limits::signaling_NaN(), Limits::infinity()}) {
        PositionSample s;
        ASSERT_FALSE(s.trueHeading);
        s.trueHeading = v;
        ASSERT_TRUE(s.trueHeading) << v;
        EXPECT_EQ(std::bit_cast<uint64_t>(*s.trueHeading), std::bit_cast<uint64_t>(v));
        const std::optional<double> wide = s.trueHeading;
        s.fedAltitude = wide;
        // value_or(1.0) would yield 1.0, which is none of the tested values, so an empty optional
        // here fails the comparison.
        EXPECT_EQ(std::bit_cast<uint64_t>(s.fedAltitude.value_or(1.0)), std::bit_cast<uint64_t>(v));
        s.trueHeading.reset();
        s.fedAltitude = std::optional<double>();
        EXPECT_FALSE(s.trueHeading || s.fedAltitude || std::optional<double>(s.trueHeading));
    }

    CurvePath curve;
    curve.chordEnds.hold()[kCurveChords - 1] = 12.5;
    // Clearing the original after copying, and the copy after assigning back, shows each side
    // keeps its own chord ends.
    CurvePath copy = curve;
    curve.clear();
    EXPECT_DOUBLE_EQ((*copy.chordEnds.get())[kCurveChords - 1], 12.5);
    curve = copy;
    copy.clear();
    EXPECT_DOUBLE_EQ((*curve.chordEnds.get())[kCurveChords - 1], 12.5);
}

} // namespace
