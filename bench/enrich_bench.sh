#!/usr/bin/env bash
# Builds Corvana (release) and runs the enrichment benchmark inside a fresh
# network namespace (needs root).   bench/enrich_bench.sh [ROUNDS]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh release >/dev/null
exec scripts/in-sandbox.sh build/bench/enrich_bench "${1:-20}"
