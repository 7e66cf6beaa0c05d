#!/usr/bin/env bash
# Builds the configuration parser's fuzz target with clang 16, libc++ and
# libFuzzer, and runs it for a bounded time (seconds, default 60) over the
# fixture corpus. Needs clang-16, libc++-16-dev, libc++abi-16-dev and
# libclang-rt-16-dev.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)
seconds=${1:-60}
out=${ZEV_FUZZ_BUILD:-$root/build/fuzz-config}
mkdir -p "$out/obj" "$out/corpus"

cxx=clang++-16
flags=(-std=c++2b -stdlib=libc++ -O1 -g -fsanitize=address,fuzzer-no-link
  -DFMT_HEADER_ONLY -I"$root/src" -ffile-prefix-map="$root/=")
sources=(
  "$root"/src/bstr/utf8.cpp "$root"/src/bstr/ascii.cpp
  "$root"/src/error/*.cpp
  "$root"/src/utils/fd.cpp "$root"/src/utils/random.cpp "$root"/src/utils/parse_int.cpp
  "$root"/src/config_value/boolean.cpp "$root"/src/config_value/integer.cpp
  "$root"/src/config_value/path.cpp "$root"/src/path/path_buffer.cpp "$root"/src/path/components.cpp
  "$root"/src/config/parse/*.cpp "$root"/src/config/file/*.cpp
  "$root"/tests/config/fuzz/parse_fuzz.cpp
)
objects=()
pids=()
for source in "${sources[@]}"; do
  object="$out/obj/$(echo "${source#"$root"/}" | tr / _).o"
  objects+=("$object")
  "$cxx" "${flags[@]}" -w -c "$source" -o "$object" &
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid"; done

runtime="$("$cxx" -print-resource-dir)/lib/linux/libclang_rt.fuzzer-x86_64.a"
# The fuzzer runtime is built against gcc's standard library; ours is libc++.
libstdcxx=$(g++ -print-file-name=libstdc++.so)
"$cxx" -stdlib=libc++ -fsanitize=address "${objects[@]}" "$runtime" "$libstdcxx" \
  -o "$out/parse_fuzz"

cp "$root"/tests/config/fixtures/* "$out/corpus/"
"$out/parse_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
  -print_final_stats=1 "$out/corpus"
