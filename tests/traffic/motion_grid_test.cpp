// The motion grid's small set: every cell flown at reports 1, 5 and 15 s apart, clean, as a real
// ADS-B feed and on multilateration. A cell's figure over its bound fails, unless the cell is
// still known to fall short (the list below: take a cell out once it holds; the test says so).

#include <algorithm>
#include <iostream>
#include <set>
#include <string>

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
    EXPECT_EQ(cells.size(), 59u);
    for (const CellFigures& c : cells)
        for (int k = 0; k < kMeasures; ++k) {
            const std::string name = c.name + ":" + measureName(k);
            const bool open = kKnownOpen.count(name) != 0;
            EXPECT_TRUE(!c.over[k] || open) << name << " is over its bound: " << c.worst[k] << "/" << c.p90[k];
            if (open && !c.over[k]) std::cout << name << " holds now: take it off the known-open list\n";
        }
}

} // namespace
