#!/bin/sh
# Runs a command the way the tests need it: a temporary HOME, a private session bus with an
# unlocked throw-away keyring, and sanitizer settings. Nothing is left running afterwards.
set -eu

home="$(mktemp -d /tmp/velmora-test-home.XXXXXX)"
trap 'rm -rf "$home"' EXIT INT TERM
export HOME="$home"
export XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache"
export XDG_RUNTIME_DIR="$home/.runtime"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$(cd "$(dirname "$0")/.." && pwd)/tests/lsan.supp}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

# The keyring daemon lives as long as the session bus, which ends with the command.
exec dbus-run-session -- sh -c '
  eval "$(printf %s throwaway | gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)"
  export GNOME_KEYRING_CONTROL
  # Tells keyring tests that this keyring is a throw-away one they may write to.
  export VELMORA_TEST_KEYRING=1
  exec "$@"' sh "$@"
