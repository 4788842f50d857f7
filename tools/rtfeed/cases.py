#!/usr/bin/env python3
"""Writes timed rtfeed scripts (rtfeed --script) of ground and rotorcraft cases at Billund, each
with the noise of a real feed: speeds off by 3-5 kt in whole knots and in 5 kt steps above 100 kt,
heights off by up to 30 ft, positions scattered 3-8 m, a fifth of the reports sent twice (as from
two receivers) and some sent late, after the next one.

  tools/rtfeed/cases.py [--scenario data/scenario/EKBI.json] [--seed N] OUTPUT_FOLDER

writes OUTPUT_FOLDER/case1.txt ... case10.txt and OUTPUT_FOLDER/cases.json, which says for each
case its aircraft (key, callsign, role) and the moments the figures are judged by (seconds of
feed time):
  case1  arrivals first reported on a high-speed exit at 60 kt slowing 1 kt/s to 44-46 kt whose
         reports stop on the exit, and roll-outs first seen at 121 kt braking 1.5 kt/s, lost at
         100 kt: none of them may lift off
  case2  a helicopter lifting to 30 ft and air-taxiing at 10 kt for 30 s to a second pad, and one
         climbing vertically at 500 ft/min
  case3  a helicopter landing on its pad, standing 20 s at 0 kt, then silent
  case4  a departure holding 3 minutes at the holding point at 0 kt, scattered 3-6 m, tracks
         anywhere, with a 90 s outage inside the hold, that then lines up and takes off; and one
         first seen while it holds short, held the same way, that then crosses the runway; and one
         first seen standing on the taxiway, a report exactly every 15 s, that then taxis on
  case5  taxi corners and a runway exit with reports 5-15 s apart
  case6  a departure taxiing in on 70 deg at 10 kt that stands, one of its 0 kt reports 10.5 m off
         (9.8 m west, 3.7 m south) and three near that one; and a stop-and-go queue at 3 kt on the taxiway,
         reports 3-8 m off; neither sends a true heading
  case7  a light aircraft on multilateration (positions 0-6 m off, one 20-50 m aside every 3-5
         reports, a clean track, no true heading) flying a circuit at 85 kt, reports 1 s apart
  case8  a helicopter coming in to its pad, standing 120 s, lifting off and climbing away (a line a
         second); one lifting off on reports 10-15 s apart; one standing 3 minutes, its heights 25 ft
         high
  case9  light aircraft whose reports stop on the runway: C172s accelerating from a standstill at
         2.75 kt/s lost at their rotation at 55 kt and PA28s at 60 kt, which must take off; C172s
         rejected at 60 kt braking 4 kt/s, lost at 50 kt, which must stand
  case10 landings on reports 8-12 s apart (a final at 140 kt, on the runway braking 3 kt/s to
         60 kt, then 0.5 kt/s), the roll's second report sent after its third
The geometry (runway 27 in use, a parallel taxiway on the side of the stands, exits and a
holding point) is laid out from the scenario's runway and stands as rtfeed's own scenario does.
"""
import argparse
import json
import math
import os
import random
import sys

EARTH_RADIUS_M = 6366707.019493707
KT = 1852.0 / 3600.0  # metres per second per knot
FIRST_LINE_S = 25.0   # the program has taken Billund as its park airport and the feed's clock


class Frame:
    def __init__(self, lat, lon):
        self.lat, self.lon = lat, lon
        self.cos = math.cos(math.radians(lat))

    def local(self, lat, lon):
        return (math.radians(lon - self.lon) * EARTH_RADIUS_M * self.cos,
                math.radians(lat - self.lat) * EARTH_RADIUS_M)

    def geo(self, x, y):
        return (self.lat + math.degrees(y / EARTH_RADIUS_M),
                self.lon + math.degrees(x / (EARTH_RADIUS_M * self.cos)))


def course_of(dx, dy):
    return math.degrees(math.atan2(dx, dy)) % 360.0


class Airport:
    """Runway 27 of the scenario's first runway, the taxiway beside it towards the stands."""

    def __init__(self, scenario_path):
        with open(scenario_path) as f:
            scenario = json.load(f)
        a = scenario["airports"][0]
        self.icao = a["icao"]
        self.frame = Frame(a["latitude"], a["longitude"])
        self.elevation_ft = a.get("ground_altitude_ft", a["altitude_m"] / 0.3048)
        r = a["runways"][0]
        end1 = self.frame.local(r["lat1"], r["lon1"])
        end2 = self.frame.local(r["lat2"], r["lon2"])
        self.threshold = end2  # landing towards end 1: "27" of "09/27"
        dx, dy = end1[0] - end2[0], end1[1] - end2[1]
        self.length_m = math.hypot(dx, dy)
        self.dir = (dx / self.length_m, dy / self.length_m)
        self.course = course_of(*self.dir)
        stands = [(p["bias_x_m"], p["bias_z_m"]) for p in a["parkings"]]
        mx = sum(s[0] for s in stands) / len(stands)
        my = sum(s[1] for s in stands) / len(stands)
        left = (-self.dir[1], self.dir[0])
        side = (mx - end2[0]) * left[0] + (my - end2[1]) * left[1]
        self.side = left if side >= 0 else (-left[0], -left[1])
        lanes = [(s[0] - end2[0]) * self.side[0] + (s[1] - end2[1]) * self.side[1] - 45.0 for s in stands]
        self.taxiway_m = min(max(min(l for l in lanes if l > 0) - 40.0, 90.0), 180.0)
        self.apron_m = min(lanes)  # the stands' lanes begin here

    def at(self, along, off):
        """A point `along` metres from the threshold of 27 and `off` metres towards the stands."""
        return (self.threshold[0] + self.dir[0] * along + self.side[0] * off,
                self.threshold[1] + self.dir[1] * along + self.side[1] * off)


