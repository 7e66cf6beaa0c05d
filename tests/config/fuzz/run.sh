#!/usr/bin/env bash
# Builds the configuration parser's fuzz target (the ZEV_FUZZ build: clang 16,
# libc++ and libFuzzer) and runs it for a bounded time (seconds, default 60)
# over the fixture corpus. Needs clang-16, libc++-16-dev, libc++abi-16-dev and
# libclang-rt-16-dev.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)
seconds=${1:-60}
out=${ZEV_FUZZ_BUILD:-$root/build/fuzz}

cmake -S "$root" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 -DZEV_FUZZ=ON >/dev/null
cmake --build "$out" --target config_parse_fuzz

corpus="$out/corpus/config"
mkdir -p "$corpus"
cp "$root"/tests/config/fixtures/* "$corpus/"
"$out/tests/config/fuzz/config_parse_fuzz" -max_total_time="$seconds" -timeout=10 \
  -rss_limit_mb=4096 -print_final_stats=1 "$corpus"
