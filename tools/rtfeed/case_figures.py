#!/usr/bin/env python3
"""The figures of one case of tools/rtfeed/cases.py after a run (tools/rtfeed/run_cases.sh):

  case_figures.py CASES_JSON CASE PROGRAM_FOLDER

reads the simulator's trace (SimTrace.csv, a line per object per simulator second), Log.txt, the
script played (case.txt) and what rtfeed sent (sent.txt). Times are seconds of feed time (0 when
the feed began); the program shows a report about 30 s after it arrives, so the trace is held
against the feed 30 s back."""
import csv
import datetime
import json
import math
import os
import statistics
import sys

DELAY_S = 30.0
M_PER_DEG = 111132.95


def epoch(iso):
    return datetime.datetime.fromisoformat(iso.replace("Z", "+00:00")).replace(
        tzinfo=datetime.timezone.utc).timestamp()


def feed_zero(prog):
    """The time stamp (simulator seconds) of feed time 0: a sent line's stamp less its script
    moment."""
    with open(os.path.join(prog, "case.txt")) as f:
        script = [l.split(" ", 1) for l in f if l.strip() and not l.startswith("#")]
    first = sorted(enumerate(script), key=lambda e: (float(e[1][0].split("@")[0]), e[0]))[0][1]
    times = first[0].split("@")
    moment = float(times[1] if len(times) > 1 else times[0])
    with open(os.path.join(prog, "sent.txt")) as f:
        line = f.readline().split(" ", 1)[1]
    return float(line.split(",")[14]) - moment


def heading_change(a, b):
    return (b - a + 180.0) % 360.0 - 180.0


def nose_turns(rows):
    """The nose's turn over trace rows a second apart: degrees in all, and the fastest in a second."""
    steps = [abs(heading_change(float(p["heading_deg"]), float(q["heading_deg"]))) for p, q in zip(rows, rows[1:])]
    return sum(steps), max(steps, default=0.0)


def metres(lat1, lon1, lat2, lon2):
    north = (lat2 - lat1) * M_PER_DEG
    east = (lon2 - lon1) * M_PER_DEG * math.cos(math.radians(lat1))
    return math.hypot(north, east)


def standing(a, rs):
    """While the feed has the aircraft `a` standing (its "hold" from its first standing report),
    shown 30 s later: the trace rows, the degrees its nose turns in all and at most in a second, at
    most off the fed heading, and the metres at most from where it stands; none without rows."""
    h0, h1 = a["hold"]
    lat0, lon0 = a["holding"]
    during = [r for r in rs if h0 + 2.0 <= r["t"] - DELAY_S <= h1 and r["on_ground"] == "1"]
    if len(during) < 2:
        return None
    turn, fastest = nose_turns(during)
    off = max(abs(heading_change(a["hold_heading"], float(r["heading_deg"]))) for r in during)
    away = max(metres(lat0, lon0, float(r["latitude"]), float(r["longitude"])) for r in during)
    return during, turn, fastest, off, away