class Path:
    """A polyline whose corners are arcs of the given radius, driven by distance."""

    def __init__(self, points, radius=30.0):
        p = [points[0]]
        radii = [math.inf]  # of the piece that ends at each point
        for i in range(1, len(points) - 1):
            a, b, c = points[i - 1], points[i], points[i + 1]
            u = unit(b[0] - a[0], b[1] - a[1])
            w = unit(c[0] - b[0], c[1] - b[1])
            turn = math.acos(max(-1.0, min(1.0, u[0] * w[0] + u[1] * w[1])))
            if turn < 1e-6:
                p.append(b)
                radii.append(math.inf)
                continue
            cut = min(radius * math.tan(turn / 2), 0.45 * dist(a, b), 0.45 * dist(b, c))
            r = cut / math.tan(turn / 2)
            start = (b[0] - u[0] * cut, b[1] - u[1] * cut)
            sign = 1.0 if u[0] * w[1] - u[1] * w[0] > 0 else -1.0  # turning left: positive
            centre = (start[0] - u[1] * r * sign, start[1] + u[0] * r * sign)
            a0 = math.atan2(start[1] - centre[1], start[0] - centre[0])
            steps = max(2, int(turn * r / 2.0))
            for k in range(steps + 1):
                ang = a0 + sign * turn * k / steps
                p.append((centre[0] + r * math.cos(ang), centre[1] + r * math.sin(ang)))
                radii.append(math.inf if k == 0 else r)
        p.append(points[-1])
        radii.append(math.inf)
        self.pts, self.radii = p, radii
        self.s = [0.0]
        for i in range(1, len(p)):
            self.s.append(self.s[-1] + dist(p[i - 1], p[i]))
        self.length = self.s[-1]

    def index(self, s):
        i = 1
        while i < len(self.pts) - 1 and self.s[i] < s:
            i += 1
        return i

    def at(self, s):
        s = max(0.0, min(self.length, s))
        i = self.index(s)
        a, b = self.pts[i - 1], self.pts[i]
        seg = self.s[i] - self.s[i - 1]
        f = 0.0 if seg <= 0 else (s - self.s[i - 1]) / seg
        return (a[0] + (b[0] - a[0]) * f, a[1] + (b[1] - a[1]) * f), course_of(b[0] - a[0], b[1] - a[1])

    def radius(self, s):
        return self.radii[self.index(max(0.0, min(self.length, s)))]


def unit(x, y):
    n = math.hypot(x, y)
    return (x / n, y / n)


def dist(a, b):
    return math.hypot(b[0] - a[0], b[1] - a[1])


class Motion:
    """An aircraft's true state by second: pieces of (duration, function of seconds into it)."""

    def __init__(self, start):
        self.start = start
        self.pieces = []
        self.end = start

    def add(self, duration, state):
        self.pieces.append((self.end, duration, state))
        self.end += duration

    def drive(self, path, v0, cruise, accel, elevation, stop=None, brake=1.0):
        """Along `path` from v0 knots towards `cruise`, changing by `accel` kt/s, slower in the
        corners (1 m/s2 sideways); with `stop` set, braking by `brake` kt/s to that speed at the
        end. Returns the seconds it takes."""
        ds = 1.0
        n = max(1, int(math.ceil(path.length / ds)))
        ds = path.length / n
        lim = [min(cruise * KT, math.sqrt(1.0 * path.radius(i * ds))) for i in range(n + 1)]
        v = [v0 * KT] + [0.0] * n
        for i in range(1, n + 1):
            if v[i - 1] > lim[i]:
                v[i] = max(lim[i], math.sqrt(max(0.0, v[i - 1] ** 2 - 2.0 * accel * KT * ds)))
            else:
                v[i] = min(lim[i], math.sqrt(v[i - 1] ** 2 + 2.0 * accel * KT * ds))
        if stop is not None:
            v[n] = min(v[n], stop * KT)
            for i in range(n - 1, -1, -1):
                v[i] = min(v[i], math.sqrt(v[i + 1] ** 2 + 2.0 * brake * KT * ds))
        t = [0.0]
        for i in range(1, n + 1):
            t.append(t[-1] + ds / max(0.05, 0.5 * (v[i - 1] + v[i])))

        def state(tau):
            lo, hi = 0, n
            while hi - lo > 1:
                mid = (lo + hi) // 2
                if t[mid] <= tau:
                    lo = mid
                else:
                    hi = mid
            f = 0.0 if t[hi] <= t[lo] else min(1.0, max(0.0, (tau - t[lo]) / (t[hi] - t[lo])))
            s_ = (lo + f) * ds
            pos, course = path.at(s_)
            return dict(pos=pos, gs=(v[lo] + (v[hi] - v[lo]) * f) / KT, course=course, alt=elevation, ground=True)

        self.add(t[-1], state)
        return t[-1]

    def hold(self, duration, pos, course, alt, ground=True):
        self.add(duration, lambda tau: dict(pos=pos, gs=0.0, course=course, alt=alt, ground=ground))

    def at(self, t):
        for start, duration, state in self.pieces:
            if t <= start + duration:
                return state(t - start)
        start, duration, state = self.pieces[-1]
        return state(duration)


