#!/usr/bin/env bash
# Writes src/app/startup-order.txt: the functions of the resident program that
# run from its start until it rests with its tray icon registered. The linker
# lays them out first and together, so the idle program keeps a few pages of
# its code mapped instead of most of them. Run it again after changing what
# happens at start-up (a stale list costs memory, never correctness).
#
#   scripts/startup-order.sh      (after scripts/build.sh; needs valgrind)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bin="$top/build/bin/tarvane"
list="$top/src/app/startup-order.txt"
[ -x "$bin" ] || { echo "startup-order: build first (scripts/build.sh)" >&2; exit 1; }
command -v valgrind >/dev/null || { echo "startup-order: needs valgrind (apt-get install valgrind)" >&2; exit 1; }

if [ "${1:-}" != --inside ]; then
  TARVANE_DESKTOP_TRAY=1 exec "$top/scripts/desktop.sh" run -- "$0" --inside
fi

# Inside the desktop: the program as the tests and the app bench start it.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/data" "$work/config"
env -u XDG_CURRENT_DESKTOP HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" \
  QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_QPA_PLATFORM=xcb \
  valgrind -q --tool=callgrind --demangle=no --callgrind-out-file="$work/profile" "$bin" \
  >"$work/out.log" 2>&1 &
pid=$!
log="$work/data/Tarvane/debug.log"
for _ in $(seq 600); do
  grep -q "démarrage — raccourci" "$log" 2>/dev/null && break
  sleep 0.1
done
grep -q "démarrage — raccourci" "$log" 2>/dev/null || { kill "$pid"; cat "$work/out.log" >&2; echo "startup-order: no start-up" >&2; exit 1; }
# Time for the tray host and the accessibility bus to ask what they ask.
sleep 5
kill -TERM "$pid"
wait "$pid" || true

# Every function callgrind saw in the program's own file, by its linker name.
python3 - "$work/profile" "$bin" "$list" <<'EOF'
import re, sys
profile, binary, out = sys.argv[1:]
objects, functions, current, found = {}, {}, None, set()
for line in open(profile, errors="replace"):
    m = re.match(r"^(c?ob)=\((\d+)\)(?: (.*))?$", line.rstrip("\n"))
    if m:
        kind, key, name = m.groups()
        if name:
            objects[key] = name
        if kind == "ob":
            current = objects.get(key)
        continue
    m = re.match(r"^(c?fn)=\((\d+)\)(?: (.*))?$", line.rstrip("\n"))
    if m:
        kind, key, name = m.groups()
        if name:
            functions[key] = name
        if kind == "fn" and current == binary:
            found.add(functions[key])
names = sorted(n for n in found if not n.startswith("0x") and " " not in n and "'" not in n)
with open(out, "w") as f:
    f.write("".join(n + "\n" for n in names))
print(f"startup-order: {len(names)} functions in {out}")
EOF
