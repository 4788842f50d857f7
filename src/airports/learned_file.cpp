// Merging a learned airport file into the park airport's stand table.
#include <algorithm>
#include <cmath>
#include <exception>
#include <unordered_map>

#include <fmt/format.h>
#include <pugixml.hpp>

#include "airports/airport_file.hpp"
#include "airports/park_airport_file.hpp"
#include "airports/stand_options.hpp"
#include "config/control_binding.hpp"
#include "config/settings.hpp"
#include "config/settings_migration.hpp"
#include "config/xml_helpers.hpp"
#include "core/half_hour_set.hpp"
#include "core/log.hpp"
#include "core/meta_info.hpp"
#include "core/status_line.hpp"
#include "core/string_helpers.hpp"
#include "core/user_error.hpp"
#include "core/version_data.hpp"
#include "records/stand_table.hpp"
#include "traffic/auto_radius.hpp"

namespace tamrix {

namespace {

// A learned file whose meta version is older than this has its flights dropped on merge, through
// clearFlights in lf_readLearned.
constexpr VersionData kFlightsKeptSince{11, 10, 0};

// Carries one parkpos element with its trimmed id, and whether its flights are to be ignored.
struct MergeContext {
    std::string id;
    pugi::xml_node node;
    bool clearFlights = false;
};

// When indexOfCurrent finds no index, the combo box keeps its old selection.
void selectChoice(const IntChoiceParameter& parameter) {
    if (const auto index = parameter.indexOfCurrent())
        SendMessageW(parameter.window, CB_SETCURSEL, static_cast<WPARAM>(*index), 0);
}

// The parameter changes only when the file has it; it is then shown and logged.
void takeBool(pugi::xml_node document, CheckBoxParameter& parameter) {
    if (const std::optional<bool> value = gf_getBoolParameter(document, parameter.name)) {
        parameter.current.store(*value);
        gf_showCheckBox(parameter);
        gf_logContinued(fmt::format("{:24}: {}", parameter.name, *value));
    }
}

// A learned whole number: none when the file has no such parameter, or (with a warning) when its
// text is no whole number.
std::optional<int64_t> learnedNumber(pugi::xml_node document, const std::string& key) {
    const std::optional<std::string> text = gf_getStringParameter(document, key);
    if (!text) return std::nullopt;
    const std::optional<int64_t> value = gf_wholeNumber(*text);
    // After the warning the value is still empty, so callers keep their current setting.
    if (!value) gf_logHighlighted(fmt::format("Warning: learned {} '{}' is no whole number, not used", key, *text));
    return value;
}

// A learned number within the parameter's limits; one outside is clamped to them, with a warning.
std::optional<int32_t> learnedWithin(pugi::xml_node document, const IntParameter& parameter) {
    const std::optional<int64_t> value = learnedNumber(document, parameter.name);
    if (!value) return std::nullopt;
    // With limits 0 .. 100, for example, a learned 250 becomes 100 and the warning shows both
    // numbers.
    const int32_t clamped = parameter.clamp(*value);
    if (clamped != *value)
        gf_logHighlighted(
            fmt::format("Warning: learned {} {} is out of range, {} used", parameter.name, *value, clamped));
    return clamped;
}

// Applies each learned setting that the file holds, in a fixed order, and leaves absent ones
// unchanged. The exception is parking_percentage, which falls back to 30.
void applySettings(pugi::xml_node document) {
    if (const auto value = learnedWithin(document, MAX_LIVE_SEL)) {
        // No live aircraft at all is no per-airport value: it would stay in force, and be saved
        // again, until the user noticed. Other values must be among the choices.
        if (*value == 0 || std::find(MAX_LIVE_SEL.allowed.begin(), MAX_LIVE_SEL.allowed.end(), *value) ==
                               MAX_LIVE_SEL.allowed.end()) {
            gf_logHighlighted(fmt::format("Warning: learned {} {} refused, {} kept", MAX_LIVE_SEL.name,
                                          *value, MAX_LIVE_SEL.current.load()));
        } else {
            MAX_LIVE_SEL.current.store(*value);
            selectChoice(MAX_LIVE_SEL);
            gf_logContinued(fmt::format("{:24}: {}", MAX_LIVE_SEL.name, MAX_LIVE_SEL.current.load()));
        }
    }
    // Kept in a variable so that the AUTO_RANGE step can tell whether the file gave RANGE.
    const std::optional<int32_t> range = learnedWithin(document, RANGE);
    if (range) {
        gf_setRange(*range);
        gf_logContinued(fmt::format("{:24}: {}", RANGE.name, *range));
    }
    if (const auto value = gf_getBoolParameter(document, AUTO_RANGE.name)) {
        // exchange returns the previous state, which decides below whether the manual radius must
        // be applied again.
        const bool wasOn = AUTO_RANGE.current.exchange(*value);
        gf_showCheckBox(AUTO_RANGE);
        // Automatic range disables the manual RANGE box and enables AR_ABOVE_HEIGHT; switching it
        // off does the reverse.
        EnableWindow(RANGE.window, *value ? FALSE : TRUE);
        EnableWindow(AR_ABOVE_HEIGHT.window, *value ? TRUE : FALSE);
        gf_logContinued(fmt::format("{:24}: {}", AUTO_RANGE.name, *value));
        // On: the automatic radius at once, the RANGE above kept as the manual one. Switched off:
        // the manual radius back, unless the file gives RANGE, which then is the manual radius.
        if (*value || (wasOn && !range)) gf_applyRange();
    }
    // Kept within 0 .. 100: static parking sizes its plan by it.
    const int32_t percentage = learnedWithin(document, parking_percentage).value_or(30);
    // A file without the parameter, or with an unreadable one, resets the percentage to 30 rather
    // than keeping the earlier value.
    parking_percentage.current.store(percentage);
    selectChoice(parking_percentage);
    gf_logContinued(fmt::format("{:24}: {}", parking_percentage.name, percentage));
    takeBool(document, WEEK);
    takeBool(document, PARK_SOFT);
    if (const auto value = learnedWithin(document, MAX_FIT)) {
        MAX_FIT.current.store(*value);
        // MAX_FIT_FL is derived from MAX_FIT, so it is updated before the log line reads it.
        gf_updateMaxFitFl();
        gf_logContinued(fmt::format("{:24}: {} (max number of half hours, is {:.1F} hrs decimal)", MAX_FIT.name,
                                    MAX_FIT.current.load(), MAX_FIT_FL.current.load()));
    }
    takeBool(document, INITIAL_LOAD_ONLY);
}

// Flights match on day, real flag, registration, both operators and model, plus at least one
// shared half hour. Callsigns are not compared. For example, 10:00-11:00 and 10:30-12:00 on the
// same day overlap, so they match.
bool sameFlight(const StandOption& a, const StandOption& b) {
    return a.day == b.day && a.real == b.real && a.reg == b.reg && a.key.operatorIndex == b.key.operatorIndex &&
           a.key.secondOperatorIndex == b.key.secondOperatorIndex && a.key.modelIndex == b.key.modelIndex &&
           (a.hh & b.hh).any();
}

} // namespace

bool lf_mergeLearnedStand(const MergeContext& context, StandRecord& stand);

// Returns false only when the id differs, which the caller reports as a stand not found. Radius
// and cargo change only when their change flags are set.
bool lf_mergeLearnedStand(const MergeContext& context, StandRecord& stand) {
    if (stand.id != context.id) return false;
    const pugi::xml_node parkpos = context.node;
    if (parkpos.attribute("radius_change").as_bool(false)) {
        const double metres = parkpos.attribute("radius").as_double(0.0);
        if (std::isfinite(metres) && metres >= 0.0 && metres <= kMaxStandRadiusMetres) {
            // Converts metres to nautical miles, one over 1852; for example, 926 m gives 0.5.
            stand.radius = metres * 0.0005399568034557236;
            stand.radiusChange = 1;
        } else {
            gf_logHighlighted(fmt::format("Warning: learned {}: radius {} refused", stand.id, metres));
        }
    }
    if (parkpos.attribute("cargo_change").as_bool(false)) {
        stand.cargo = parkpos.attribute("cargo").as_bool(false) ? 1 : 0;
        stand.cargoChange = 1;
    }
    // For an old file the radius and cargo are still merged, but its flights are not.
    if (context.clearFlights) return true;
    // New options are numbered after the stand's last option; for example, a last number of 7
    // gives 8, 9 and so on, and an empty list starts at 1.
    uint32_t next = stand.options.empty() ? 1 : stand.options.back().number + 1;
    for (pugi::xml_node opt : parkpos.children("opt")) {
        OptIdentity identity = lf_readOptIdentity(opt);
        const HalfHourSet hours = gf_hours2bitset(opt.attribute("hh").as_string(""));
        // An option with no half hours set is skipped.
        if (hours.none()) {
            gf_logHighlighted("empty bit set");
            continue;
        }
        const unsigned long long day = opt.attribute("day").as_ullong(0);
        // Days run 1 to 7; a missing day attribute reads as 0 and is refused.
        if (day < 1 || day > 7) {
            gf_logHighlighted(fmt::format("Warning: learned {}: day {} refused", stand.id, day));
            continue;
        }
        StandOption option;
        option.key = identity.key;
        option.reg = opt.attribute("reg").as_string("");
        option.cs = std::move(identity.cs);
        option.cs2 = std::move(identity.cs2);
        option.hh = hours;
        option.number = next;
        option.day = static_cast<uint32_t>(day);
        option.source = 0;
        // A soft flight is stored as not real.
        option.real = opt.attribute("soft").as_bool(false) ? 0 : 1;
        option.cpl = opt.attribute("cpl").as_bool(false) ? 1 : 0;
        bool duplicate = false;
        // The check also covers options added earlier in this loop, so repeats within the file are
        // dropped too.
        for (const StandOption& existing : stand.options)
            if (sameFlight(existing, option)) duplicate = true;
        if (duplicate) {
            const std::optional<std::string> list = gf_bitset2HourList(option.hh);
            if (list)
                gf_logHighlighted(fmt::format("learned {}: day:{} {} {} cs:{} reg:{} already in airport file", stand.id,
                                              option.day, *list, gf_liveryKey2Text(option.key), option.cs, option.reg));
            else
                gf_logHighlighted(fmt::format("learned {}: day:{} 'empty hrs' {} cs:{} reg:{} already in airport file",
                                              stand.id, option.day, gf_liveryKey2Text(option.key), option.cs,
                                              option.reg));
            continue;
        }
        stand.options.push_back(std::move(option));
        // next advances only when an option is added, so the numbers stay consecutive.
        ++next;
    }
    return true;
}

// Returns Partial when the file cannot be loaded, has no meta information, names a stand that is
// not found, or holds a manual stand that is refused, and on a caught exception; otherwise it
// returns Complete.
LearnedMerge lf_readLearned(const std::filesystem::path& path, const ParkAirportInfo& info) {
    pugi::xml_document document;
    // Read on the main tick: a pipe in the file's place is refused, never waited on.
    if (const std::optional<std::string> cause = gf_loadXmlFile(document, path, kMaxApfBytes)) {
        // An unloadable file is kept as its first generation copy when that save succeeds.
        if (gf_save1GenerationOf(path))
            gf_logHighlighted(fmt::format("{} found, but could not be loaded, saved as {}: {}", path.string(),
                                          gf_generationName(path, 1).string(), *cause));
        else
            gf_logHighlighted(
                fmt::format("{} found, but could not be loaded, and could not be saved as {}: {}",
                            path.string(), gf_generationName(path, 1).string(), *cause));
        return LearnedMerge::Partial;
    }
    gf_log(fmt::format("Read from learned airport file: '{}'", path.string()));
    const std::optional<MetaInfo> meta = gf_readMetaInfo(document, true);
    if (!meta) return LearnedMerge::Partial;
    const bool clearFlights = VersionData(meta->version) < kFlightsKeptSince;
    if (clearFlights)
        gf_log("\nThis learned file was created with and older Quorvel version than 11.10.0,\nAll flights will be "
               "cleared, except for a handmade file\n");
    const std::string learnedName = gf_getStringParameter(document, "airport_name").value_or("");
    // A different airport name only raises a status warning; the merge goes on.
    if (learnedName != info.airport_name)
        gf_setStatusLine(fmt::format("Warning: learned file airport name: '{}' differs from archived file airport "
                                     "name: '{}'",
                                     learnedName, info.airport_name),
                         true);

    bool handmadeBranch = false;
    LearnedMerge result = LearnedMerge::Complete;
    try {
        applySettings(document);
        // The presence of the handmade parameter alone, even when false, replaces the whole stand
        // table with the file's stands. The settings were already applied just before.
        if (const std::optional<bool> handmade = gf_getBoolParameter(document, "handmade")) {
            handmadeBranch = true;
            gHandmadeAirport.store(true);
            gf_clearStandTable();
            lf_readStands(document);
            gf_logContinued(fmt::format("{:24}: {}", "handmade", *handmade));
            return LearnedMerge::Complete;
        }
        gHandmadeAirport.store(false);
        pugi::xml_node root = document.child("root");
        // parkpositions may sit under a root element or at the top of the document.
        pugi::xml_node parkpositions = root ? root.child("parkpositions") : document.child("parkpositions");
        if (!parkpositions) return result;
        // The first stand of each id, as a search in table order would find it.
        std::unordered_map<std::string, std::size_t> byId;
        byId.reserve(gStandTable.size() * 2);
        // emplace leaves the first index in place for a repeated id.
        for (std::size_t i = 0; i < gStandTable.size(); ++i) byId.emplace(gStandTable[i].id, i);
        for (pugi::xml_node parkpos : parkpositions.children("parkpos")) {
            MergeContext context{gf_trim(parkpos.attribute("id").as_string("")), parkpos, clearFlights};
            // A parkpos that is not manual merges into the existing stand of that id.
            if (!parkpos.attribute("manual").as_bool(false)) {
                const auto at = byId.find(context.id);
                const bool found = at != byId.end() && lf_mergeLearnedStand(context, gStandTable[at->second]);
                if (!found) {
                    gf_log(fmt::format("learned stand {} in {} not found?", context.id, path.string()));
                    result = LearnedMerge::Partial;
                }
                continue;
            }
            // A manual stand whose id already exists is skipped, but the result stays Complete.
            if (byId.contains(context.id)) {
                gf_logHighlighted(fmt::format("manually created standid {} already exists in {}", context.id, path.string()));
                continue;
            }
            const double latitude = parkpos.attribute("latitude").as_double(0.0);
            const double longitude = parkpos.attribute("longitude").as_double(0.0);
            const double radius = parkpos.attribute("radius").as_double(0.0);
            // Near-zero coordinates, a zero radius or an empty id reject the stand.
            if ((std::abs(latitude) <= 0.0001 && std::abs(longitude) <= 0.0001) || radius == 0.0 || context.id.empty()) {
                gf_logHighlighted(
                    fmt::format("manually created standid {} misses correct attributes in {}", context.id, path.string()));
                result = LearnedMerge::Partial;
                continue;
            }
            const std::size_t before = gStandTable.size();
            lf_readStand(parkpos, context.id, 0);
            // lf_readStand may add nothing, which shows only in the table size.
            if (gStandTable.size() == before) {
                result = LearnedMerge::Partial;
                continue;
            }
            StandRecord& added = gStandTable.back();
            // The new id goes into the map, so a later manual stand with the same id is refused.
            byId.emplace(added.id, gStandTable.size() - 1);
            added.manual = 1;
            // An old file contributes no flights, its manual stands' included.
            if (clearFlights) added.options.clear();
        }
    } catch (const std::exception& e) {
        // Handmade stands that cannot be read leave no usable table: the read fails whole.
        if (handmadeBranch) throw;
        // Merges made before the exception stay in gStandTable; the result is Partial.
        gf_log(fmt::format("{}: {}", "lf_readLearned", e.what()));
        return LearnedMerge::Partial;
    }
    return result;
}

} // namespace tamrix
