#!/usr/bin/env bash
# Builds in Release without the window (the benchmarks drive the core and the headless program) and runs
# the benchmarks; each prints its figures against a reference of the same run.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DTESSARIN_CORE_ONLY=ON >/dev/null
cmake --build build-bench
# Each program takes the options it knows and passes over the others.
build-bench/bench/bench_engine "$@"
build-bench/bench/bench_net "$@"
# The same with the web console serving ten pollers of the queue and an event listener: the ratios should match.
build-bench/bench/bench_net --web-load "$@"
build-bench/bench/bench_hotfolder "$@"
build-bench/bench/bench_history "$@"
build-bench/bench/bench_history_export "$@"
