#pragma once
// The curve along which a live aircraft turns a corner on the ground: a quadratic Bezier curve
// from P0 (the origin) under the pull of P1 (the control point) to P2, in metres north and east
// of the origin. NaN control coordinates mean no curve is active.

#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>

namespace tamrix {

// Chords in which a curve is measured when it is set: their lengths give its length and the
// even pace along it.
inline constexpr int kCurveChords = 32;

// The ends of a curve's chords, on the heap while a curve is set and none otherwise; copied
// whole with the curve.
class ChordEnds {
public:
    using Ends = std::array<double, kCurveChords>;
    ChordEnds() = default;
    ChordEnds(const ChordEnds& other) : m_ends(copied(other)) {}
    ChordEnds& operator=(const ChordEnds& other) {
        if (this != &other) m_ends = copied(other);
        return *this;
    }
    ChordEnds(ChordEnds&&) noexcept = default;
    ChordEnds& operator=(ChordEnds&&) noexcept = default;
    ~ChordEnds() = default;

    // Room for the ends of a curve being set.
    Ends& hold() {
        if (!m_ends) m_ends = std::make_unique<Ends>();
        return *m_ends;
    }
    void release() noexcept { m_ends.reset(); }
    // Only while a curve is set.
    double operator[](std::size_t i) const noexcept { return (*m_ends)[i]; }

private:
    static std::unique_ptr<Ends> copied(const ChordEnds& other) {
        return other.m_ends ? std::make_unique<Ends>(*other.m_ends) : nullptr;
    }
    std::unique_ptr<Ends> m_ends;
};

struct CurvePath {
    double originLatitude = 0.0;  // degrees
    double originLongitude = 0.0; // degrees
    double parameterStart = 0.0;
    double endNorth = 0.0; // metres
    double endEast = 0.0;  // metres
    double parameterEnd = 1.0;
    double controlEast = std::numeric_limits<double>::quiet_NaN();  // metres
    double controlNorth = std::numeric_limits<double>::quiet_NaN(); // metres
    double parameter = 0.0;     // 0 .. 0.999999
    double parameterStep = 0.0; // per tick
    double turnAngle = 0.0;     // degrees
    double lengthMetres = 0.0;  // of the path from P0 to P2, set with the curve
    // The way (metres) from P0 to the end of each chord of kCurveChords even parameter steps;
    // held only while a curve is set, since few aircraft turn a corner at any one time.
    ChordEnds chordEnds;
    // The sharpest turn of the curve's way, radians per metre (between two chords).
    double sharpestTurnPerMetre = 0.0;

    bool active() const { return !std::isnan(controlEast) && !std::isnan(controlNorth); }
    void clear() {
        constexpr double nan = std::numeric_limits<double>::quiet_NaN();
        controlEast = controlNorth = endNorth = endEast = nan;
        parameter = 0.0;
        lengthMetres = 0.0;
        sharpestTurnPerMetre = 0.0;
        chordEnds.release();
    }
};

} // namespace tamrix
