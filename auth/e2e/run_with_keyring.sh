#!/bin/sh
# Runs a test program against a real Secret Service: a private D-Bus session
# bus with a throwaway gnome-keyring whose login keyring is created and
# unlocked with a dummy password. Nothing of the user's own session or
# keyring is touched: HOME and the XDG folders point into a temporary folder.
#
#   run_with_keyring.sh PROGRAM [ARGS...]
set -eu

if ! command -v dbus-run-session >/dev/null 2>&1 || ! command -v gnome-keyring-daemon >/dev/null 2>&1; then
    echo "run_with_keyring.sh: dbus-run-session and gnome-keyring-daemon are needed (scripts/install-deps)" >&2
    exit 1
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT INT TERM
mkdir -p "$scratch/home" "$scratch/data" "$scratch/config" "$scratch/cache" "$scratch/runtime"
chmod 700 "$scratch/runtime"

export HOME="$scratch/home"
export XDG_DATA_HOME="$scratch/data"
export XDG_CONFIG_HOME="$scratch/config"
export XDG_CACHE_HOME="$scratch/cache"
export XDG_RUNTIME_DIR="$scratch/runtime"
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION KDE_FULL_SESSION GNOME_KEYRING_CONTROL
export QUILLBORN_KEYRING_E2E=1
# The test looks through this tree for tokens in the clear (the keyring's own
# files included).
export QUILLBORN_KEYRING_E2E_DIR="$scratch"

# The inner shell starts the keyring on the new bus, then runs the program;
# the keyring daemon ends with the bus.
exec dbus-run-session -- sh -c '
    printf pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null
    exec "$@"
' run_with_keyring "$@"