class Feed:
    """The reports of one aircraft as a real feed brings them."""

    def __init__(self, rnd, key, callsign, actype, category, reg="null", origin="null", dest="null",
                 source="adsb_icao"):
        self.rnd = rnd
        self.key, self.callsign, self.actype, self.category = key, callsign, actype, category
        # Only "adsb_icao" reports carry the nose's true heading (an older transponder, or
        # multilateration, sends none).
        self.source = source
        self.reg, self.origin, self.dest = reg, origin, dest
        self.lines = []  # (send, stamp, text)
        self.reported = []  # (stamp, true state) of each report

    def speed(self, kt):
        """A reported speed: 3-5 kt off either way, whole knots, 5 kt steps above 100 kt."""
        if kt <= 0.0:
            return 0
        off = self.rnd.choice((-1, 1)) * self.rnd.uniform(3.0, 5.0) if kt > 2.0 else self.rnd.uniform(-1.0, 1.0)
        v = max(0.0, kt + off)
        return int(5 * round(v / 5.0)) if v > 100.0 else int(round(v))

    def report(self, frame, t, st, scatter=(3.0, 8.0), track=None, vs=0.0, at=None):
        """One report of the true state `st`: its position scattered by `scatter` metres (or the
        fixed position `at`, a fix the transponder holds), its height and speed with the feed's
        noise, the track `track` (else the course), the heading the nose's."""
        rnd = self.rnd
        r, b = rnd.uniform(*scatter), rnd.uniform(0.0, 2.0 * math.pi)
        x, y = st["pos"][0] + r * math.sin(b), st["pos"][1] + r * math.cos(b)
        lat, lon = at if at is not None else frame.geo(x, y)
        alt = st["alt"] + rnd.uniform(-30.0, 30.0)
        gs = self.speed(st["gs"])
        heading = (st.get("heading", st["course"]) + rnd.uniform(-2.0, 2.0)) % 360.0
        trk = track if track is not None else (st["course"] + rnd.uniform(-2.0, 2.0)) % 360.0
        fields = [""] * 29
        fields[0] = "RTF"
        fields[1] = str(self.key)
        fields[2] = f"{lat:.6f}"
        fields[3] = f"{lon:.6f}"
        fields[4] = f"{alt:.0f}"
        fields[5] = f"{vs:.0f}"
        fields[6] = "0" if st["ground"] else "1"
        fields[7] = f"{trk:.1f}"
        fields[8] = f"{gs}"
        fields[9] = self.callsign
        fields[10] = self.actype
        fields[11] = self.reg
        fields[12] = self.origin
        fields[13] = self.dest
        fields[14] = "0"
        fields[17] = self.source
        fields[20] = "-1" if st["ground"] else f"{st['gs']:.0f}"
        fields[23] = "0.0"
        fields[25] = f"{heading:.1f}"
        fields[28] = self.category
        text = ",".join(fields)
        self.reported.append((t, st))
        self.lines.append([t, t, text])
        return lat, lon

    def play(self, frame, motion, spacing, until=None, gaps=(), scatter=None, track=None, fix_on_ground=False):
        """Reports from the motion's start to `until` (its end), `spacing` (lo, hi) seconds apart,
        none inside the `gaps` (from, to) of feed time. Standing (0 kt): scattered by `scatter`;
        with `track` "wander" a track anywhere from 0 to 359 (a standing aircraft has no way,
        its transponder sends what it has), the heading still the nose's; with `fix_on_ground`
        standing on the ground, the position of its first report there again and again (a
        transponder whose fix holds while it stands)."""
        until = motion.end if until is None else until
        t = motion.start
        fix = None
        while t <= until + 1e-9:
            if not any(g0 <= t < g1 for g0, g1 in gaps):
                st = motion.at(t)
                standing = st["gs"] == 0.0
                kw = {}
                if scatter is not None and standing:
                    kw["scatter"] = scatter
                if fix_on_ground and standing and st["ground"] and fix is not None:
                    kw["at"] = fix
                trk = None
                if standing and track == "wander":
                    trk = self.rnd.uniform(0.0, 359.9)
                vs = st.get("vs", 0.0)
                reported = self.report(frame, t, st, track=trk, vs=vs, **kw)
                if fix_on_ground and standing and st["ground"] and fix is None:
                    fix = reported
                if not (standing and st["ground"]):
                    fix = None
            t += self.rnd.uniform(*spacing)

    def play_mlat(self, frame, motion, spacing):
        """Multilateration's reports from the motion's start to its end, `spacing` (lo, hi) seconds
        apart: positions 0-6 m off, one 20-50 m aside every 3-5 reports; the clean track, no true
        heading (the feed's source says so)."""
        rnd = self.rnd
        t, jump = motion.start, rnd.randint(3, 5)
        while t <= motion.end:
            st = motion.at(t)
            r, b = rnd.uniform(0.0, 6.0), rnd.uniform(0.0, 2.0 * math.pi)
            x, y = st["pos"][0] + r * math.sin(b), st["pos"][1] + r * math.cos(b)
            jump -= 1
            if jump == 0:
                r, b = rnd.uniform(20.0, 50.0), rnd.uniform(0.0, 2.0 * math.pi)
                x, y = x + r * math.sin(b), y + r * math.cos(b)
                jump = rnd.randint(3, 5)
            self.report(frame, t, st, track=st["course"], vs=st.get("vs", 0.0), at=frame.geo(x, y))
            t += spacing[0] if spacing[0] == spacing[1] else rnd.uniform(*spacing)

    def noisy_delivery(self, twice=0.2, late=0.08):
        """A fifth of the reports twice (a second receiver, up to 1.5 s later, the same stamp),
        some late: sent after the next report, with their own stamp."""
        out = []
        n = len(self.lines)
        for i, (send, stamp, text) in enumerate(self.lines):
            if 0 < i < n - 1 and self.rnd.random() < late:
                nxt = self.lines[i + 1][0]
                send = nxt + self.rnd.uniform(0.2, 1.0)
            out.append((send, stamp, text))
            if self.rnd.random() < twice:
                out.append((send + self.rnd.uniform(0.2, 1.5), stamp, text))
        return out


def script_line(send, stamp, text):
    if abs(send - stamp) < 1e-9:
        return f"{send:.2f} {text}"
    return f"{send:.2f}@{stamp:.2f} {text}"


def write_case(folder, name, title, feeds):
    lines = []
    for f in feeds:
        lines.extend(f.noisy_delivery())
    lines.sort(key=lambda l: l[0])
    with open(os.path.join(folder, name + ".txt"), "w") as out:
        out.write(f"# {title}\n# rtfeed --script: SEND[@STAMP] LINE, seconds since the feed began\n")
        for send, stamp, text in lines:
            out.write(script_line(send, stamp, text) + "\n")
    return max(l[0] for l in lines)


