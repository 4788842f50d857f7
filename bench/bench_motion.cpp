// The motion grid over the feed's whole range: every category through every manoeuvre, at report
// spacings of 1-15 s, with each kind of feed noise, at latitudes 0-65 deg, flown against its truth
// through the intake and the live-traffic tick; one table, worst and 90th percentile per cell,
// each with its bound ('!' marks a figure over it). See tests/traffic/motion_grid.hpp.
//
//   build/release-bench/bench_motion                      the whole grid, printed
//   build/release-bench/bench_motion --cells=Light/,hover  only cells whose name holds one of these
//   build/release-bench/bench_motion --out=FILE            the table also written to FILE
//   build/release-bench/bench_motion --compare=FILE        each cell beside its row in FILE
//   --seeds=N (3), --spacings=1,5 (1,3,5,10,15), --noises=clean,mlat (all), --lats=0,65
//   (0,50,56,65), --full (every latitude for every spacing and noise; otherwise they take turns),
//   --by=spacing,noise,lat (cells split by these, e.g. Light/touch-and-go@15s@mlat),
//   --flights (one line per flight too), --small (the test's set), --over (the figures over their
//   bounds as the test's known-open list: --small --over > tests/traffic/motion_grid_known_open.inc).
//   QUORVEL_MOTION_CELLS=... filters as --cells does; QUORVEL_MOTION_TRACE=1 prints each flight's
//   truth and the aircraft as shown, second by second.
// Before and after a change: run once with --out=/tmp/motion-before.txt on the old code, then
// with --compare=/tmp/motion-before.txt on the new one (each figure that got worse is marked
// WORSE, with a count at the end); a motion change keeps that comparison in
// bench/results/motion-<its name>.txt. bench/results/motion-baseline.txt is the grid at its start.

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "traffic/motion_grid.hpp"

namespace {

std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream in(text);
    for (std::string item; std::getline(in, item, ',');)
        if (!item.empty()) out.push_back(item);
    return out;
}

std::vector<double> numbers(const std::string& text) {
    std::vector<double> out;
    for (const std::string& s : split(text)) out.push_back(std::stod(s));
    return out;
}

} // namespace

int main(int argc, char** argv) {
    using namespace motiongrid;
    GridChoice choice;
    std::string outFile, compareFile;
    bool flights = false, over = false;
    std::vector<std::string> by;
    if (const char* cells = std::getenv("QUORVEL_MOTION_CELLS")) choice.cellFilters = split(cells);
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const auto value = [&](const char* name) {
            const std::string prefix = std::string(name) + "=";
            return a.rfind(prefix, 0) == 0 ? a.substr(prefix.size()) : std::string();
        };
        if (!value("--cells").empty()) choice.cellFilters = split(value("--cells"));
        else if (!value("--seeds").empty()) choice.seeds = static_cast<unsigned>(std::stoul(value("--seeds")));
        else if (!value("--spacings").empty()) choice.spacings = numbers(value("--spacings"));
        else if (!value("--noises").empty()) choice.noises = split(value("--noises"));
        else if (!value("--lats").empty()) choice.latitudes = numbers(value("--lats"));
        else if (!value("--out").empty()) outFile = value("--out");
        else if (!value("--by").empty()) by = split(value("--by"));
        else if (!value("--compare").empty()) compareFile = value("--compare");
        else if (a == "--full") choice.full = true;
        else if (a == "--flights") flights = true;
        else if (a == "--small") {
            const std::vector<std::string> cells = choice.cellFilters;
            choice = smallSet();
            choice.cellFilters = cells;
        }
        else if (a == "--over") over = true;
        else if (a.rfind("--benchmark", 0) == 0) continue; // scripts/bench's options for the others
        else {
            std::cerr << "bench_motion: unknown option " << a << " (see the top of bench/bench_motion.cpp)\n";
            return 2;
        }
    }
    const std::vector<FlightCase> cases = gridCases(choice);
    if (flights)
        for (const FlightCase& c : cases) {
            const FlightMeasures m = flyCase(c);
            std::cout << fmt::format("{:30} {:4.0f}s {:10} {:3.0f}N seed {} below {:.1f} air-on-gnd {:.0f} "
                                     "gnd-in-air {:.0f} turn {:.1f} outcome {:.0f} active {}s\n",
                                     cellName(c.category, c.manoeuvre), c.spacing, noiseNames()[c.noise], c.latitude,
                                     c.seed, m.belowGround, m.airWhileGround, m.groundWhileAir, m.turnRate,
                                     m.outcomeWrong, m.activeSeconds);
        }
    const std::vector<CellFigures> cells = flyGrid(cases, by);
    std::ostringstream table;
    table << fmt::format("# {} flights; seeds {}, spacings {}, noises {}, latitudes {}{}\n", cases.size(),
                         choice.seeds, fmt::join(choice.spacings, ","),
                         choice.noises.empty() ? "all" : fmt::format("{}", fmt::join(choice.noises, ",")),
                         fmt::join(choice.latitudes, ","), choice.full ? " (full)" : "");
    printTable(table, cells);
    if (over) {
        printOverBounds(std::cout, cells);
        return 0;
    }
    if (compareFile.empty()) {
        std::cout << table.str();
    } else {
        std::ifstream in(compareFile);
        if (!in) {
            std::cerr << "bench_motion: cannot read " << compareFile << "\n";
            return 1;
        }
        std::stringstream before;
        before << in.rdbuf();
        printComparison(std::cout, before.str(), cells);
    }
    if (!outFile.empty()) {
        std::ofstream out(outFile + ".tmp");
        out << table.str();
        out.close();
        if (!out || std::rename((outFile + ".tmp").c_str(), outFile.c_str()) != 0) {
            std::cerr << "bench_motion: cannot write " << outFile << "\n";
            return 1;
        }
    }
    return 0;
}
