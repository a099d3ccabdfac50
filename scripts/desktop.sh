#!/usr/bin/env bash
# A private headless desktop: Xvfb on a free display, a session bus, the
# accessibility bus (enabled), openbox (or xfwm4, see step 4), and with
# TARVANE_DESKTOP_TRAY=1 a tray host (xfce4-panel).
#
#   desktop.sh run [--] COMMAND...   run COMMAND inside it; exits with its status
#   desktop.sh shell                 an interactive shell inside it
#
# Every process of the session carries TARVANE_DESKTOP_ID in its environment,
# so the ones D-Bus starts and re-parents are found and ended at tear-down.
# Several desktops can run at once. Quiet on success; on failure the logs of
# the failing step are printed.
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

width_height=${TARVANE_DESKTOP_SIZE:-1280x1024}
session=$(mktemp -d "${TMPDIR:-/tmp}/tarvane-desktop.XXXXXX") || { echo "desktop: cannot create a temporary folder" >&2; exit 1; }
chmod 700 "$session"
export TARVANE_DESKTOP_ID="tarvane-desktop-$$-$RANDOM$RANDOM"
started=()   # pids we started, oldest first

session_name=desktop
# shellcheck source=session-common.sh
source "$(dirname "$0")/session-common.sh"

command -v Xvfb >/dev/null || fail "Xvfb is not installed (package xvfb)"
command -v dbus-daemon >/dev/null || fail "dbus-daemon is not installed (package dbus)"
command -v openbox >/dev/null || fail "openbox is not installed (package openbox)"
launcher=/usr/libexec/at-spi-bus-launcher
[ -x "$launcher" ] || fail "$launcher is missing (package at-spi2-core)"

# 1. The X server, on a display it picks itself. The session has a home of its
# own: the applications it runs keep their settings and state there (an editor
# killed by one test must not offer to restore its session in the next), and
# the user's real ones are never touched.
unset NO_AT_BRIDGE DBUS_SESSION_BUS_ADDRESS AT_SPI_BUS_ADDRESS WAYLAND_DISPLAY
export XDG_RUNTIME_DIR="$session/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
export HOME="$session/home"
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" XDG_CACHE_HOME="$HOME/.cache"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
exec 3>"$session/display"
Xvfb -displayfd 3 -screen 0 "${width_height}x24" -nolisten tcp -noreset >"$session/xvfb.log" 2>&1 &
started+=($!)
exec 3>&-
display_ready() { [ -n "$(head -n 1 "$session/display")" ]; }
wait_for 10 display_ready || fail "Xvfb did not start within 10 s"
export DISPLAY=":$(head -n 1 "$session/display")"
export XDG_SESSION_TYPE=x11
wait_for 10 xdpyinfo || fail "the X server on $DISPLAY does not answer"

# 2. The session bus.
dbus-daemon --session --fork --nopidfile --print-address=4 --print-pid=5 \
  4>"$session/bus-address" 5>"$session/bus-pid" >"$session/dbus.log" 2>&1 \
  || fail "dbus-daemon did not start"
bus_address=$(head -n 1 "$session/bus-address")
bus_pid=$(head -n 1 "$session/bus-pid")
[ -n "$bus_address" ] && [ -n "$bus_pid" ] || fail "dbus-daemon gave no address"
started+=("$bus_pid")
export DBUS_SESSION_BUS_ADDRESS="$bus_address"
# Tests end editors abruptly; a restore prompt would stand in front of the text.
gsettings set org.xfce.mousepad.preferences.file session-restore never 2>/dev/null || true

# 3. The accessibility bus, its registry, and accessibility turned on.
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

# 4. The window manager: openbox, or with TARVANE_DESKTOP_WM=xfwm4 xfwm4 (its
# focus-stealing prevention on), its compositor on only with
# TARVANE_DESKTOP_COMPOSITOR=1.
wm=${TARVANE_DESKTOP_WM:-openbox}
case "$wm" in
  openbox) openbox --sm-disable >"$session/wm.log" 2>&1 & ;;
  xfwm4)
    # With its focus-stealing prevention on, the strictest setting; its
    # settings daemon reads them from the session's own folder.
    command -v xfwm4 >/dev/null || fail "xfwm4 is not installed (package xfwm4)"
    channels="$XDG_CONFIG_HOME/xfce4/xfconf/xfce-perchannel-xml"
    mkdir -p "$channels"
    cat >"$channels/xfwm4.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfwm4" version="1.0">
  <property name="general" type="empty">
    <property name="prevent_focus_stealing" type="bool" value="true"/>
  </property>
</channel>
XML
    /usr/lib/x86_64-linux-gnu/xfce4/xfconf/xfconfd >"$session/xfconfd.log" 2>&1 &
    started+=($!)
    xfconf_ready() { xfconf-query -c xfwm4 -p /general/prevent_focus_stealing | grep -q true; }
    wait_for 10 xfconf_ready || fail "xfconfd did not read the xfwm4 settings"
    compositor=off
    [ "${TARVANE_DESKTOP_COMPOSITOR:-0}" = 1 ] && compositor=on
    xfwm4 --sm-client-disable --compositor=$compositor >"$session/wm.log" 2>&1 & ;;
  *) fail "unknown window manager $wm (openbox or xfwm4)" ;;
esac
started+=($!)
wm_ready() { xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'; }
wait_for 10 wm_ready || fail "$wm did not take the display within 10 s"

# 5. The tray host, only when asked.
if [ "${TARVANE_DESKTOP_TRAY:-0}" = 1 ]; then
  command -v xfce4-panel >/dev/null || fail "xfce4-panel is not installed (package xfce4-panel)"
  xfce4-panel --disable-wm-check >"$session/panel.log" 2>&1 &
  started+=($!)
  tray_ready() {
    gdbus call --session --timeout 1 --dest org.kde.StatusNotifierWatcher \
      --object-path /StatusNotifierWatcher --method org.freedesktop.DBus.Properties.Get \
      org.kde.StatusNotifierWatcher IsStatusNotifierHostRegistered 2>/dev/null | grep -q true
  }
  wait_for 15 tray_ready || fail "the tray host did not register within 15 s"
fi

if [ "$mode" = shell ]; then
  echo "desktop: DISPLAY=$DISPLAY; leave the shell to end it" >&2
  "${SHELL:-/bin/bash}" -i
else
  "$@"
fi
exit $?