def case1(ap, rnd_seed, first_key):
    """Exit arrivals and roll-outs whose reports stop while they slow down."""
    feeds, aircraft = [], []
    elev = ap.elevation_ft
    airframes = [("EZY", "A20N"), ("BAW", "A20N"), ("AFR", "A320"), ("RYR", "B738"), ("KLM", "B738")]
    for i in range(5):
        rnd = random.Random(rnd_seed * 100 + i)
        airline, actype = airframes[i]
        callsign = f"{airline}{7100 + i}"
        # A high-speed exit off the runway at 20 degrees towards the taxiway; each its own exit.
        along = 1100.0 + 330.0 * i
        angle = math.radians(20.0)
        exit_end = ap.at(along + ap.taxiway_m / math.tan(angle), ap.taxiway_m)
        start = ap.at(along + 30.0 * math.cos(angle), 30.0 * math.sin(angle))  # 30 m onto the exit
        path = Path([start, exit_end], 30.0)
        final = rnd.choice((44.0, 45.0, 46.0))
        m = Motion(FIRST_LINE_S + 30.0 * i)
        m.drive(path, 60.0, final, 1.0, elev)
        f = Feed(rnd, first_key + i, callsign, actype, "A3", origin="LGW", dest="BLL")
        # Reports stop as it reaches its taxi speed, still on the exit.
        f.play(ap.frame, m, (1.0, 3.0), until=m.start + (60.0 - final))
        feeds.append(f)
        aircraft.append(dict(key=f.key, callsign=callsign, role="exit at 60 kt slowing to %d kt" % final,
                             last_line=f.lines[-1][0]))
    for i in range(5):
        rnd = random.Random(rnd_seed * 100 + 50 + i)
        airline, actype = airframes[(i + 2) % 5]
        callsign = f"{airline}{7200 + i}"
        # Touched down some 400 m in; first seen 200 m later at 121 kt, braking 1.5 kt/s.
        path = Path([ap.at(600.0, 0.0), ap.at(ap.length_m - 100.0, 0.0)])
        m = Motion(FIRST_LINE_S + 15.0 + 30.0 * i)
        # Its reports stop at 100 kt, long before it would need to brake harder for the runway's end.
        m.drive(path, 121.0, 20.0, 1.5, elev)
        f = Feed(rnd, first_key + 10 + i, callsign, actype, "A3", origin="CDG", dest="BLL")
        f.play(ap.frame, m, (1.0, 3.0), until=m.start + (121.0 - 100.0) / 1.5)
        feeds.append(f)
        aircraft.append(dict(key=f.key, callsign=callsign, role="roll-out at 121 kt braking, lost at 100 kt",
                             last_line=f.lines[-1][0]))
    return feeds, aircraft, {}


def helicopter_pads(ap):
    """Pads on open ground beyond the apron, away from the stands and the taxiway."""
    a = ap.at(-250.0, ap.apron_m + 150.0)
    b = (a[0] - ap.dir[0] * 154.0, a[1] - ap.dir[1] * 154.0)  # 10 kt for 30 s
    c = ap.at(-250.0, ap.apron_m + 260.0)
    d = ap.at(-450.0, ap.apron_m + 260.0)
    return a, b, c, d


def case2(ap, seed, first_key):
    """A helicopter air-taxiing at 30 ft between two pads, one climbing vertically."""
    elev = ap.elevation_ft
    pad_a, pad_b, pad_c, _ = helicopter_pads(ap)
    course_ab = course_of(pad_b[0] - pad_a[0], pad_b[1] - pad_a[1])
    rnd = random.Random(seed * 100 + 1)
    m = Motion(FIRST_LINE_S)
    m.hold(20.0, pad_a, course_ab, elev)
    # Lifts to 30 ft in 10 s, hovers 5 s, air-taxis at 10 kt for 30 s, hovers 5 s, sets down.
    m.add(10.0, lambda tau: dict(pos=pad_a, gs=0.0, course=course_ab, alt=elev + 3.0 * tau, ground=tau < 2.0,
                                 vs=180.0))
    m.hold(5.0, pad_a, course_ab, elev + 30.0, ground=False)
    air_taxi_start = m.end
    m.add(30.0, lambda tau: dict(pos=(pad_a[0] + (pad_b[0] - pad_a[0]) * tau / 30.0,
                                      pad_a[1] + (pad_b[1] - pad_a[1]) * tau / 30.0),
                                 gs=10.0, course=course_ab, alt=elev + 30.0, ground=False))
    air_taxi_end = m.end
    m.hold(5.0, pad_b, course_ab, elev + 30.0, ground=False)
    m.add(10.0, lambda tau: dict(pos=pad_b, gs=0.0, course=course_ab, alt=elev + 30.0 - 3.0 * tau,
                                 ground=tau > 8.0, vs=-180.0))
    m.hold(40.0, pad_b, course_ab, elev)
    taxi = Feed(rnd, first_key, "CHX31", "EC35", "A7", reg="D-HDRA")
    taxi.play(ap.frame, m, (1.0, 3.0))

    rnd = random.Random(seed * 100 + 2)
    m = Motion(FIRST_LINE_S + 5.0)
    m.hold(20.0, pad_c, 0.0, elev)
    climb_start = m.end
    # Straight up at 500 ft/min to 600 ft, then away north climbing on at 60 kt.
    m.add(72.0, lambda tau: dict(pos=pad_c, gs=0.0, course=0.0, alt=elev + 500.0 * tau / 60.0,
                                 ground=tau < 1.0, vs=500.0))
    m.add(40.0, lambda tau: dict(pos=(pad_c[0], pad_c[1] + 60.0 * KT * tau * min(1.0, tau / 10.0)),
                                 gs=60.0 * min(1.0, tau / 10.0), course=0.0,
                                 alt=elev + 600.0 + 800.0 * tau / 60.0, ground=False, vs=800.0))
    climber = Feed(rnd, first_key + 1, "CHX07", "EC35", "A7", reg="D-HBIL")
    climber.play(ap.frame, m, (1.0, 3.0))
    aircraft = [dict(key=taxi.key, callsign=taxi.callsign, role="air taxi at 30 ft, 10 kt for 30 s",
                     air_taxi=[air_taxi_start, air_taxi_end], height_ft=30),
                dict(key=climber.key, callsign=climber.callsign, role="vertical climb at 500 ft/min",
                     climb_start=climb_start, climb_fpm=500)]
    return [taxi, climber], aircraft, {}


def case3(ap, seed, first_key):
    """A helicopter landing on its pad, standing 20 s at 0 kt, then silent."""
    elev = ap.elevation_ft
    _, _, _, pad = helicopter_pads(ap)
    rnd = random.Random(seed * 100 + 3)
    # From 1.2 km out at 500 ft and 50 kt, slowing to a hover over the pad, then down.
    approach = 1200.0
    course = (ap.course + 90.0) % 360.0  # from the runway's side
    far = (pad[0] - math.sin(math.radians(course)) * approach, pad[1] - math.cos(math.radians(course)) * approach)
    m = Motion(FIRST_LINE_S)

    def approaching(tau, span=60.0):
        f = 1.0 - (1.0 - tau / span) ** 2
        return dict(pos=(far[0] + (pad[0] - far[0]) * f, far[1] + (pad[1] - far[1]) * f),
                    gs=max(0.0, 78.0 * (1.0 - tau / span)), course=course, alt=elev + 500.0 - 470.0 * f,
                    ground=False, vs=-470.0)
    m.add(60.0, approaching)
    m.add(10.0, lambda tau: dict(pos=pad, gs=0.0, course=course, alt=elev + 30.0 - 3.0 * tau, ground=tau > 9.0,
                                 vs=-180.0))
    landed = m.end
    m.hold(20.0, pad, course, elev)
    f = Feed(rnd, first_key, "CHX12", "EC35", "A7", reg="D-HXYZ")
    # Reports 2-6 s apart; standing on its pad its transponder holds one fix.
    f.play(ap.frame, m, (2.0, 6.0), fix_on_ground=True)
    aircraft = [dict(key=f.key, callsign=f.callsign, role="lands, stands 20 s at 0 kt, then silent",
                     landed=landed, last_line=f.lines[-1][0], heading=course)]
    return [f], aircraft, {}


