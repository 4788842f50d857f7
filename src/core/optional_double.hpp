#pragma once
// An optional number in the room of the number alone: "none" is one NaN bit pattern that no
// arithmetic makes, so every value, NaN included, stays a value. Reads and writes as
// std::optional<double> does; records held by the hundred thousand carry it instead.

#include <bit>
#include <cassert>
#include <cstdint>
#include <optional>

namespace tamrix {

class OptionalDouble {
public:
    constexpr OptionalDouble() noexcept = default;
    constexpr OptionalDouble(std::nullopt_t) noexcept {}
    constexpr OptionalDouble(double value) noexcept : m_bits(std::bit_cast<uint64_t>(value)) {}
    constexpr OptionalDouble(const std::optional<double>& value) noexcept {
        if (value) m_bits = std::bit_cast<uint64_t>(*value);
    }

    constexpr bool has_value() const noexcept { return m_bits != kNone; }
    constexpr explicit operator bool() const noexcept { return has_value(); }
    constexpr double operator*() const noexcept {
        assert(has_value());
        return std::bit_cast<double>(m_bits);
    }
    constexpr double value_or(double fallback) const noexcept { return has_value() ? **this : fallback; }
    constexpr void reset() noexcept { m_bits = kNone; }
    constexpr operator std::optional<double>() const noexcept {
        return has_value() ? std::optional<double>(**this) : std::nullopt;
    }

private:
    // A signalling NaN with a payload of its own: every NaN the processor computes or a parser
    // reads is a quiet one.
    static constexpr uint64_t kNone = 0x7ff4'0000'0000'0dedULL;
    uint64_t m_bits = kNone;
};

static_assert(sizeof(OptionalDouble) == sizeof(double));

} // namespace tamrix
