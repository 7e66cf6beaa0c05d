#!/usr/bin/env bash
# End-to-end benchmark of zev-fsmonitor with the installed Git on a synthetic
# repository. See README.md beside this script.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)

usage() {
  cat <<'EOF'
usage: bench/e2e/run.sh [--exe PATH] [--walk-bench PATH] [--dir PATH] [--files N]
                        [--dirs N] [--runs N] [--hook-runs N] [--start-runs N]
                        [--export DIR] [--cache DIR] [--million]

  --exe PATH        zev-fsmonitor to measure (default: build the release
                    configuration into build/release, as scripts/run does)
  --walk-bench PATH notify_bench, for the bare kernel walk over the tree
                    (default: build it into build/release)
  --dir PATH        parent of the temporary repository (default: $TMPDIR or /tmp)
  --files N         files in the repository (default 100000)
  --dirs N          leaf directories holding them (default 10000)
  --runs N          runs of each git status benchmark (default 20)
  --hook-runs N     runs of the hook round trip (default 200)
  --start-runs N    runs of start-to-ready (default 10)
  --export DIR      also keep hyperfine's JSON and Markdown results in DIR
  --cache DIR       keep the generated, committed repository in DIR/repo and
                    reuse it when it was made with the same --files and --dirs
  --million         1,000,000 files in 100,000 directories, cached (default
                    cache: ${XDG_CACHE_HOME:-$HOME/.cache}/zev-fsmonitor/e2e-1m)
EOF
}

exe=""
walk_bench=""
parent=${TMPDIR:-/tmp}
files=100000
dirs=10000
runs=20
hook_runs=200
start_runs=10
export_dir=""
cache=""
million=false
# Git's own daemon on the same trees, the figure to stay under.
rss_target_mb=7.0

positive() {
  [[ $2 =~ ^[1-9][0-9]*$ ]] || { echo "run.sh: $1 needs a positive integer, got '$2'" >&2; exit 2; }
}

while (($#)); do
  case $1 in
    --exe) exe=${2:?--exe needs a path}; shift 2 ;;
    --walk-bench) walk_bench=${2:?--walk-bench needs a path}; shift 2 ;;
    --dir) parent=${2:?--dir needs a path}; shift 2 ;;
    --files) positive "$1" "${2:-}"; files=$2; shift 2 ;;
    --dirs) positive "$1" "${2:-}"; dirs=$2; shift 2 ;;
    --runs) positive "$1" "${2:-}"; runs=$2; shift 2 ;;
    --hook-runs) positive "$1" "${2:-}"; hook_runs=$2; shift 2 ;;
    --start-runs) positive "$1" "${2:-}"; start_runs=$2; shift 2 ;;
    --export) export_dir=${2:?--export needs a path}; shift 2 ;;
    --cache) cache=${2:?--cache needs a path}; shift 2 ;;
    --million) million=true; shift ;;
    -h | --help) usage; exit 0 ;;
    *) usage >&2; exit 2 ;;
  esac
done

if $million; then
  files=1000000
  dirs=100000
  rss_target_mb=24.0
  [[ -n $cache ]] || cache=${XDG_CACHE_HOME:-$HOME/.cache}/zev-fsmonitor/e2e-1m
fi

log() { printf '\n== %s\n' "$*" >&2; }

# --- tools -------------------------------------------------------------------