def case4(ap, seed, first_key):
    """A departure holding 3 minutes at the holding point with a 90 s outage inside."""
    elev = ap.elevation_ft
    rnd = random.Random(seed * 100 + 4)
    holding = ap.at(60.0, 90.0)
    on_taxiway = ap.at(60.0, ap.taxiway_m)
    before = ap.at(360.0, ap.taxiway_m)
    hold_course = (course_of(ap.side[0], ap.side[1]) + 180.0) % 360.0  # facing the runway
    m = Motion(FIRST_LINE_S)
    m.drive(Path([before, on_taxiway, holding], 30.0), 15.0, 15.0, 0.6, elev, stop=0.0, brake=1.5)
    hold_start = m.end
    m.hold(180.0, holding, hold_course, elev)
    hold_end = m.end
    # Then onto the runway and off: lined up, rolling to 140 kt, climbing away.
    line_up = ap.at(20.0, 0.0)
    m.drive(Path([holding, ap.at(60.0, 30.0), line_up, ap.at(1300.0, 0.0)], 35.0), 0.0, 140.0, 2.5, elev)
    lift = ap.at(1300.0, 0.0)
    m.add(30.0, lambda tau: dict(pos=(lift[0] + ap.dir[0] * 150.0 * KT * tau, lift[1] + ap.dir[1] * 150.0 * KT * tau),
                                 gs=150.0, course=ap.course, alt=elev + 2000.0 * tau / 60.0, ground=False,
                                 vs=2000.0))
    f = Feed(rnd, first_key, "BAW815", "A20N", "A3", reg="G-TTNA", origin="BLL", dest="LHR")
    outage = (hold_start + 50.0, hold_start + 140.0)
    f.play(ap.frame, m, (5.0, 15.0), gaps=[outage], scatter=(3.0, 6.0), track="wander")
    aircraft = [dict(key=f.key, callsign=f.callsign, role="holds 3 min at the holding point, 90 s outage",
                     hold=[hold_start, hold_end], hold_heading=hold_course, holding=ap.frame.geo(*holding),
                     outage=list(outage))]
    # Another, first seen while it already holds short at the far end (the program started, or
    # the aircraft came into the feed, during its hold): 3 minutes at 0 kt with the same scatter,
    # wandering tracks and outage, then it crosses the runway at 10 kt.
    rnd = random.Random(seed * 100 + 7)
    far_hold = ap.at(ap.length_m - 60.0, 90.0)
    m = Motion(FIRST_LINE_S)
    m.hold(180.0, far_hold, hold_course, elev)
    far_end = m.end
    m.drive(Path([far_hold, ap.at(ap.length_m - 60.0, -90.0), ap.at(ap.length_m - 60.0, -160.0)], 30.0),
            0.0, 10.0, 1.0, elev, stop=0.0, brake=1.0)
    # An operator whose A20N the stand-in simulator has a livery of: an aircraft no livery fits is
    # never created.
    g = Feed(rnd, first_key + 1, "EZY1417", "A20N", "A3", reg="G-UZHB", origin="BLL", dest="CPH")
    far_outage = (FIRST_LINE_S + 50.0, FIRST_LINE_S + 140.0)
    g.play(ap.frame, m, (5.0, 15.0), gaps=[far_outage], scatter=(3.0, 6.0), track="wander")
    aircraft.append(dict(key=g.key, callsign=g.callsign, role="first seen holding 3 min, 90 s outage, crosses",
                         hold=[FIRST_LINE_S, far_end], hold_heading=hold_course, holding=ap.frame.geo(*far_hold),
                         outage=list(far_outage)))
    # A third, first seen standing on the taxiway with a report exactly every 15 s (the feed's
    # slowest), its track steady: 2 minutes, then it taxis on.
    rnd = random.Random(seed * 100 + 11)
    wait = ap.at(1000.0, ap.taxiway_m)
    wait_course = (ap.course + 180.0) % 360.0
    m = Motion(FIRST_LINE_S + 20.0)
    m.hold(120.0, wait, wait_course, elev)
    wait_end = m.end
    m.drive(Path([wait, ap.at(600.0, ap.taxiway_m)], 30.0), 0.0, 15.0, 0.6, elev, stop=0.0, brake=0.8)
    k = Feed(rnd, first_key + 2, "KLM1508", "B738", "A3", reg="PH-BXC", origin="BLL", dest="AMS")
    k.play(ap.frame, m, (15.0, 15.0))
    aircraft.append(dict(key=k.key, callsign=k.callsign, role="first seen standing, a report every 15 s",
                         hold=[FIRST_LINE_S + 20.0, wait_end], hold_heading=wait_course,
                         holding=ap.frame.geo(*wait), outage=[0.0, 0.0]))
    return [f, g, k], aircraft, {}


def case5(ap, seed, first_key):
    """Taxi corners and a runway exit with reports 5-15 s apart."""
    elev = ap.elevation_ft
    feeds, aircraft = [], []
    # A taxi from the taxiway's west end along it, right-angle corners onto a connector and back.
    rnd = random.Random(seed * 100 + 5)
    w = ap.at(1900.0, ap.taxiway_m)
    corners = [w, ap.at(1500.0, ap.taxiway_m), ap.at(1500.0, ap.taxiway_m - 70.0),
               ap.at(1200.0, ap.taxiway_m - 70.0), ap.at(1200.0, ap.taxiway_m), ap.at(800.0, ap.taxiway_m)]
    m = Motion(FIRST_LINE_S)
    m.drive(Path(corners, 25.0), 15.0, 15.0, 0.6, elev, stop=0.0, brake=0.8)
    f = Feed(rnd, first_key, "KLM1342", "B738", "A3", reg="PH-BXA", origin="BLL", dest="AMS")
    f.play(ap.frame, m, (5.0, 15.0))
    feeds.append(f)
    aircraft.append(dict(key=f.key, callsign=f.callsign, role="taxi with four right-angle corners at 15 kt"))
    # An arrival leaving the runway at a right-angle exit at 15 kt, then the taxiway east.
    rnd = random.Random(seed * 100 + 6)
    exit_at = 2300.0
    path = Path([ap.at(1300.0, 0.0), ap.at(exit_at, 0.0), ap.at(exit_at, ap.taxiway_m),
                 ap.at(exit_at - 500.0, ap.taxiway_m)], 40.0)
    m = Motion(FIRST_LINE_S + 10.0)
    m.drive(path, 60.0, 15.0, 1.2, elev, stop=0.0, brake=0.8)
    f = Feed(rnd, first_key + 1, "EZY7143", "A20N", "A3", reg="G-UZHA", origin="LGW", dest="BLL")
    f.play(ap.frame, m, (5.0, 15.0))
    feeds.append(f)
    aircraft.append(dict(key=f.key, callsign=f.callsign, role="runway exit at right angles and a taxiway corner"))
    return feeds, aircraft, {}


def case6(ap, seed, first_key):
    """A standing aircraft's scatter at Billund and a stop-and-go queue, without true headings."""
    elev = ap.elevation_ft
    course = 70.0
    way = (math.sin(math.radians(course)), math.cos(math.radians(course)))
    feeds, aircraft = [], []
    # Taxiing in on 70 deg at 10 kt, then standing: a 0 kt report where it stops, four within
    # 1.5 m of it 10 s apart, one 9.8 m west and 3.7 m south, three within 1.5 m of that one.
    rnd = random.Random(seed * 100 + 8)
    start = ap.at(900.0, ap.taxiway_m + 150.0)
    stop = (start[0] + way[0] * 10.0 * KT * 40.0, start[1] + way[1] * 10.0 * KT * 40.0)
    m = Motion(FIRST_LINE_S)
    m.drive(Path([start, stop], 30.0), 10.0, 10.0, 1.0, elev, stop=0.0, brake=2.0)
    stands_at = m.end
    m.hold(90.0, stop, course, elev)
    f = Feed(rnd, first_key, "DLH2SC", "A20N", "A3", reg="D-AINA", origin="BLL", dest="FRA", source="adsb_other")
    f.play(ap.frame, m, (2.0, 2.0), until=stands_at - 0.5)
    jumped = (stop[0] - 9.8, stop[1] - 3.7)
    for i in range(9):
        centre = stop if i < 5 else jumped
        r, b = (0.0 if i == 0 else rnd.uniform(0.0, 1.5)), rnd.uniform(0.0, 2.0 * math.pi)
        at = ap.frame.geo(centre[0] + r * math.sin(b), centre[1] + r * math.cos(b))
        f.report(ap.frame, stands_at + 10.0 * i, m.at(stands_at + 10.0 * i), track=rnd.uniform(0.0, 359.9), at=at)
    feeds.append(f)
    aircraft.append(dict(key=f.key, callsign=f.callsign, role="stands; one report 10.5 m off, three near it",
                         hold=[stands_at, stands_at + 90.0], hold_heading=course, holding=ap.frame.geo(*stop),
                         outage=[0.0, 0.0]))
    # A queue on the parallel taxiway, away from the stands (stopping within reach of one, an
    # aircraft parks there): 10 s at 3 kt and 20 s standing in turn, reports 2-6 s apart and 3-8 m off.
    rnd = random.Random(seed * 100 + 9)
    q0 = ap.at(1400.0, ap.taxiway_m)
    q_way = ap.dir
    q_course = ap.course
    m = Motion(FIRST_LINE_S)
    for i in range(6):
        here = (q0[0] + q_way[0] * 3.0 * KT * 10.0 * i, q0[1] + q_way[1] * 3.0 * KT * 10.0 * i)
        m.add(10.0, lambda tau, here=here: dict(pos=(here[0] + q_way[0] * 3.0 * KT * tau,
                                                     here[1] + q_way[1] * 3.0 * KT * tau),
                                                gs=3.0, course=q_course, alt=elev, ground=True))
        there = (here[0] + q_way[0] * 3.0 * KT * 10.0, here[1] + q_way[1] * 3.0 * KT * 10.0)
        m.hold(20.0, there, q_course, elev)
    g = Feed(rnd, first_key + 1, "DLH3SC", "A20N", "A3", reg="D-AINB", origin="BLL", dest="MUC", source="adsb_other")
    g.play(ap.frame, m, (2.0, 6.0), scatter=(3.0, 8.0), track="wander")
    feeds.append(g)
    aircraft.append(dict(key=g.key, callsign=g.callsign, role="stop-and-go queue at 3 kt", queue=[FIRST_LINE_S, m.end],
                         queue_heading=q_course))
    return feeds, aircraft, {}


def case7(ap, seed, first_key):
    """A light aircraft on multilateration flying a circuit at 85 kt, 1000 ft above the field."""
    rnd = random.Random(seed * 100 + 10)
    v = 85.0 * KT
    alt = ap.elevation_ft + 1000.0
    # Downwind, a rate-one turn onto the runway's course, a straight, another turn back, a
    # straight: (seconds, turn in deg/s), sampled every 0.1 s.
    legs = [(60.0, 0.0), (60.0, 3.0), (60.0, 0.0), (60.0, 3.0), (40.0, 0.0)]
    pos = ap.at(2500.0, -1200.0)
    course = (ap.course + 180.0) % 360.0
    samples = []
    for seconds, rate in legs:
        for _ in range(int(round(seconds / 0.1))):
            samples.append((pos, course))
            pos = (pos[0] + math.sin(math.radians(course)) * v * 0.1, pos[1] + math.cos(math.radians(course)) * v * 0.1)
            course = (course + rate * 0.1) % 360.0
    samples.append((pos, course))
    m = Motion(FIRST_LINE_S)

    def state(tau):
        p, c = samples[min(len(samples) - 1, int(round(tau / 0.1)))]
        return dict(pos=p, gs=85.0, course=c, alt=alt, ground=False)

    m.add(0.1 * (len(samples) - 1), state)
    f = Feed(rnd, first_key, "OYDAT", "DA40", "A1", reg="OY-DAT", source="mlat")
    f.play_mlat(ap.frame, m, (1.0, 1.0))
    truth = []
    for i in range(int(m.end - m.start) + 1):
        st = m.at(m.start + i)
        truth.append([m.start + i, *ap.frame.geo(*st["pos"]), st["course"]])
    return [f], [dict(key=f.key, callsign=f.callsign, role="circuit at 85 kt on multilateration", truth=truth)], {}


