# What the headless desktops (desktop.sh, wayland-desktop.sh) share: failing
# with the logs, waiting, and ending every process of the session. Sourced
# once the caller has set session_name, session (its folder), started (the
# pids it starts, oldest first) and TARVANE_DESKTOP_ID.

fail() {
  echo "$session_name: $1" >&2
  local log
  for log in "$session"/*.log; do
    [ -s "$log" ] || continue
    echo "--- $(basename "$log")" >&2
    tail -n 20 "$log" >&2
  done
  exit 1
}

# Polls a command every 50 ms until it succeeds, for at most $1 seconds.
wait_for() {
  local seconds=$1; shift
  local tries=$((seconds * 20))
  while [ "$tries" -gt 0 ]; do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.05
    tries=$((tries - 1))
  done
  return 1
}

# Pids of the processes that carry this session's marker (one grep over all
# of them: a busy machine has thousands).
marked_pids() {
  grep -lzx "TARVANE_DESKTOP_ID=$TARVANE_DESKTOP_ID" /proc/[0-9]*/environ 2>/dev/null \
    | sed -n 's|^/proc/\([0-9]*\)/environ$|\1|p' | grep -vx "$$"
}

# True while the process exists and is not a zombie.
alive() {
  local state
  state=$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null) || return 1
  [ -n "$state" ] && [ "$state" != Z ]
}

end_pids() {
  local pid tries
  [ $# -gt 0 ] || return 0
  kill -TERM "$@" 2>/dev/null
  for pid in "$@"; do
    tries=40
    while alive "$pid" && [ "$tries" -gt 0 ]; do sleep 0.05; tries=$((tries - 1)); done
    alive "$pid" && kill -KILL "$pid" 2>/dev/null
  done
  wait "$@" 2>/dev/null
  return 0
}

teardown() {
  trap - EXIT INT TERM HUP
  # First what the command left behind and what D-Bus or the compositor
  # started (the accessibility registry, Xwayland, kglobalaccel), while the
  # buses still run.
  local rest pid kept=() i
  mapfile -t rest < <(marked_pids)
  for pid in "${rest[@]}"; do
    [[ " ${started[*]} " == *" $pid "* ]] || kept+=("$pid")
  done
  end_pids "${kept[@]}"
  for ((i = ${#started[@]} - 1; i >= 0; i--)); do
    end_pids "${started[i]}"
  done
  mapfile -t rest < <(marked_pids)
  end_pids "${rest[@]}"
  rm -rf "$session"
}
trap teardown EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP
