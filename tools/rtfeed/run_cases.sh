#!/usr/bin/env bash
# Runs the program against the stand-ins once per case of tools/rtfeed/cases.py: the simulator
# stand-in plays Billund as scripts/run has it, and rtfeed plays the case's timed script. Then it
# prints the figures of each case from the simulator's trace (SimTrace.csv) and Log.txt.
#
#   tools/rtfeed/run_cases.sh BUILD_FOLDER [CASE ...]      (cases: case1 ... case11, default all)
#
# BUILD_FOLDER holds a build of the program (quorvel, refdata_enc, airport_archive), from this
# tree or from another checkout of it; it is built there first when it is a configured build
# folder. rtfeed comes from this tree (its build/release, built when needed) unless RTFEED names
# one that knows --script. Each case runs in its own program folder,
# run/cases/NAME/CASE (NAME: QUORVEL_CASES_NAME, else the build folder's checkout and folder name),
# with its own ports, so that cases and builds may run side by side; the cases of one call run
# at once. The program folder keeps Log.txt, SimTrace.csv, the script (case.txt) and what rtfeed
# sent (sent.txt). QUORVEL_CASES_SEED (default 1) is the seed of the scripts' noise; a seed other
# than 1 runs in a folder of its own (NAME-seedN).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
if [ $# -lt 1 ] || [ ! -d "$1" ]; then
  echo "usage: $0 BUILD_FOLDER [CASE ...]   (a build folder of the program, say build/release)" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
shift
cases=("$@")
[ ${#cases[@]} -eq 0 ] && cases=(case1 case2 case3 case4 case5 case6 case7 case8 case9 case10 case11)
for c in "${cases[@]}"; do
  [[ "$c" =~ ^case([1-9]|1[01])$ ]] || { echo "no case '$c' (case1 ... case11)" >&2; exit 2; }
done
jobs=${QUORVEL_JOBS:-3}

echo "Building the program in $build ..."
if [ -f "$build/CMakeCache.txt" ]; then
  cmake --build "$build" -j "$jobs" --target quorvel refdata_enc airport_archive >/dev/null
fi
[ -x "$build/quorvel" ] || { echo "$build holds no program (quorvel)" >&2; exit 2; }

rtfeed=${RTFEED:-}
if [ -z "$rtfeed" ]; then
  own=$root/build/release
  if [ ! -f "$own/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$own" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVEL_TESTS=OFF -DQUORVEL_BENCH=OFF >/dev/null
  fi
  cmake --build "$own" -j "$jobs" --target rtfeed >/dev/null
  rtfeed=$own/tools/rtfeed/rtfeed
fi
"$rtfeed" --help | grep -- '--script' >/dev/null || { echo "$rtfeed knows no --script" >&2; exit 2; }

source_of=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt" 2>/dev/null || true)
seed=${QUORVEL_CASES_SEED:-1}
[[ "$seed" =~ ^[0-9]+$ ]] || { echo "QUORVEL_CASES_SEED '$seed' is no whole number" >&2; exit 2; }
name=${QUORVEL_CASES_NAME:-$(basename "${source_of:-$(dirname "$build")}")-$(basename "$build")}
[ "$seed" = 1 ] || name=$name-seed$seed
out=$root/run/cases/$name
mkdir -p "$out"
out=$(cd "$out" && pwd)
python3 "$root/tools/rtfeed/cases.py" --scenario "$root/data/scenario/EKBI.json" --seed "$seed" "$out/scripts" >/dev/null

# Ports of this name's runs: apart from scripts/run's and from other names' (a name's cases take
# 4 ports each from a base between 20000 and 29552, 48 ports apart).
base=$((20000 + $(printf '%s' "$name" | cksum | cut -d' ' -f1) % 200 * 48))

run_case() {
  local case=$1 n=${1#case}
  local prog=$out/$case
  mkdir -p "$prog"
  exec 9>>"$prog/run-case.lock"
  if ! flock -n 9; then
    echo "$case: another run holds $prog" >&2
    return 255
  fi
  # Long enough for the script, the program's 30 s of delay and what comes after its last line.
  local last duration
  last=$(python3 -c 'import json,sys; print(int(json.load(open(sys.argv[1]))["cases"][sys.argv[2]]["last_send"]))' \
    "$out/scripts/cases.json" "$case")
  duration=$((last + 150))
  rm -rf "$prog/appdata" "$prog/output" "$prog/Log.txt" "$prog/sent.txt" "$prog/exit-code"
  local environment
  environment=$(cd "$root" && tools/lay-out-program-folder "$prog" "$build" "$duration" 9>&-)
  (
    eval "$environment"
    # A rotorcraft livery and a light aircraft's (the sample packages have neither) in the AI
    # package the program detects, in both simulators' Community folders.
    local community livery
    for community in "$prog/appdata/roaming/Microsoft Flight Simulator/Packages/Community" \
      "$prog/sim/msfs2024/Community"; do
      livery=$community/aig-aitraffic-oci-test/SimObjects/Airplanes/EC35_CASES
      mkdir -p "$livery"
      printf '[General]\nicao_type_designator=EC35\n\n[fltsim.0]\ntitle=AIG EC35 Air Rescue\n\n[fltsim.1]\ntitle=AIG EC35 Police\n' \
        >"$livery/aircraft.cfg"
      livery=$community/aig-aitraffic-oci-test/SimObjects/Airplanes/DA40_CASES
      mkdir -p "$livery"
      printf '[General]\nicao_type_designator=DA40\n\n[fltsim.0]\ntitle=AIG DA40 Private\n' >"$livery/aircraft.cfg"
    done
    local tcp=$((base + 4 * n)) traffic=$((base + 4 * n + 1)) qnh=$((base + 4 * n + 2))
    mkdir -p "$QUORVEL_ROAMING_APPDATA/Quorvel"
    printf '<?xml version="1.0" encoding="UTF-8"?>\n<root>\n  <parameters>\n    <parameter name="PORT_NUMBER" value="%s"/>\n  </parameters>\n</root>\n' \
      "$tcp" >"$QUORVEL_ROAMING_APPDATA/Quorvel/parameters.xml"
    export QUORVEL_TRAFFIC_PORT=$traffic QUORVEL_QNH_PORT=$qnh
    cp "$out/scripts/$case.txt" "$prog/case.txt"
    cd "$prog"
    "$build/quorvel" </dev/null >quorvel.out 2>&1 &
    local quorvel=$!
    "$rtfeed" --server "127.0.0.1:$tcp" --level 2 --traffic-port "$traffic" --qnh-port "$qnh" \
      --script case.txt --sent sent.txt >rtfeed.log 2>&1 &
    local feed=$!
    local status=0
    wait $quorvel || status=$?
    kill $feed 2>/dev/null || true
    wait $feed 2>/dev/null || true
    echo "$status" >exit-code
  ) 9>&-
}

echo "Running ${cases[*]} in $out (each some 3 to 6 minutes, side by side) ..."
pids=()
for c in "${cases[@]}"; do
  run_case "$c" &
  pids+=($!)
done
failed=0
for p in "${pids[@]}"; do wait "$p" || failed=1; done

status=0
for c in "${cases[@]}"; do
  echo
  python3 "$root/tools/rtfeed/case_figures.py" "$out/scripts/cases.json" "$c" "$out/$c" || status=1
done
[ $failed -eq 0 ] || status=1
exit $status