def case8(ap, seed, first_key):
    """Helicopters over the feed's range: a pad visit, a sparse departure, a pressure error."""
    elev = ap.elevation_ft
    _, _, pad_c, pad_d = helicopter_pads(ap)
    course = (ap.course + 90.0) % 360.0
    rad = math.radians(course)
    feeds, aircraft = [], []

    # An air ambulance: 40 s in to its pad from 300 ft at -450 ft/min slowing 30 -> 0 kt, 120 s
    # there at 0 kt, straight up at 600 ft/min for 30 s, then away climbing on to 1,320 ft and
    # speeding up to 110 kt; a line a second.
    rnd = random.Random(seed * 100 + 7)
    m = Motion(FIRST_LINE_S)

    def coming(tau):
        left = 30.0 * KT * (40.0 - tau) ** 2 / 80.0
        return dict(pos=(pad_c[0] - math.sin(rad) * left, pad_c[1] - math.cos(rad) * left),
                    gs=30.0 * (1.0 - tau / 40.0), course=course, alt=elev + 300.0 - 7.5 * tau, ground=False,
                    vs=-450.0)
    m.add(40.0, coming)
    landed = m.end
    m.hold(120.0, pad_c, course, elev)
    lift = m.end
    m.add(30.0, lambda tau: dict(pos=pad_c, gs=0.0, course=course, alt=elev + 10.0 * tau, ground=tau < 1.0,
                                 vs=600.0))

    def away(tau):
        gs = min(110.0, 2.0 * tau)
        way = KT * (tau * tau if gs < 110.0 else 3025.0 + 110.0 * (tau - 55.0))
        return dict(pos=(pad_c[0] + math.sin(rad) * way, pad_c[1] + math.cos(rad) * way), gs=gs, course=course,
                    alt=elev + 300.0 + 10.0 * tau, ground=False, vs=600.0)
    m.add(102.0, away)
    f = Feed(rnd, first_key, "CHX41", "EC35", "A7", reg="D-HVIS")
    f.play(ap.frame, m, (1.0, 1.0), fix_on_ground=True)
    feeds.append(f)
    aircraft.append(dict(key=f.key, callsign=f.callsign, role="pad visit: in, 120 s on its pad, away",
                         landed=landed, lift=lift, climb_fpm=600))

    # A departure on a sparse feed: 60 s on its pad, then the same lift and climb, reports 10-15 s apart.
    rnd = random.Random(seed * 100 + 8)
    m = Motion(FIRST_LINE_S + 5.0)
    m.hold(60.0, pad_d, course, elev)
    lift = m.end
    m.add(30.0, lambda tau: dict(pos=pad_d, gs=0.0, course=course, alt=elev + 10.0 * tau, ground=tau < 1.0,
                                 vs=600.0))
    m.add(60.0, lambda tau: dict(pos=(pad_d[0] + math.sin(rad) * KT * tau * tau, pad_d[1] + math.cos(rad) * KT * tau * tau),
                                 gs=2.0 * tau, course=course, alt=elev + 300.0 + 10.0 * tau, ground=False, vs=600.0))
    f = Feed(rnd, first_key + 1, "CHX42", "EC35", "A7", reg="D-HSPA")
    f.play(ap.frame, m, (10.0, 15.0), fix_on_ground=True)
    feeds.append(f)
    aircraft.append(dict(key=f.key, callsign=f.callsign, role="departure, reports 10-15 s apart",
                         lift=lift, climb_fpm=600))

    # Standing three minutes on its pad, its heights 25 ft high (a pressure error), lines 1-2 s apart.
    rnd = random.Random(seed * 100 + 9)
    pad_e = ap.at(-650.0, ap.apron_m + 260.0)
    m = Motion(FIRST_LINE_S + 10.0)
    m.hold(180.0, pad_e, course, elev + 25.0)
    f = Feed(rnd, first_key + 2, "CHX43", "EC35", "A7", reg="D-HPRE")
    f.play(ap.frame, m, (1.0, 2.0), fix_on_ground=True)
    feeds.append(f)
    aircraft.append(dict(key=f.key, callsign=f.callsign, role="standing, heights 25 ft high", standing=True))
    return feeds, aircraft, {}