missing=()
command -v hyperfine >/dev/null || missing+=(hyperfine)
command -v python3 >/dev/null || missing+=(python3)
command -v git >/dev/null || missing+=(git)
if ((${#missing[@]})); then
  sudo_cmd=()
  if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi
  log "installing ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi

targets=()
[[ -n $exe ]] || targets+=(zev-fsmonitor)
[[ -n $walk_bench ]] || targets+=(notify_bench)
if ((${#targets[@]})); then
  log "building the release configuration"
  "$root/scripts/setup" >&2
  cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DZEV_BUILD_TESTS=OFF -DZEV_BUILD_BENCH=ON >&2
  cmake --build "$root/build/release" --target "${targets[@]}" >&2
  [[ -n $exe ]] || exe=$root/build/release/src/main/zev-fsmonitor
  [[ -n $walk_bench ]] || walk_bench=$root/build/release/bench/notify/notify_bench
fi
for program in "$exe" "$walk_bench"; do
  [[ -x $program ]] || { echo "run.sh: not an executable: $program" >&2; exit 2; }
done
exe=$(cd "$(dirname "$exe")" && pwd)/$(basename "$exe")
walk_bench=$(cd "$(dirname "$walk_bench")" && pwd)/$(basename "$walk_bench")

# The daemon watches every directory.
watches=$(cat /proc/sys/fs/inotify/max_user_watches 2>/dev/null || echo 0)
if ((watches < dirs + dirs / 100 + 10)); then
  echo "run.sh: warning: fs.inotify.max_user_watches is $watches, below the $dirs+ directories to watch" >&2
fi

# --- temporary repository and clean-up -----------------------------------------

mkdir -p "$parent"
work=$(mktemp -d "$(cd "$parent" && pwd)/zev-e2e.XXXXXX")
repo=$work/repo
if [[ -n $cache ]]; then
  mkdir -p "$cache"
  cache=$(cd "$cache" && pwd)
  repo=$cache/repo
fi
# A daemon on an empty repository: the part of the memory that does not
# grow with the tree.
empty=$work/empty
daemon_pid=""
daemon_pids=()

cleanup() {
  local status=$?
  trap - EXIT INT TERM
  local r pid
  for r in "$repo" "$empty"; do
    if [[ -d $r/.git ]]; then
      "$exe" stop --repo "$r" >/dev/null 2>&1 || true
    fi
  done
  # A daemon that did not stop: end the ones this run started, by their ids.
  # `stop` returns before the process has gone, so give each up to 10 s.
  for pid in "${daemon_pids[@]}"; do
    local tries=0
    while kill -0 "$pid" 2>/dev/null && ((tries++ < 100)); do sleep 0.1; done
    if kill -0 "$pid" 2>/dev/null; then
      kill "$pid" 2>/dev/null || true
    fi
  done
  # A cached repository is kept as it was generated. The hook goes first:
  # through it the reset would start a daemon again.
  if [[ -n $cache && -f $cache/generated && -d $repo/.git ]]; then
    git -C "$repo" config --unset core.fsmonitor 2>/dev/null || true
    git -C "$repo" reset -q --hard 2>/dev/null || true
  fi
  rm -rf -- "$work"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Git sees only this run's configuration.
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config GIT_CONFIG_NOSYSTEM=1
unset GIT_DIR GIT_WORK_TREE GIT_INDEX_FILE GIT_OBJECT_DIRECTORY GIT_COMMON_DIR \
  GIT_CEILING_DIRECTORIES GIT_CONFIG GIT_CONFIG_GLOBAL GIT_CONFIG_COUNT
mkdir -p "$HOME"
git config --global user.name bench
git config --global user.email bench@example.invalid
git config --global init.defaultBranch main
# No background repacking that would change the tree between measurements.
git config --global gc.auto 0
git config --global maintenance.auto false

# hyperfine's --shell=none splits its commands like a POSIX shell.
q() { printf "'%s'" "${1//\'/\'\\\'\'}"; }

# --- repository ----------------------------------------------------------------

if [[ -n $cache && -d $repo/.git && $(cat "$cache/generated" 2>/dev/null) == "$files $dirs" ]]; then
  log "reusing $files files in $dirs directories under $repo"
else
  log "generating $files files in $dirs directories under $repo"
  SECONDS=0
  [[ -z $cache ]] || rm -rf -- "$repo" "$cache/generated"
  git init -q "$repo"
  python3 "$here/generate.py" "$repo" "$files" "$dirs"
  git -C "$repo" add -A
  git -C "$repo" commit -q -m "synthetic tree"
  [[ -z $cache ]] || echo "$files $dirs" >"$cache/generated"
  echo "generated and committed in ${SECONDS}s" >&2
fi
git init -q "$empty"

git -C "$repo" config core.untrackedCache true
git -C "$repo" config core.fsmonitor "$exe hook"
git -C "$repo" config core.fsmonitorHookVersion 2
cd "$repo"

# The files that "100 changed files" rewrites before every run, spread evenly.
changed=$work/changed.list
git ls-files >"$work/tracked.list"
step=$((files > 100 ? files / 100 : 1))
awk -v s="$step" '(NR - 1) % s == 0 && n++ < 100' "$work/tracked.list" >"$changed"
cat >"$work/change-100.sh" <<EOF
#!/bin/sh
cd $(q "$repo") || exit 1
stamp=\$(date +%s%N)
while IFS= read -r f; do printf 'changed %s\n' "\$stamp" >"\$f"; done <$(q "$changed")
EOF
cat >"$work/stop-daemon.sh" <<EOF
#!/bin/sh
$(q "$exe") stop --repo $(q "$repo") >/dev/null 2>&1
exit 0
EOF
# The cheapest hook Git can run: it answers the token it was given and no
# path, so the index stays as it is.
cat >"$work/token-hook.sh" <<'EOF'
#!/bin/sh
printf '%s\0' "$2"
EOF
chmod +x "$work/change-100.sh" "$work/stop-daemon.sh" "$work/token-hook.sh"

# --- measurements ----------------------------------------------------------------

results=()
bench() {
  local name=$1
  shift
  log "$name"
  hyperfine -N --style basic --export-json "$work/$name.json" \
    --export-markdown "$work/$name.md" "$@" >&2
  results+=("$name")
}

# The daemon's process id, from the process holding its endpoint.
find_daemon_pid() {
  local endpoint inode fd
  endpoint=$("$exe" path --repo "${1:-$repo}")
  inode=$(awk -v p="$endpoint" '$8 == p { print $7; exit }' /proc/net/unix)
  [[ -n $inode ]] || return 1
  for fd in /proc/[0-9]*/fd/*; do
    if [[ $(readlink "$fd" 2>/dev/null) == "socket:[$inode]" ]]; then
      fd=${fd#/proc/}
      echo "${fd%%/*}"
      return 0
    fi
  done
  return 1
}

memory=()
daemon_rss_kb=""
record_memory() {
  daemon_pid=$(find_daemon_pid) || { echo "run.sh: no daemon answers" >&2; exit 1; }
  daemon_pids+=("$daemon_pid")
  local rss hwm
  rss=$(awk '/^VmRSS:/ { print $2, $3 }' "/proc/$daemon_pid/status")
  hwm=$(awk '/^VmHWM:/ { print $2, $3 }' "/proc/$daemon_pid/status")
  memory+=("$(printf '%-34s VmRSS %10s   VmHWM %10s   (pid %s)' "$1" "$rss" "$hwm" "$daemon_pid")")
  [[ -n $daemon_rss_kb ]] || daemon_rss_kb=${rss%% *}
}

bench start-to-ready --runs "$start_runs" \
  --prepare "$(q "$work/stop-daemon.sh")" \
  --command-name "zev-fsmonitor start" "$(q "$exe") start"
# The kernel calls of the daemon's watch walk alone, on the same tree.
read -r bare_walk walked_dirs < <("$walk_bench" --walk "$repo")
echo "bare kernel walk: ${bare_walk}s over $walked_dirs directories" >&2
# The last measured start left a daemon; start a fresh one to measure.
"$work/stop-daemon.sh"
"$exe" start
record_memory "after start (idle)"
"$exe" start --repo "$empty"
empty_pid=$(find_daemon_pid "$empty") || { echo "run.sh: no daemon answers" >&2; exit 1; }
daemon_pids+=("$empty_pid")
empty_rss_kb=$(awk '/^VmRSS:/ { print $2 }' "/proc/$empty_pid/status")
"$exe" stop --repo "$empty" >/dev/null
memory+=("$(printf '%-34s VmRSS %7s kB' "empty repository, after start" "$empty_rss_kb")")
per_dir=$(awk -v a="$daemon_rss_kb" -v b="$empty_rss_kb" -v n="$walked_dirs" \
  'BEGIN { printf "%.1f", (a - b) * 1024 / n }')
memory+=("$(printf '%-34s %10s bytes (VmRSS beyond a daemon on an empty repository, %s directories)' \
  "per watched directory" "$per_dir" "$walked_dirs")")

# A current token, so that the hook answers with no changed path.
token=$("$exe" query | tr '\0' '\n' | head -n 1)
bench hook-round-trip --warmup 20 --runs "$hook_runs" \
  --command-name "zev-fsmonitor hook 2 <token>" "$(q "$exe") hook 2 $(q "$token")" \
  --command-name "zev-fsmonitor path (no IPC)" "$(q "$exe") path" \
  --command-name "/bin/true" "/bin/true"

bench git-status-no-change --warmup 3 --runs "$runs" \
  --command-name "git status (hook)" "git status" \
  --command-name "git status (token-only hook)" \
  "git -c core.fsmonitor=$(q "$work/token-hook.sh") status" \
  --command-name "git status (no hook)" "git -c core.fsmonitor=false status"

bench git-status-100-changed --warmup 3 --runs "$runs" \
  --prepare "$(q "$work/change-100.sh")" \
  --command-name "git status (hook), 100 changed" "git status" \
  --command-name "git status (no hook), 100 changed" "git -c core.fsmonitor=false status"

record_memory "after the git status runs"

# --- report ------------------------------------------------------------------------

if [[ -n $export_dir ]]; then
  mkdir -p "$export_dir"
  for name in "${results[@]}"; do cp "$work/$name.json" "$work/$name.md" "$export_dir/"; done
fi

echo
echo "zev-fsmonitor end-to-end: $files files in $dirs directories, $(git --version), $(nproc) cores"
python3 - "$work" "${results[@]}" <<'EOF'
import json, sys
work, names = sys.argv[1], sys.argv[2:]
print(f"{'benchmark':38s} {'median':>9s} {'mean':>9s} {'stddev':>9s} {'min':>9s} {'runs':>5s}")
for name in names:
    for r in json.load(open(f"{work}/{name}.json"))["results"]:
        ms = lambda v: f"{v * 1e3:7.2f}ms"
        print(f"{r['command']:38s} {ms(r['median'])} {ms(r['mean'])} {ms(r['stddev'] or 0)} "
              f"{ms(r['min'])} {len(r['times']):5d}")
EOF
echo
echo "daemon memory:"
printf '  %s\n' "${memory[@]}"

echo
echo "targets (medians):"
python3 - "$work" "$bare_walk" "$daemon_rss_kb" "$rss_target_mb" <<'EOF'
import json, sys
work, bare, rss_kb, rss_target = sys.argv[1], float(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4])
def median(name, command):
    for r in json.load(open(f"{work}/{name}.json"))["results"]:
        if r["command"] == command:
            return r["median"]
    raise SystemExit(f"run.sh: no result for {command}")
def line(what, value, limit, unit):
    verdict = "met" if value <= limit else "MISSED"
    print(f"  {what:50s} {value:8.3f}{unit} (target <= {limit:.3f}{unit}) {verdict}")
hook = median("hook-round-trip", "zev-fsmonitor hook 2 <token>")
true = median("hook-round-trip", "/bin/true")
line("hook 2 <token> / /bin/true", hook / true, 2.0, "x")
ours = median("git-status-no-change", "git status (hook)")
token = median("git-status-no-change", "git status (token-only hook)")
line("git status (hook) / (token-only hook)", ours / token, 1.05, "x")
line("daemon VmRSS after start", rss_kb / 1024, rss_target, " MB")
start = median("start-to-ready", "zev-fsmonitor start")
line(f"start to ready (bare walk {bare * 1e3:.1f} ms)", start * 1e3, 1.3 * bare * 1e3 + 30, " ms")
full = median("git-status-no-change", "git status (no hook)")
print(f"  {'git status (hook) / (no hook), for scale':50s} {ours / full:8.3f}x")
EOF
