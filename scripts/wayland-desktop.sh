#!/usr/bin/env bash
# A private headless Wayland desktop: a session bus, the accessibility bus
# (enabled), and a headless compositor with Xwayland, chosen by
# TARVANE_WAYLAND=kwin (default), sway or mutter.
#
#   wayland-desktop.sh run [--] COMMAND...   run COMMAND inside it; exits with its status
#   wayland-desktop.sh shell                 an interactive shell inside it
#
# COMMAND gets WAYLAND_DISPLAY, DISPLAY (Xwayland; XAUTHORITY too under KWin),
# XDG_SESSION_TYPE=wayland and XDG_CURRENT_DESKTOP (KDE, sway or GNOME); under
# sway also SWAYSOCK. Every process of the session carries
# TARVANE_DESKTOP_ID in its environment, so the ones D-Bus starts and
# re-parents are found and ended at tear-down. Several desktops can run at
# once. Quiet on success; on failure the logs of the failing step are printed.
#
# Settings, all optional:
#   TARVANE_WAYLAND=kwin|sway|mutter  the compositor (kwin)
#   TARVANE_DESKTOP_SIZE=WxH          the screen (1280x1024)
#   TARVANE_WAYLAND_DESKTOP_FILES     .desktop files to install before the
#                                     compositor starts (KWin grants fake input
#                                     and restricted D-Bus interfaces by them)
#   TARVANE_SWAY_CONFIG=FILE          lines added to sway's config (bindsym ...)
#   TARVANE_WAYLAND_KEYBOARD=0        leave sway's and mutter's seats without
#                                     the virtual keyboard kept open otherwise
#   TARVANE_WAYLAND_TIMING=1          print each step's duration
#   KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=0  make KWin's ScreenShot2 check its
#                                     callers (by default here it does not)
#
# sway refuses to run as root: as root, it runs as TARVANE_WAYLAND_USER
# (default tarvane-wl, created when missing); COMMAND still runs as root.
# sway's own commands (bindsym ... exec) run as that user and may use the
# session bus, which lets that user in.
set -uo pipefail

usage() {
  echo "usage: $(basename "$0") run [--] COMMAND... | shell" >&2
  exit 2
}

mode=${1:-}
case "$mode" in
  run) shift; [ "${1:-}" = -- ] && shift; [ $# -gt 0 ] || usage ;;
  shell) shift ;;
  *) usage ;;
esac

compositor=${TARVANE_WAYLAND:-kwin}
width_height=${TARVANE_DESKTOP_SIZE:-1280x1024}
width=${width_height%x*} height=${width_height#*x}
session=$(mktemp -d "${TMPDIR:-/tmp}/tarvane-wayland.XXXXXX") || { echo "wayland-desktop: cannot create a temporary folder" >&2; exit 1; }
chmod 700 "$session"
export TARVANE_DESKTOP_ID="tarvane-desktop-$$-$RANDOM$RANDOM"
started=()   # pids we started, oldest first
# TARVANE_WAYLAND_TIMING=1 prints how long each step took, in ms, to stderr.
step_start=$(date +%s%N) timings=
step_done() {
  local now; now=$(date +%s%N)
  timings+=" $1=$(((now - step_start) / 1000000))"
  step_start=$now
}

session_name=wayland-desktop
# shellcheck source=session-common.sh
source "$(dirname "$0")/session-common.sh"

need() { command -v "$1" >/dev/null || fail "$1 is not installed (package $2)"; }
need dbus-daemon dbus
need gdbus libglib2.0-bin
need xdpyinfo x11-utils
[ "$compositor" = sway ] && need xhost x11-xserver-utils
need Xwayland xwayland
launcher=/usr/libexec/at-spi-bus-launcher
[ -x "$launcher" ] || fail "$launcher is missing (package at-spi2-core)"
case "$compositor" in
  kwin) need kwin_wayland kwin-wayland ;;
  sway) need sway sway; need swaymsg sway ;;
  mutter)
    need mutter mutter
    /usr/bin/python3 -c 'from gi.repository import Gio' 2>/dev/null \
      || fail "/usr/bin/python3 with GObject introspection is missing (package python3-gi)"
    ;;
  *) fail "unknown compositor $compositor (TARVANE_WAYLAND=kwin, sway or mutter)" ;;
esac

# The user sway runs as, when we are root.
sway_user=
if [ "$compositor" = sway ] && [ "$(id -u)" = 0 ]; then
  sway_user=${TARVANE_WAYLAND_USER:-tarvane-wl}
  if ! id -u "$sway_user" >/dev/null 2>&1; then
    useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$sway_user" \
      >"$session/useradd.log" 2>&1 || fail "cannot create the user $sway_user for sway"
  fi
fi

# The session has a home of its own; the runtime folder holds the Wayland,
# accessibility and compositor sockets. sway run as another user gets a
# runtime folder of that user's (the session folder only lets it pass), and
# ours links to its Wayland socket.
unset NO_AT_BRIDGE DBUS_SESSION_BUS_ADDRESS AT_SPI_BUS_ADDRESS WAYLAND_DISPLAY DISPLAY XAUTHORITY \
  SWAYSOCK I3SOCK QT_QPA_PLATFORM GDK_BACKEND WAYLAND_SOCKET
export XDG_RUNTIME_DIR="$session/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
export HOME="$session/home"
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" XDG_CACHE_HOME="$HOME/.cache"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME/applications" "$XDG_CACHE_HOME"
# Desktop files the compositor must know from the start: KWin grants
# restricted interfaces (X-KDE-Wayland-Interfaces, X-KDE-DBUS-Restricted-
# Interfaces) by them and may miss one added while it runs.
for desktop_file in ${TARVANE_WAYLAND_DESKTOP_FILES:-}; do
  cp "$desktop_file" "$XDG_DATA_HOME/applications/" || fail "cannot copy $desktop_file"
done
compositor_runtime=$XDG_RUNTIME_DIR
if [ -n "$sway_user" ]; then
  chmod 711 "$session"
  compositor_runtime="$session/sway-runtime"
  mkdir -m 700 "$compositor_runtime"
  chown "$sway_user:" "$compositor_runtime"
fi

# 1. The session bus. For sway run as another user, the bus lets that user
# in too, so that sway's own commands (bindsym ... exec) can use it.
bus_config=(--session)
if [ -n "$sway_user" ]; then
  cat >"$session/session-bus.conf" <<XML
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <include>/usr/share/dbus-1/session.conf</include>
  <policy context="default"><allow user="$sway_user"/></policy>
</busconfig>
XML
  bus_config=(--config-file="$session/session-bus.conf")
fi
dbus-daemon "${bus_config[@]}" --fork --nopidfile --print-address=4 --print-pid=5 \
  4>"$session/bus-address" 5>"$session/bus-pid" >"$session/dbus.log" 2>&1 \
  || fail "dbus-daemon did not start"
bus_address=$(head -n 1 "$session/bus-address")
bus_pid=$(head -n 1 "$session/bus-pid")
[ -n "$bus_address" ] && [ -n "$bus_pid" ] || fail "dbus-daemon gave no address"
started+=("$bus_pid")
export DBUS_SESSION_BUS_ADDRESS="$bus_address"

# 2. The accessibility bus, its registry, and accessibility turned on.
"$launcher" --launch-immediately >"$session/at-spi.log" 2>&1 &
started+=($!)
a11y_address() {
  gdbus call --session --timeout 1 --dest org.a11y.Bus --object-path /org/a11y/bus \
    --method org.a11y.Bus.GetAddress 2>/dev/null | sed -n "s/^('\(.*\)',)$/\1/p"
}
a11y_ready() { [ -n "$(a11y_address)" ]; }
wait_for 10 a11y_ready || fail "the accessibility bus did not start within 10 s"
registry_ready() {
  gdbus call --address "$(a11y_address)" --timeout 1 --dest org.a11y.atspi.Registry \
    --object-path /org/a11y/atspi/accessible/root \
    --method org.freedesktop.DBus.Properties.Get org.a11y.atspi.Accessible ChildCount
}
wait_for 10 registry_ready || fail "the accessibility registry does not answer"
gdbus call --session --timeout 2 --dest org.a11y.Bus --object-path /org/a11y/bus \
  --method org.freedesktop.DBus.Properties.Set org.a11y.Status IsEnabled '<true>' \
  >/dev/null 2>>"$session/at-spi.log" || fail "cannot turn accessibility on"
step_done buses

# 3. The compositor. Each one starts a small reporter once it and Xwayland
# run; the reporter writes the environment it was given (DISPLAY,
# XAUTHORITY) and then stays, since mutter ends when its command ends.
export WAYLAND_DISPLAY=wayland-0
export XDG_SESSION_TYPE=wayland
envfile="$compositor_runtime/compositor.env"
reporter="$session/report-env"
cat >"$reporter" <<SH
#!/bin/sh
# Xwayland lets in only its own user: sway's lets in ours too.
if [ -n "$sway_user" ]; then
  tries=200
  until xhost +si:localuser:$(id -un) >/dev/null 2>&1; do
    tries=\$((tries - 1)); [ \$tries -gt 0 ] || exit 1
    sleep 0.05
  done
