#!/usr/bin/env bash
# One timed libFuzzer run of a harness, started from a copy of its seed corpus
# (the corpus in the tree is never written). An input that makes the harness
# fail is kept in ARTIFACTS.   usage: run_fuzzer.sh PROGRAM SEEDS SECONDS ARTIFACTS
set -euo pipefail
program=$1 seeds=$2 seconds=$3 artifacts=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
[ -d "$seeds" ] && cp -r "$seeds"/. "$work"/
mkdir -p "$artifacts"
"$program" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$artifacts/" "$work"