def case9(ap, seed, first_key):
    """Light aircraft's take-offs lost at rotation, and rejected take-offs lost after the abort."""
    feeds, aircraft = [], []
    elev = ap.elevation_ft
    kinds = [("C172", 55.0, None)] * 4 + [("P28A", 60.0, None)] * 2 + [("C172", 60.0, 50.0)] * 4
    for i, (actype, top, lost) in enumerate(kinds):
        rnd = random.Random(seed * 100 + 90 + i)
        callsign = f"OYL{10 + i}"
        # Five at a time along the runway, each on a stretch of its own; the next five later.
        along = 150.0 + 550.0 * (i % 5)
        path = Path([ap.at(along, 0.0), ap.at(along + 500.0, 0.0)])
        m = Motion(FIRST_LINE_S + 10.0 * (i % 5) + 150.0 * (i // 5))
        m.hold(15.0, ap.at(along, 0.0), ap.course, elev)
        rolls = m.end
        if lost is None:
            m.drive(path, 0.0, top, 2.75, elev)
            until = rolls + top / 2.75
            role = f"take-off at {top:.0f} kt, lost at rotation"
        else:
            # Up to `top` at 3 kt/s, then braking at 4 kt/s: lost at `lost` kt, 2.5 s after the abort.
            m.drive(Path([ap.at(along, 0.0), ap.at(along + 0.5 * top * KT * top / 3.0 + 0.5 * (top + lost) * KT *
                                                     (top - lost) / 4.0, 0.0)]), 0.0, top, 3.0, elev, stop=lost,
                    brake=4.0)
            until = m.end
            role = f"rejected take-off at {top:.0f} kt, lost at {lost:.0f} kt"
        f = Feed(rnd, first_key + i, callsign, actype, "A1", reg=f"OY-L{10 + i}", origin="BLL", dest="RKE")
        f.play(ap.frame, m, (1.0, 3.0), until=until)
        feeds.append(f)
        aircraft.append(dict(key=f.key, callsign=callsign, role=role, last_line=f.lines[-1][0]))
    return feeds, aircraft, {}


def final_at_140(ap, seconds):
    """A final at 140 kt and 700 ft/min for `seconds` onto the threshold, along the runway."""
    final_m = 140.0 * KT * seconds

    def final(tau):
        return dict(pos=ap.at(-final_m + 140.0 * KT * tau, 0.0), gs=140.0, course=ap.course,
                    alt=ap.elevation_ft + 700.0 * (seconds - tau) / 60.0, ground=False, vs=-700.0)
    return final


def case10(ap, seed, first_key):
    """Sparse landings: reports 8-12 s apart, the roll's second sent after its third."""
    elev = ap.elevation_ft
    feeds, aircraft = [], []
    course = ap.course
    for i in range(4):
        rnd = random.Random(seed * 100 + 90 + i)
        # A final at 140 kt and 700 ft/min for 60 s onto the threshold; on the runway braking at
        # 3 kt/s to 60 kt, then at 0.5 kt/s to 30 kt.
        m = Motion(FIRST_LINE_S + 45.0 * i)

        def roll(tau):
            braked = min(tau, 80.0 / 3.0)
            rolled = max(tau - 80.0 / 3.0, 0.0)
            along = ((140.0 - 1.5 * braked) * braked + (60.0 - 0.25 * rolled) * rolled) * KT
            gs = 140.0 - 3.0 * braked - 0.5 * rolled
            return dict(pos=ap.at(along, 0.0), gs=gs, course=course, alt=elev, ground=True)
        m.add(60.0, final_at_140(ap, 60.0))
        touchdown = m.end
        m.add(80.0 / 3.0 + 60.0, roll)
        f = Feed(rnd, first_key + i, f"DLH{4300 + i}", "A20N", "A3", origin="FRA", dest="BLL")
        f.play(ap.frame, m, (8.0, 12.0))
        # The roll's second report comes in after its third.
        on_ground = [k for k, l in enumerate(f.lines) if l[0] >= touchdown]
        late, after = on_ground[1], on_ground[2]
        f.lines[late][0] = f.lines[after][0] + 0.5
        feeds.append(f)
        aircraft.append(dict(key=f.key, callsign=f.callsign, role="landing, reports 8-12 s apart, one late",
                             touchdown=touchdown, threshold=ap.frame.geo(*ap.at(0.0, 0.0)), course=course))
    return feeds, aircraft, {}


def case11(ap, seed, first_key):
    """Touch-and-goes on multilateration: the climb away is sent while the aircraft is on its final."""
    elev = ap.elevation_ft
    feeds, aircraft = [], []
    course = ap.course
    for i in range(4):
        rnd = random.Random(seed * 100 + 110 + i)
        # A final at 140 kt and 700 ft/min for 40 s onto the threshold; 10 s on the runway at
        # 135 kt; the climb away at 2,000 ft/min speeding up to 160 kt.
        m = Motion(FIRST_LINE_S + 60.0 * i)
        roll_m = 135.0 * KT * 10.0

        def roll(tau):
            return dict(pos=ap.at(135.0 * KT * tau, 0.0), gs=135.0, course=course, alt=elev, ground=True)

        def climb(tau):
            gs = min(140.0 + tau, 160.0)
            return dict(pos=ap.at(roll_m + (140.0 + gs) / 2.0 * KT * tau, 0.0), gs=gs, course=course,
                        alt=elev + 2000.0 * tau / 60.0, ground=False, vs=2000.0)
        m.add(40.0, final_at_140(ap, 40.0))
        touchdown = m.end
        m.add(10.0, roll)
        lift = m.end
        m.add(40.0, climb)
        f = Feed(rnd, first_key + i, f"DLH{4400 + i}", "A20N", "A3", origin="BLL", dest="BLL", source="mlat")
        f.play_mlat(ap.frame, m, (2.0, 4.0))
        feeds.append(f)
        aircraft.append(dict(key=f.key, callsign=f.callsign, role="touch-and-go, reports 2-4 s apart, multilateration",
                             touchdown=touchdown, lift=lift, climb_fpm=2000.0))
    return feeds, aircraft, {}


CASES = [
    ("case1", "a roll that slows: exit arrivals and roll-outs whose reports stop", case1),
    ("case2", "rotorcraft that lift off slowly: an air taxi at 30 ft and a vertical climb", case2),
    ("case3", "a landed helicopter whose reports stop", case3),
    ("case4", "a departure standing at the holding point, with an outage", case4),
    ("case5", "taxi corners and a runway exit with sparse reports", case5),
    ("case6", "a standing aircraft's scatter and a stop-and-go queue, no true heading", case6),
    ("case7", "a light aircraft on multilateration flying a circuit", case7),
    ("case8", "helicopters: a pad visit, a sparse departure, a pressure error", case8),
    ("case9", "light aircraft's take-offs lost at rotation and rejected ones", case9),
    ("case10", "sparse landings whose roll's second report comes late", case10),
    ("case11", "touch-and-goes on multilateration", case11),
]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    here = os.path.dirname(os.path.abspath(__file__))
    parser.add_argument("--scenario", default=os.path.join(here, "..", "..", "data", "scenario", "EKBI.json"))
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("output")
    args = parser.parse_args()
    ap = Airport(args.scenario)
    os.makedirs(args.output, exist_ok=True)
    summary = {"airport": ap.icao, "elevation_ft": ap.elevation_ft, "cases": {}}
    for n, (name, title, make) in enumerate(CASES):
        feeds, aircraft, extra = make(ap, args.seed, 4100000 + 100 * n)
        last = write_case(args.output, name, title, feeds)
        summary["cases"][name] = dict(title=title, aircraft=aircraft, last_send=last, **extra)
    with open(os.path.join(args.output, "cases.json"), "w") as f:
        json.dump(summary, f, indent=1)
    return 0


if __name__ == "__main__":
    sys.exit(main())