fi
{ echo "WAYLAND_DISPLAY=\$WAYLAND_DISPLAY"; echo "DISPLAY=\$DISPLAY"; echo "XAUTHORITY=\${XAUTHORITY:-}"; } >"$envfile.part"
mv "$envfile.part" "$envfile"
exec sleep infinity
SH
chmod 755 "$reporter"

case "$compositor" in
  kwin)
    export XDG_CURRENT_DESKTOP=KDE KDE_FULL_SESSION=true KDE_SESSION_VERSION=5
    # The packaged binary carries a file capability (cap_sys_resource) that a
    # container refuses to execute; a copy has none. KWin's own Qt platform
    # plugin only loads in a binary whose name ends with kwin_wayland.
    mkdir -p "$session/bin"
    cp /usr/bin/kwin_wayland "$session/bin/kwin_wayland" || fail "cannot copy kwin_wayland"
    # The screen locker would lock the idle session after 5 minutes.
    printf '[Daemon]\nAutolock=false\nLockOnResume=false\n' >"$XDG_CONFIG_HOME/kscreenlockerrc"
    # Screenshots are for tests: org.kde.KWin.ScreenShot2 answers any caller
    # unless the caller sets KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=0.
    KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=${KWIN_SCREENSHOT_NO_PERMISSION_CHECKS:-1} \
    "$session/bin/kwin_wayland" --virtual --xwayland --width "$width" --height "$height" \
      --socket "$WAYLAND_DISPLAY" "$reporter" >"$session/kwin.log" 2>&1 &
    started+=($!)
    ;;
  sway)
    export XDG_CURRENT_DESKTOP=sway
    swayconfig="$session/sway.config"
    {
      echo "output * resolution $width_height position 0 0"
      echo "xwayland force"
      echo "focus_follows_mouse no"
      echo "exec $reporter"
      if [ -n "${TARVANE_SWAY_CONFIG:-}" ]; then cat "$TARVANE_SWAY_CONFIG" || exit 1; fi
    } >"$swayconfig" || fail "cannot write sway's config"
    chmod 644 "$swayconfig"
    sway_env=(env WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman
      WLR_HEADLESS_OUTPUTS=1)
    if [ -n "$sway_user" ]; then
      runuser -u "$sway_user" -- "${sway_env[@]}" HOME="$compositor_runtime" XDG_RUNTIME_DIR="$compositor_runtime" \
        sway -c "$swayconfig" >"$session/sway.log" 2>&1 &
    else
      "${sway_env[@]}" sway -c "$swayconfig" >"$session/sway.log" 2>&1 &
    fi
    started+=($!)
    ;;
  mutter)
    export XDG_CURRENT_DESKTOP=GNOME
    mutter --wayland --headless --virtual-monitor "$width_height" --wayland-display "$WAYLAND_DISPLAY" \
      --sm-disable -- "$reporter" >"$session/mutter.log" 2>&1 &
    started+=($!)
    ;;
esac
compositor_pid=${started[-1]}
env_or_exit() { [ -s "$envfile" ] || ! alive "$compositor_pid"; }
wait_for 20 env_or_exit || fail "$compositor did not start its session within 20 s"
alive "$compositor_pid" || fail "$compositor exited"
DISPLAY=$(sed -n 's/^DISPLAY=//p' "$envfile")
WAYLAND_DISPLAY=$(sed -n 's/^WAYLAND_DISPLAY=//p' "$envfile")
XAUTHORITY=$(sed -n 's/^XAUTHORITY=//p' "$envfile")
[ -n "$DISPLAY" ] || fail "$compositor started no Xwayland"
[ -n "$WAYLAND_DISPLAY" ] || fail "$compositor gave no WAYLAND_DISPLAY"
export DISPLAY
if [ -n "$XAUTHORITY" ]; then export XAUTHORITY; else unset XAUTHORITY; fi
wait_for 10 xdpyinfo || fail "Xwayland on $DISPLAY does not answer"
step_done "$compositor+xwayland"
[ -S "$compositor_runtime/$WAYLAND_DISPLAY" ] || fail "$compositor has no socket $WAYLAND_DISPLAY"
if [ "$compositor_runtime" != "$XDG_RUNTIME_DIR" ]; then
  ln -s "$compositor_runtime/$WAYLAND_DISPLAY" "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY"
