#include "records/aircraft_performance.hpp"

#include "core/geodesy.hpp"

namespace tamrix {

// clang-format off
constexpr std::array<CategoryValues, 6> kCategoryTable{{
    // First line: flare, touchdown, rotation, climb-pitch ticks; rotation and climb pitch (deg);
    // angle step (rad); climb step limit (ft per tick); ground speed (kt).
    // Second line: max bank, bank step, pitch step (deg); lift-off, fast roll, taxi turn, corner
    // roll, standstill (kt); ground and climbing acceleration (m/s per s); low-level top (ft);
    // lift-off climb (ft/min); climb-out top (ft); landing roll's braking (kt/s); climb-out and
    // rotation speeds (kt); held throttle.
    {250, 250, 100, 200,  -9.0, -15.0, 0.15 * kDegToRad, 0.5,  5.0,                      // Light
     40.0, 0.035,  0.01,    90.0, 43.0, 30.0, 43.0, 5.0, 1.0,  0.77,  625.0, 256.0, 800.0, 4.0, 75.0, 55.0, std::nullopt},
    {300, 300, 200, 250,  -8.0, -18.0, 0.1 * kDegToRad,  0.75, 4.5,                      // Buzjets
     35.0, 0.0275, 0.0085, 110.0, 43.0, 30.0, 43.0, 5.0, 0.8,  0.77, 2050.0, 256.0, 800.0, 4.5, 160.0, 110.0, std::nullopt},
    {400, 350, 200, 300,  -6.0, -16.5, 0.07 * kDegToRad, 0.6,  4.0,                      // Large
     30.0, 0.02,   0.0075, 140.0, 43.0, 30.0, 43.0, 5.0, 0.6,  0.6,  2050.0, 256.0, 800.0, 4.0, 170.0, 140.0, std::nullopt},
    {450, 450, 250, 400,  -5.0, -12.5, 0.05 * kDegToRad, 0.5,  3.0,                      // Heavy
     20.0, 0.015,  0.005,  150.0, 43.0, 30.0, 43.0, 5.0, 0.5,  0.5,  2050.0, 256.0, 800.0, 4.0, 175.0, 150.0, std::nullopt},
    {150, 150, 100, 200,  -6.0, -20.0, 0.1 * kDegToRad,  1.0,  4.5,                      // HighPerf
     90.0, 0.1,    0.03,   220.0, 43.0, 30.0, 43.0, 5.0, 1.0,  1.0,   625.0, 256.0, 800.0, 5.0, 250.0, 220.0, std::nullopt},
    {100, 100, 100, 100, -20.0, -30.0, 0.2 * kDegToRad,  0.75, 5.0,                      // Rotorcraft
     75.0, 0.06,   0.03,     0.0, 43.0, 30.0, 43.0, 5.0, 1.0,  0.77,  625.0, 256.0, 800.0, 4.0, 80.0, 0.0, 4u},
}};
// clang-format on

} // namespace tamrix
