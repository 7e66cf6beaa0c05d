#!/usr/bin/env bash
# The opening alone: `zev-fsmonitor path` (discovery, the whole configuration,
# references and the object store, then the endpoint) on a repository with
# 100 packs, a multi-pack-index, two alternates and 100,000 packed refs.
# See README.md beside this script.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)

usage() {
  cat <<'EOF_USAGE'
usage: bench/e2e/open.sh [--exe PATH] [--baseline PATH] [--in-process PATH] [--dir PATH]
                         [--runs N] [--packs N] [--refs N] [--export DIR]

  --exe PATH        zev-fsmonitor to measure (default: build build/release)
  --baseline PATH   another zev-fsmonitor measured beside it on the same repository
  --in-process PATH open_bench (built with -DZEV_BUILD_BENCH=ON) to time the opening
                    inside one process on the same repository
  --dir PATH        parent of the temporary repositories (default: $TMPDIR or /tmp)
  --runs N          runs of each command (default 300)
  --packs N         packs in the repository (default 100)
  --refs N          packed references (default 100000)
  --export DIR      also keep hyperfine's JSON and Markdown results in DIR
EOF_USAGE
}

exe=""
baseline=""
in_process=""
parent=${TMPDIR:-/tmp}
runs=300
packs=100
refs=100000
export_dir=""

positive() {
  [[ $2 =~ ^[1-9][0-9]*$ ]] || { echo "open.sh: $1 needs a positive integer, got '$2'" >&2; exit 2; }
}

while (($#)); do
  case $1 in
    --exe) exe=${2:?--exe needs a path}; shift 2 ;;
    --baseline) baseline=${2:?--baseline needs a path}; shift 2 ;;
    --in-process) in_process=${2:?--in-process needs a path}; shift 2 ;;
    --dir) parent=${2:?--dir needs a path}; shift 2 ;;
    --runs) positive "$1" "${2:-}"; runs=$2; shift 2 ;;
    --packs) positive "$1" "${2:-}"; packs=$2; shift 2 ;;
    --refs) positive "$1" "${2:-}"; refs=$2; shift 2 ;;
    --export) export_dir=${2:?--export needs a path}; shift 2 ;;
    -h | --help) usage; exit 0 ;;
    *) usage >&2; exit 2 ;;
  esac
done

log() { printf '\n== %s\n' "$*" >&2; }
for tool in hyperfine git python3; do
  command -v "$tool" >/dev/null || { echo "open.sh: $tool is missing (bench/e2e/run.sh installs it)" >&2; exit 2; }
done

if [[ -z $exe ]]; then
  log "building the release configuration"
  cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DZEV_BUILD_TESTS=OFF >&2
  cmake --build "$root/build/release" --target zev-fsmonitor >&2
  exe=$root/build/release/src/main/zev-fsmonitor
fi
absolute() { echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }
[[ -x $exe ]] || { echo "open.sh: not an executable: $exe" >&2; exit 2; }
exe=$(absolute "$exe")
if [[ -n $in_process ]]; then
  [[ -x $in_process ]] || { echo "open.sh: not an executable: $in_process" >&2; exit 2; }
  in_process=$(absolute "$in_process")
fi
if [[ -n $baseline ]]; then
  [[ -x $baseline ]] || { echo "open.sh: not an executable: $baseline" >&2; exit 2; }
  baseline=$(absolute "$baseline")
fi

work=$(mktemp -d "$parent/zev-open-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
export HOME=$work/home GIT_CONFIG_NOSYSTEM=1 LC_ALL=C
unset GIT_DIR GIT_WORK_TREE GIT_CONFIG_GLOBAL GIT_CONFIG_COUNT XDG_CONFIG_HOME
mkdir -p "$HOME"
git config --global user.name bench
git config --global user.email bench@example.invalid
git config --global init.defaultBranch main

# A repository whose objects come in `count` packs, one per commit.
packed_repo() {
  local dir=$1 count=$2 i
  git init -q "$dir"
  git -C "$dir" config gc.auto 0
  for ((i = 0; i < count; i++)); do
    printf '%s\n' "$i" >"$dir/file-$i"
    git -C "$dir" add "file-$i"
    git -C "$dir" commit -q -m "commit $i"
    git -C "$dir" repack -q
  done
}

log "generating $packs packs, a multi-pack-index, two alternates and $refs packed refs"
SECONDS=0
repo=$work/repo
packed_repo "$repo" "$packs"
git -C "$repo" multi-pack-index write
for n in 1 2; do
  packed_repo "$work/alternate-$n" 1
  echo "$work/alternate-$n/.git/objects" >>"$repo/.git/objects/info/alternates"
done
head=$(git -C "$repo" rev-parse HEAD)
python3 - "$repo/.git/packed-refs" "$head" "$refs" <<'EOF_REFS'
import sys
path, oid, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
with open(path, "w") as out:
    out.write("# pack-refs with: peeled fully-peeled sorted \n")
    out.write(f"{oid} refs/heads/main\n")
    for i in range(count):
        out.write(f"{oid} refs/tags/t{i:07d}\n")
EOF_REFS
rm -f "$repo/.git/refs/heads/main"
echo "generated in ${SECONDS}s: $(ls "$repo/.git/objects/pack"/*.idx | wc -l) pack indexes" >&2
git -C "$repo" count-objects -v >&2
cd "$repo"

q() { printf "'%s'" "${1//\'/\'\\\'\'}"; }
commands=(--command-name "path" "$(q "$exe") path")
if [[ -n $baseline ]]; then
  commands+=(--command-name "path (baseline)" "$(q "$baseline") path")
fi
commands+=(--command-name "git rev-parse --git-dir" "git rev-parse --git-dir")
"$exe" path >/dev/null

log "opening alone"
hyperfine -N --style basic --warmup 20 --runs "$runs" --export-json "$work/open.json" \
  --export-markdown "$work/open.md" "${commands[@]}" >&2

log "summary (milliseconds)"
python3 - "$work/open.json" <<'EOF_SUMMARY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
print(f"{'command':<28} {'median':>8} {'mean':>8} {'stddev':>8} {'min':>8}")
for r in results:
    print(f"{r['command']:<28} {r['median'] * 1000:8.2f} {r['mean'] * 1000:8.2f} "
          f"{r['stddev'] * 1000:8.2f} {r['min'] * 1000:8.2f}")
EOF_SUMMARY
if [[ -n $in_process ]]; then
  log "the opening inside one process"
  "$in_process" "$repo" 3
fi
if [[ -n $export_dir ]]; then
  mkdir -p "$export_dir"
  cp "$work/open.json" "$work/open.md" "$export_dir/"
fi