fi

case "$compositor" in
  kwin)
    kwin_ready() {
      gdbus call --session --timeout 1 --dest org.kde.KWin --object-path /KWin \
        --method org.freedesktop.DBus.Peer.Ping
    }
    wait_for 10 kwin_ready || fail "KWin does not answer on the session bus"
    ;;
  sway)
    sock=$(ls "$compositor_runtime"/sway-ipc.*.sock 2>/dev/null | head -n 1)
    [ -n "$sock" ] || fail "sway has no IPC socket"
    export SWAYSOCK=$sock
    wait_for 10 swaymsg -t get_version || fail "sway does not answer on $SWAYSOCK"
    # sway starts with a broken line left out; a test would miss its binding.
    ! grep -q 'Error(s) loading config' "$session/sway.log" || fail "sway's config has errors"
    ;;
esac

# What D-Bus starts from now on (portals, kglobalaccel5, dconf) sees the
# session's displays and desktop, as in a real session.
activation_env="{'WAYLAND_DISPLAY': '$WAYLAND_DISPLAY', 'DISPLAY': '$DISPLAY', 'XDG_SESSION_TYPE': 'wayland', 'XDG_CURRENT_DESKTOP': '$XDG_CURRENT_DESKTOP'"
[ -n "${XAUTHORITY:-}" ] && activation_env+=", 'XAUTHORITY': '$XAUTHORITY'"
[ -n "${SWAYSOCK:-}" ] && activation_env+=", 'SWAYSOCK': '$SWAYSOCK'"
gdbus call --session --timeout 2 --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
  --method org.freedesktop.DBus.UpdateActivationEnvironment "$activation_env}" >/dev/null 2>>"$session/dbus.log" \
  || fail "cannot pass the session's environment to D-Bus"

# 4. A keyboard on the seat. sway's and mutter's seats have one only while an
# input device exists; without it GTK applications never become active (they
# take activation from keyboard focus). KWin's seat always has one. A test
# that must see a seat without a keyboard sets TARVANE_WAYLAND_KEYBOARD=0.
if [ "${TARVANE_WAYLAND_KEYBOARD:-1}" = 1 ]; then
  case "$compositor" in
    sway)
      need wtype wtype
      # A virtual keyboard held open for 35 minutes at a time (wtype's
      # longest sleep), with an empty keymap.
      ( while :; do wtype -s 2147483 ''; sleep 0.05; done ) >"$session/keyboard.log" 2>&1 &
      started+=($!)
      seat_keyboard() { swaymsg -t get_seats | grep -q '"capabilities": [2-7]'; }
      wait_for 10 seat_keyboard || fail "sway's seat got no keyboard"
      ;;
    mutter)
      # mutter creates a remote desktop session's keyboard at its first key.
      cat >"$session/keyboard.py" <<'PY'
from gi.repository import Gio, GLib
bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
name, iface = "org.gnome.Mutter.RemoteDesktop", "org.gnome.Mutter.RemoteDesktop"
path = bus.call_sync(name, "/org/gnome/Mutter/RemoteDesktop", iface, "CreateSession", None,
                     GLib.VariantType("(o)"), 0, 5000, None).unpack()[0]
def call(method, args=None):
    bus.call_sync(name, path, iface + ".Session", method, args, None, 0, 5000, None)
call("Start")
for pressed in (True, False):
    call("NotifyKeyboardKeycode", GLib.Variant("(ub)", (42, pressed)))  # Shift
print("ready", flush=True)
GLib.MainLoop().run()
PY
      /usr/bin/python3 "$session/keyboard.py" >"$session/keyboard.log" 2>&1 &
      started+=($!)
      keyboard_ready() { grep -q ready "$session/keyboard.log"; }
      wait_for 10 keyboard_ready || fail "mutter's seat got no keyboard"
      ;;
  esac
fi

step_done ready
[ "${TARVANE_WAYLAND_TIMING:-0}" = 1 ] && echo "wayland-desktop: ms$timings" >&2

if [ "$mode" = shell ]; then
  echo "wayland-desktop: $compositor, WAYLAND_DISPLAY=$WAYLAND_DISPLAY DISPLAY=$DISPLAY; leave the shell to end it" >&2
  "${SHELL:-/bin/bash}" -i
else
  "$@"
fi
exit $?