def main():
    cases_json, case, prog = sys.argv[1:]
    with open(cases_json) as f:
        spec = json.load(f)["cases"][case]
    print(f"=== {case}: {spec['title']}  ({prog})")
    trace_path = os.path.join(prog, "SimTrace.csv")
    if not os.path.exists(trace_path) or not os.path.exists(os.path.join(prog, "sent.txt")):
        print("  no trace or nothing sent: the run did not take place (see Log.txt, quorvel.out, rtfeed.log)")
        return 1
    zero = feed_zero(prog)
    rows = {}
    run_end = None
    with open(trace_path, newline="") as f:
        for r in csv.DictReader(f):
            t = epoch(r["utc"]) - zero
            run_end = t
            r["t"] = t
            rows.setdefault(r["atc_id"], []).append(r)
    with open(os.path.join(prog, "Log.txt"), encoding="utf-8", errors="replace") as f:
        log = f.read().splitlines()
    code = open(os.path.join(prog, "exit-code")).read().strip() if os.path.exists(
        os.path.join(prog, "exit-code")) else "?"
    print(f"  program exit code {code}; trace to feed time {run_end:.0f} s")

    def track(a):
        rs = rows.get(a["callsign"])
        if not rs:
            missing = [l for l in log if a["callsign"] in l][-2:]
            print(f"  {a['callsign']:8} never in the simulator" + (f" (Log.txt: {' | '.join(missing)})" if missing else ""))
        return rs

    # Each aircraft of the case with the simulator's rows of it; one never shown is named and passed.
    def tracked():
        for a in spec["aircraft"]:
            rs = track(a)
            if rs:
                yield a, rs

    if case in ("case1", "case9"):
        groups = {}
        for a, rs in tracked():
            air = [r for r in rs if r["on_ground"] == "0"]
            top = max(float(r["height_ft"]) for r in rs)
            first, last = rs[0], rs[-1]
            moved = metres(float(first["latitude"]), float(first["longitude"]), float(last["latitude"]),
                           float(last["longitude"]))
            lifted = bool(air) and top > 50.0
            groups.setdefault(a["role"].split(" at ")[0], []).append(lifted)
            print(f"  {a['callsign']:8} {a['role']:44} {'LIFTS OFF' if lifted else 'stays on the ground'}"
                  f" (max height {top:.0f} ft, {len(air)} s airborne, {moved:.0f} m from its first to its last"
                  f" second in the simulator)")
        for role, lifted in groups.items():
            print(f"  {role}: {sum(lifted)} of {len(lifted)} lift off")
    elif case == "case2":
        for a, rs in tracked():
            if "air_taxi" in a:
                t0, t1 = a["air_taxi"]
                during = [float(r["height_ft"]) for r in rs if t0 <= r["t"] - DELAY_S <= t1]
                ground = sum(1 for r in rs if t0 <= r["t"] - DELAY_S <= t1 and r["on_ground"] == "1")
                if during:
                    print(f"  {a['callsign']:8} air taxi fed at {a['height_ft']} ft: shown at {min(during):.0f} to"
                          f" {max(during):.0f} ft (median {statistics.median(during):.0f} ft), on the ground"
                          f" {ground} of {len(during)} s")
                else:
                    print(f"  {a['callsign']:8} not in the simulator during the air taxi")
            else:
                c0, fpm = a["climb_start"], a["climb_fpm"]
                parts = []
                for h in (100.0, 300.0, 500.0):
                    fed = c0 + h / fpm * 60.0
                    shown = next((r["t"] - DELAY_S for r in rs if float(r["height_ft"]) >= h), None)
                    parts.append(f"{h:.0f} ft {'never' if shown is None else f'{shown - fed:+.0f} s'}")
                at = c0 + 43.0  # the feed has it at 358 ft
                near = [r for r in rs if abs(r["t"] - DELAY_S - at) < 0.6]
                when = f", at {float(near[0]['height_ft']):.0f} ft when the feed had it at 358 ft" if near else ""
                print(f"  {a['callsign']:8} vertical climb at {fpm} ft/min: lag of the climb at "
                      + ", ".join(parts) + when)
    elif case == "case3":
        for a, rs in tracked():
            last = rs[-1]["t"]
            kept = last - a["last_line"]
            still = run_end is not None and last >= run_end - 1.0
            gone = [l for l in log if a["callsign"] in l and ("remov" in l.lower() or "given up" in l or "stale" in l)]
            print(f"  {a['callsign']:8} last line at {a['last_line']:.0f} s; in the simulator until {last:.0f} s:"
                  f" kept {kept:.0f} s after its last line ({kept - DELAY_S:.0f} s after it was shown)"
                  + (" and still there when the run ended" if still else ""))
            if gone:
                print(f"           Log.txt: {gone[-1].strip()}")
            ground = [r for r in rs if r["on_ground"] == "1"]
            if ground:
                down = ground[0]["t"] - DELAY_S
                turn, fastest = nose_turns(ground)
                off = abs(heading_change(a["heading"], float(rs[-1]["heading_deg"])))
                print(f"           set down at {down:.0f} s (the feed touches down at {a['landed']:.0f} s); on the"
                      f" ground the nose turns {turn:.0f} deg in all (fastest {fastest:.1f} deg/s) and stands"
                      f" {off:.0f} deg off the fed heading {a['heading']:.0f}")
    elif case == "case4":
        for a, rs in tracked():
            held = standing(a, rs)
            if not held:
                print(f"  {a['callsign']:8} not in the simulator while holding")
                continue
            during, turn, fastest, off, away = held
            print(f"  {a['callsign']:8} holding {len(during)} s (outage {a['outage'][0]:.0f}-{a['outage'][1]:.0f} s"
                  f" of feed time): the nose turns {turn:.0f} deg in all (fastest {fastest:.1f} deg/s), at most"
                  f" {off:.0f} deg off the fed heading {a['hold_heading']:.0f}, at most {away:.0f} m from the holding"
                  f" point")
    elif case == "case5":
        for a, rs in tracked():
            rates = []
            for p, q in zip(rs, rs[1:]):
                dt = q["t"] - p["t"]
                if p["on_ground"] == "1" and q["on_ground"] == "1" and 0.5 <= dt <= 1.5:
                    rates.append((abs(heading_change(float(p["heading_deg"]), float(q["heading_deg"]))) / dt,
                                  q["t"] - DELAY_S))
            if not rates:
                print(f"  {a['callsign']:8} never on the ground in the simulator")
                continue
            rates.sort(reverse=True)
            top = ", ".join(f"{r:.1f}" for r, _ in rates[:3])
            print(f"  {a['callsign']:8} {a['role']}: fastest nose turn {rates[0][0]:.1f} deg/s (at feed time"
                  f" {rates[0][1]:.0f} s; the three fastest seconds {top} deg/s)")
    elif case == "case6":
        for a, rs in tracked():
            if "hold" in a:
                held = standing(a, rs)
                if not held:
                    print(f"  {a['callsign']:8} not in the simulator while standing")
                    continue
                during, turn, fastest, off, away = held
                print(f"  {a['callsign']:8} {a['role']}: standing {len(during)} s the nose turns {turn:.0f} deg in all"
                      f" (fastest {fastest:.1f} deg/s), at most {off:.0f} deg off its way {a['hold_heading']:.0f},"
                      f" at most {away:.0f} m from where it stopped")
            else:
                q0, q1 = a["queue"]
                during = [r for r in rs if q0 + 10.0 <= r["t"] - DELAY_S <= q1 and r["on_ground"] == "1"]
                offs = sorted(abs(heading_change(a["queue_heading"], float(r["heading_deg"]))) for r in during)
                if not offs:
                    print(f"  {a['callsign']:8} not in the simulator in the queue")
                    continue
                turn, fastest = nose_turns(during)
                print(f"  {a['callsign']:8} {a['role']}: {len(offs)} s, the nose off its way at most {offs[-1]:.0f} deg"
                      f" (95th percentile {offs[int(0.95 * (len(offs) - 1))]:.0f}), more than 45 deg off"
                      f" {sum(1 for o in offs if o > 45.0)} s; it turns {turn:.0f} deg in all")
    elif case == "case7":
        for a, rs in tracked():
            truth = a["truth"]
            lags, offs = [], []
            for r in rs:
                t = r["t"] - DELAY_S
                if r["on_ground"] == "1" or not truth[0][0] + 5.0 <= t <= truth[-1][0]:
                    continue
                lat, lon = float(r["latitude"]), float(r["longitude"])
                near = min((p for p in truth if abs(p[0] - t) <= 60.0), key=lambda p: metres(p[1], p[2], lat, lon))
                lags.append(t - near[0])
                offs.append(abs(heading_change(near[3], float(r["heading_deg"]))))
            if not lags:
                print(f"  {a['callsign']:8} not in the air in the simulator")
                continue
            lags.sort()
            offs.sort()
            pick = lambda v, q: v[int(q * (len(v) - 1))]
            print(f"  {a['callsign']:8} {a['role']}: {len(lags)} s shown; behind the truth by {statistics.median(lags):.1f} s"
                  f" median ({statistics.median(lags) * 85.0 * 1852.0 / 3600.0:.0f} m), {lags[-1]:.1f} s at most; the nose"
                  f" off the true course {pick(offs, 0.5):.0f} deg median, {pick(offs, 0.95):.0f} at the 95th percentile,"
                  f" {offs[-1]:.0f} at most")
    elif case == "case8":
        for a, rs in tracked():
            shown = [(r["t"] - DELAY_S, r) for r in rs]
            air = [t for t, r in shown if r["on_ground"] == "0"]
            if a.get("standing"):
                top = max(float(r["height_ft"]) for r in rs)
                print(f"  {a['callsign']:8} {a['role']}: {len(air)} of {len(rs)} s in the air, at most {top:.0f} ft")
                continue
            parts = []
            if "landed" in a:
                down = next((t for t, r in shown if t >= a["landed"] - 20.0 and r["on_ground"] == "1"), None)
                pitch = [abs(float(r["pitch_deg"])) for t, r in shown
                         if r["on_ground"] == "1" and a["landed"] + 10.0 <= t <= a["lift"]] if "pitch_deg" in rs[0] else []
                parts.append("never set down" if down is None else f"set down {down - a['landed']:+.0f} s")
                if pitch:
                    parts.append(f"on its pad at most {max(pitch):.1f} deg pitch")
            up = next((t for t, r in shown if t >= a["lift"] - 20.0 and r["on_ground"] == "0"), None)
            parts.append("never lifts off" if up is None else f"lifts off {up - a['lift']:+.0f} s")
            for after in (30.0, 60.0, 90.0):
                fed = a["climb_fpm"] * after / 60.0
                near = [float(r["height_ft"]) for t, r in shown if abs(t - a["lift"] - after) < 0.6]
                if near:
                    parts.append(f"{near[0]:.0f} ft when the feed has {fed:.0f} ft")
            print(f"  {a['callsign']:8} {a['role']}: " + ", ".join(parts))
    elif case == "case10":
        kt = 1852.0 / 3600.0
        for a, rs in tracked():
            lat0, lon0 = a["threshold"]
            way = math.radians(a["course"])

            def along(r):
                north = (float(r["latitude"]) - lat0) * M_PER_DEG
                east = (float(r["longitude"]) - lon0) * M_PER_DEG * math.cos(math.radians(lat0))
                return north * math.cos(way) + east * math.sin(way)

            def truth(tau):
                braked = min(tau, 80.0 / 3.0)
                rolled = min(max(tau - 80.0 / 3.0, 0.0), 60.0)
                return ((140.0 - 1.5 * braked) * braked + (60.0 - 0.25 * rolled) * rolled) * kt

            offs = [along(r) - truth(r["t"] - DELAY_S - a["touchdown"]) for r in rs
                    if 0.0 <= r["t"] - DELAY_S - a["touchdown"] <= 60.0]
            down = next((r["t"] - DELAY_S for r in rs if r["on_ground"] == "1"), None)
            if not offs:
                print(f"  {a['callsign']:8} not shown in the first minute after its touchdown")
                continue
            print(f"  {a['callsign']:8} {a['role']}: on the ground "
                  + ("never" if down is None else f"{down - a['touchdown']:+.0f} s")
                  + f"; in the minute after touchdown ahead of the truth at most {max(max(offs), 0.0):.0f} m,"
                  f" behind at most {max(-min(offs), 0.0):.0f} m")
    elif case == "case11":
        for a, rs in tracked():
            down = next((r["t"] - DELAY_S for r in rs if r["on_ground"] == "1"), None)
            up = next((r["t"] - DELAY_S for r in rs if down is not None and r["t"] - DELAY_S > down
                       and r["on_ground"] == "0"), None)
            parts = ["on the ground " + ("never" if down is None else f"{down - a['touchdown']:+.0f} s"),
                     "lifts off " + ("never" if up is None else f"{up - a['lift']:+.0f} s")]
            for after in (10.0, 20.0):
                near = [float(r["height_ft"]) for r in rs if abs(r["t"] - DELAY_S - a["lift"] - after) < 0.6]
                if near:
                    parts.append(f"{near[0]:.0f} ft {after:.0f} s after the feed's lift-off"
                                 f" (fed {a['climb_fpm'] * after / 60.0:.0f} ft)")
            print(f"  {a['callsign']:8} {a['role']}: " + ", ".join(parts))
    return 0


if __name__ == "__main__":
    sys.exit(main())
