// A timed script plays each line at its own second of the feed, stamped with the moment it stands
// for: the pace of a real feed (lines late, twice, out of order, an outage) as written. The clock
// is the feed time handed in, never the wall clock.
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rtfeed/feed_traffic.hpp"
#include "rtfeed/timed_script.hpp"

namespace rtfeed {
namespace {

std::string trafficLine(const std::string& callsign, double speedKt) {
    Flight f;
    f.key = 4500001;
    f.callsign = callsign;
    f.type = "A20N";
    f.phase = Phase::OnGround;
    f.groundSpeedKt = speedKt;
    return formatTrafficLine(f, 1.0);
}

std::string stampOf(const std::string& line) { return splitFields(line).at(14); }
std::string speedOf(const std::string& line) { return splitFields(line).at(8); }

TEST(TimedScript, EachLineGoesAtItsSecondStampedWithItsMoment) {
    // Written out of send order: the script sorts by send time and keeps the order of equal times.
    const std::string text = "# a quiet night\n"
                             "20 " + trafficLine("A", 20) + "\n" +
                             "5 " + trafficLine("A", 5) + "\n" +
                             "\n"
                             "12.5@5 " + trafficLine("A", 5) + "\n" +      // the first again, late
                             "12.5@11 " + trafficLine("A", 11) + "\r\n" + // older than the one before it
                             "12.5 {\"QNH\": 1009}\n"
                             "110 " + trafficLine("A", 110) + "\n";        // after a 90 s outage
    TimedScript script(parseTimedScript(text, "night.txt"));
    ASSERT_EQ(script.size(), 6u);
    const double zero = 1781274600.0;

    EXPECT_TRUE(script.take(4.99, zero).empty());
    auto due = script.take(5.0, zero);
    ASSERT_EQ(due.size(), 1u);
    EXPECT_EQ(stampOf(due[0]), "1781274605.00");

    due = script.take(19.9, zero);
    ASSERT_EQ(due.size(), 3u);
    EXPECT_EQ(stampOf(due[0]), "1781274605.00") << "a late line keeps the moment it stands for";
    EXPECT_EQ(speedOf(due[0]), "5.0");
    EXPECT_EQ(stampOf(due[1]), "1781274611.00");
    EXPECT_EQ(speedOf(due[1]), "11.0");
    EXPECT_EQ(due[2], "{\"QNH\": 1009}") << "a QNH datagram goes as it is";

    // A pause of the feed's clock sends everything due at once, in order, and nothing twice.
    due = script.take(200.0, zero + 0.5);
    ASSERT_EQ(due.size(), 2u);
    EXPECT_EQ(stampOf(due[0]), "1781274620.50");
    EXPECT_EQ(stampOf(due[1]), "1781274710.50");
    EXPECT_TRUE(script.finished());
    EXPECT_TRUE(script.take(300.0, zero).empty());
}

TEST(TimedScript, AFaultyLineIsNamedWithItsNumber) {
    const auto faultOf = [](const std::string& text) -> std::string {
        try {
            parseTimedScript(text, "case.txt");
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        return "no fault";
    };
    const std::string good = trafficLine("A", 10);
    EXPECT_EQ(faultOf("# x\n1 " + good + "\nsoon " + good + "\n"),
              "case.txt line 3: 'soon' is no send time (seconds, 0 or more)");
    EXPECT_EQ(faultOf("-1 " + good), "case.txt line 1: '-1' is no send time (seconds, 0 or more)");
    EXPECT_EQ(faultOf("1@x " + good), "case.txt line 1: 'x' is no stamp time (seconds, 0 or more)");
    EXPECT_EQ(faultOf("1"), "case.txt line 1: no line after the send time");
    EXPECT_EQ(faultOf("1 RTF,1,2,3,4,5,6,7,8,9,10,11,12,13"),
              "case.txt line 1: a traffic line has at least 15 fields");
    EXPECT_EQ(faultOf("1 RTF,1,2,3,4,5,6,7,8,9,10,11,12,13,14"), "no fault");
}

} // namespace
} // namespace rtfeed
