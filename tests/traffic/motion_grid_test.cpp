// The motion grid's small set: every cell flown at reports 1, 5 and 15 s apart, clean, as a real
// ADS-B feed and on multilateration. A cell's figure over its bound fails, unless the cell is
// still known to fall short (the list below: take a cell out once it holds; the test says so).

#include <algorithm>
#include <iostream>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "traffic/motion_grid.hpp"

namespace {

using namespace motiongrid;

// "cell:measure" still over its bound.
const std::set<std::string> kKnownOpen{
#include "traffic/motion_grid_known_open.inc"
};

TEST(MotionGridTest, EveryCellHoldsItsBoundsOrIsKnownOpen) {
    const std::vector<CellFigures> cells = flyGrid(gridCases(smallSet()));
    printTable(std::cout, cells);
    EXPECT_EQ(cells.size(), 63u);
    for (const CellFigures& c : cells)
        for (int k = 0; k < kMeasures; ++k) {
            const std::string name = c.name + ":" + measureName(k);
            const bool open = kKnownOpen.count(name) != 0;
            EXPECT_TRUE(!c.over[k] || open) << name << " is over its bound: " << c.worst[k] << "/" << c.p90[k];
            if (open && !c.over[k]) std::cout << name << " holds now: take it off the known-open list\n";
        }
}

// A light aircraft on multilateration (positions 0-6 m off, one 20-50 m aside every 3-5 reports,
// its track clean, no true heading) through a go-around and a touch-and-go, its reports 1-5 s
// apart at latitudes 0-65: a position jumped aside is no way and no turn. It keeps the feed's time
// (6 s behind at worst, 5 s in nine seconds of ten) and its nose within 10 deg of its way in nine
// seconds of ten.
TEST(MotionGridTest, ALightAircraftOnMultilaterationKeepsToItsFeedsTimeAndWay) {
    GridChoice choice;
    choice.cellFilters = {"Light/touch-and-go", "Light/go-around"};
    choice.spacings = {1, 3, 5};
    choice.noises = {"mlat"};
    choice.seeds = 2;
    choice.full = true;
    for (const CellFigures& c : flyGrid(gridCases(choice), {"spacing"})) {
        EXPECT_LT(c.worst[kBehind], 6.0) << c.name;
        EXPECT_LT(c.p90[kBehind], 5.0) << c.name;
        EXPECT_LT(c.p90[kNose], 10.0) << c.name;
    }
}

// Rolls of a Large and a Heavy aircraft accelerating to their rotation or whose reports stop
// short of it (coverage ends at the runway's end), reports 1-3 s apart, clean, with speeds 5 kt
// off in whole knots and 5 kt steps, or as a real feed brings them: every one takes off.
TEST(MotionGridTest, AcceleratingRollsLostBeforeOrAtRotationTakeOff) {
    GridChoice choice;
    choice.cellFilters = {"Large/lost-", "Heavy/lost-"};
    choice.spacings = {1, 2, 3};
    choice.noises = {"clean", "speeds", "adsb"};
    for (const CellFigures& c : flyGrid(gridCases(choice), {"noise"})) EXPECT_EQ(c.worst[kOutcome], 0.0) << c.name;
}

// Every flight starts from the world a fresh run has: one flown after others (another category,
// another manoeuvre, the same aircraft key) measures as when it was flown first.
TEST(MotionGridTest, AFlightMeasuresTheSameWhateverFlewBeforeIt) {
    const auto flight = [](const char* cell, double spacing, const char* noise) {
        for (const FlightCase& c : gridCases(GridChoice{{cell}, {spacing}, {noise}, {56}, 1}))
            if (cell == cellName(c.category, c.manoeuvre)) return c;
        ADD_FAILURE() << "no flight " << cell;
        return FlightCase{};
    };
    const std::vector<std::pair<FlightCase, FlightCase>> cases{
        {flight("Buzjets/rejected-takeoff", 15, "lines"), flight("Light/touch-and-go", 1, "adsb")},
        {flight("Rotorcraft/air-taxi", 1, "clean"), flight("Buzjets/rejected-takeoff", 15, "lines")},
        {flight("Heavy/full-stop", 5, "adsb"), flight("Rotorcraft/pad-visit", 3, "heights")},
    };
    for (const auto& [c, before] : cases) {
        const FlightMeasures first = flyCase(c);
        flyCase(before);
        const FlightMeasures again = flyCase(c);
        const std::string name = cellName(c.category, c.manoeuvre);
        EXPECT_GT(first.activeSeconds, 0) << name;
        EXPECT_EQ(std::tie(first.belowGround, first.secondsBelow, first.airWhileGround, first.groundWhileAir,
                           first.turnRate, first.outcomeWrong, first.activeSeconds, first.height, first.pathGround,
                           first.pathAir, first.behind, first.ahead, first.nose),
                  std::tie(again.belowGround, again.secondsBelow, again.airWhileGround, again.groundWhileAir,
                           again.turnRate, again.outcomeWrong, again.activeSeconds, again.height, again.pathGround,
                           again.pathAir, again.behind, again.ahead, again.nose))
            << name;
    }
}

} // namespace
