#pragma once
// The motion grid: flights of every category through every manoeuvre, flown as a continuous truth
// (sampled every second), turned into a feed at a report spacing, with a kind of noise, at a
// latitude, replayed through the reader's ground band, the intake and the live-traffic tick as the
// program takes them, and compared second by second with the truth. Shared by the motion benchmark
// (the whole grid) and its test (a small set).

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "refdata/aircraft_category.hpp"

namespace motiongrid {

// What one flight did against its truth. Per second: the height, path, lag and nose errors; per
// flight: the rest.
struct FlightMeasures {
    double belowGround = 0.0;   // ft, deepest below the ground
    double secondsBelow = 0.0;  // s shown more than 2 ft below the ground
    double airWhileGround = 0.0; // s, the longest run shown in the air while on the ground, beyond the spacing
    double groundWhileAir = 0.0; // s, the reverse
    double turnRate = 0.0;      // deg/s, the fastest turn shown
    double outcomeWrong = 0.0;  // 1 when it did not take off, land, stand or stay as the truth did
    std::vector<double> height; // ft
    std::vector<double> pathGround; // m
    std::vector<double> pathAir;    // m
    std::vector<double> behind;     // s the shown aircraft is behind its truth
    std::vector<double> ahead;      // s it is ahead
    std::vector<double> nose;       // deg
    int activeSeconds = 0;
};

// The measures of the table, in its column order.
enum Measure {
    kBelow, kBelowSeconds, kAirGround, kGroundAir, kHeight, kPathGround, kPathAir, kBehind, kAhead, kNose, kTurn, kOutcome, kMeasures
};
const char* measureName(int measure);

// One flight of the grid.
struct FlightCase {
    tamrix::AircraftCategory category;
    int manoeuvre = 0;  // index into manoeuvreNames()
    double spacing = 1.0; // s between reports
    int noise = 0;        // index into noiseNames()
    double latitude = 50.0;
    unsigned seed = 1;
};

const std::vector<std::string>& manoeuvreNames();
const std::vector<std::string>& noiseNames();
// Whether the manoeuvre is one of a rotorcraft's (the others are fixed-wing ones).
bool rotorcraftManoeuvre(int manoeuvre);
// "Light/touch-and-go".
std::string cellName(tamrix::AircraftCategory category, int manoeuvre);

// Replays one flight in a fresh world and measures it.
FlightMeasures flyCase(const FlightCase& c);

// The grid's flights: every cell whose name contains one of `cellFilters` (all when empty), at
// the spacings, noises (names) and latitudes given, `seeds` seeds each; `full` crosses them all,
// otherwise each spacing and noise meets one latitude in turn.
struct GridChoice {
    std::vector<std::string> cellFilters;
    std::vector<double> spacings{1, 3, 5, 10, 15};
    std::vector<std::string> noises; // empty: all
    std::vector<double> latitudes{0, 50, 56, 65};
    unsigned seeds = 3;
    bool full = false;
};
std::vector<FlightCase> gridCases(const GridChoice& choice);
// The test's small set: reports 1, 5 and 15 s apart, clean, a real ADS-B feed and multilateration,
// one seed.
GridChoice smallSet();

// A cell's figures: worst and 90th percentile of each measure, over its flights.
struct CellFigures {
    std::string name;
    tamrix::AircraftCategory category;
    int flights = 0;
    double worst[kMeasures] = {};
    double p90[kMeasures] = {};
    bool over[kMeasures] = {}; // worst or 90th percentile beyond its bound
};

// Flies every case, one cell after another, and sums them up per cell; a cell split further by
// each of `by` ("spacing", "noise", "lat") is named so: "Light/touch-and-go@15s@mlat".
std::vector<CellFigures> flyGrid(const std::vector<FlightCase>& cases, const std::vector<std::string>& by = {});

// The bounds of a measure for a category: worst and 90th percentile.
std::pair<double, double> bound(int measure, tamrix::AircraftCategory category);

// The table: a header with the bounds, one row per cell ("worst/p90", '!' after a figure over its
// bound).
void printTable(std::ostream& out, const std::vector<CellFigures>& cells);
// "cell:measure", for every figure over its bound, one quoted line each (the test's list of cells
// known to fall short).
void printOverBounds(std::ostream& out, const std::vector<CellFigures>& cells);
// Each cell of `after` beside the same cell of the table in `beforeText` (its columns found by
// their names): the two rows, the figures that got worse or better, and how many of each.
void printComparison(std::ostream& out, const std::string& beforeText, const std::vector<CellFigures>& after);

} // namespace motiongrid
