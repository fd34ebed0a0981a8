#!/bin/bash
# Runs every fuzz target until it has run at least its share of inputs, in
# several processes where a target is slow, PARALLEL processes at a time, and
# prints each target's figures. New inputs go to OUT/new/NAME/PART; the
# committed corpora are only read. Afterwards `fuzz/campaign.sh merge OUT`
# merges each target's seeds and new inputs into OUT/merged/NAME (at most 300
# files), ready to replace fuzz/corpus/NAME. RUNS_NAME (e.g. RUNS_heic=2000000)
# sets one target's share instead of RUNS, for topping up an earlier run.
#
#   fuzz/campaign.sh run OUT [TARGET...]     (BUILD=build-fuzz RUNS=10000000 PARALLEL=7 CPUS=8-14)
#   fuzz/campaign.sh report OUT
#   fuzz/campaign.sh merge OUT
set -u
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD:-$ROOT/build-fuzz}
RUNS=${RUNS:-10000000}
PARALLEL=${PARALLEL:-7}
CPUS=${CPUS:-}
mode=${1:?run, report or merge}
OUT=${2:?output folder}
shift 2
# System libraries' own leaks (GLib's type system, dav1d's refused chunks) are
# not ours; see the suppression file.
export LSAN_OPTIONS="suppressions=$ROOT/scripts/lsan-suppressions.txt:print_suppressions=0"

max_len() {
    case $1 in
        gif) echo 8192 ;;
        profile|profile_writes|midi|playlist) echo 4096 ;;
        mci) echo 512 ;;
        *) echo 16384 ;;
    esac
}
# Processes a target's inputs are spread over (the slow targets get more).
parts() {
    case $1 in
        heic|avif) echo 8 ;;
        profile) echo 8 ;;
        profile_writes|playlist) echo 6 ;;
        jpeg) echo 4 ;;
        gif) echo 2 ;;
        *) echo 1 ;;
    esac
}
ALL="png midi mci webp bmp gif jpeg heic avif profile profile_writes playlist"

case $mode in
run)
    targets=${*:-$ALL}
    mkdir -p "$OUT/new" "$OUT/log" "$OUT/artifacts"
    jobs=()
    for t in $targets; do
        n=$(parts "$t")
        share=RUNS_$t
        runs=${!share:-$RUNS}
        for ((p = 0; p < n; p++)); do jobs+=("$t $p $(( (runs + n - 1) / n )) $(max_len "$t")"); done
    done
    export OUT BUILD ROOT CPUS
    printf '%s\n' "${jobs[@]}" | xargs -P "$PARALLEL" -L 1 bash -c '
        t=$0 p=$1 runs=$2 len=$3
        mkdir -p "$OUT/new/$t/$p" "$OUT/artifacts/$t"
        pin=()
        [ -n "$CPUS" ] && pin=(taskset -c "$CPUS")
        nice -n 19 "${pin[@]}" "$BUILD/fuzz/fuzz_$t" -runs="$runs" -max_len="$len" \
            -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 \
            -artifact_prefix="$OUT/artifacts/$t/" "$OUT/new/$t/$p" "$ROOT/fuzz/corpus/$t" \
            > "$OUT/log/$t.$p.txt" 2>&1
        echo "$t part $p: exit $?"
    '
    ;;
report)
    printf '%-15s %12s %6s %6s %6s %s\n' target inputs cov ft parts "crashes/timeouts/ooms"
    for t in $ALL; do
        ls "$OUT"/log/$t.*.txt >/dev/null 2>&1 || continue
        sum=$(cat "$OUT"/log/$t.*.txt | awk '/stat::number_of_executed_units/ {s += $2} END {print s + 0}')
        cov=$(cat "$OUT"/log/$t.*.txt | grep -o 'cov: [0-9]*' | awk '{if ($2 > m) m = $2} END {print m + 0}')
        ft=$(cat "$OUT"/log/$t.*.txt | grep -o 'ft: [0-9]*' | awk '{if ($2 > m) m = $2} END {print m + 0}')
        np=$(ls "$OUT"/log/$t.*.txt | wc -l)
        c=$(ls "$OUT/artifacts/$t" 2>/dev/null | grep -c '^crash-\|^leak-')
        to=$(ls "$OUT/artifacts/$t" 2>/dev/null | grep -c '^timeout-')
        oom=$(ls "$OUT/artifacts/$t" 2>/dev/null | grep -c '^oom-')
        printf '%-15s %12s %6s %6s %6s %s\n' "$t" "$sum" "$cov" "$ft" "$np" "$c/$to/$oom"
    done
    ;;
merge)
    for t in $ALL; do
        [ -d "$OUT/new/$t" ] || continue
        rm -rf "$OUT/merged/$t"
        mkdir -p "$OUT/merged/$t"
        nice -n 19 "$BUILD/fuzz/fuzz_$t" -merge=1 -max_len=$(max_len "$t") -rss_limit_mb=2048 -timeout=10 \
            "$OUT/merged/$t" "$ROOT/fuzz/corpus/$t" "$OUT"/new/$t/* > "$OUT/log/merge.$t.txt" 2>&1
        echo "$t: $(ls "$OUT/merged/$t" | wc -l) files"
    done
    ;;
esac
