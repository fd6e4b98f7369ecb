# Sourced by scripts/main-job and scripts/app: a private session on this
# machine for the real programs. A scratch folder; the storage-service
# emulator (TLS, a fresh data folder); private XDG folders, so nothing of the
# user's own settings, keyring or session is read or touched; a private
# D-Bus session with a throwaway keyring; the real service; and, for the
# application, a display (the current one, or Xvfb with a tray host when
# there is none). Everything started is stopped, and the scratch folder
# removed, by session_cleanup (the caller's EXIT trap).
#
# The caller sets before sourcing: session_name (for messages and the
# scratch folder's name). Set by the functions: scratch, base_url, ca_file,
# and the pids they stop.

scratch=""
keep=0
emulator_pid=""
bus_pid=""
keyring_pid=""
service_pid=""
service_program_path=""
xvfb_pid=""
tray_pid=""

session_stop() {
  local pid="$1"
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
}

# session_cleanup STATUS: stops everything, shows the logs' last lines after
# a failure (not for 77, "cannot do this yet"), removes the scratch folder
# unless keep=1.
session_cleanup() {
  local status="$1"
  session_stop "$service_pid"
  session_stop_services_started_by_the_app
  session_stop "$keyring_pid"
  session_stop "$bus_pid"
  session_stop "$emulator_pid"
  session_stop "$tray_pid"
  session_stop "$xvfb_pid"
  if [ -n "$scratch" ] && [ "$status" -ne 0 ] && [ "$status" -ne 77 ]; then
    for log in service emulator keyring app; do
      if [ -s "$scratch/$log.log" ]; then
        echo "---- last lines of the $log log"
        tail -n 40 "$scratch/$log.log"
      fi
    done
  fi
  if [ -n "$scratch" ]; then
    if [ "$keep" -eq 1 ]; then
      echo "Kept the scratch folder $scratch"
    else
      rm -rf "$scratch"
    fi
  fi
}

# A service the application started itself (after the one started here
# died) belongs to this session too: the service program, running with this
# session's private runtime folder in its environment.
session_stop_services_started_by_the_app() {
  [ -n "$scratch" ] && [ -n "$service_program_path" ] || return 0
  local environ pid
  for environ in /proc/[0-9]*/environ; do
    pid="${environ#/proc/}"
    pid="${pid%/environ}"
    [ "$(readlink "/proc/$pid/exe" 2>/dev/null)" = "$service_program_path" ] || continue
    if tr '\0' '\n' <"$environ" 2>/dev/null | grep -qxF "XDG_RUNTIME_DIR=$scratch/runtime"; then
      kill "$pid" 2>/dev/null || true
    fi
  done
}

# Waits up to 20 s for a command to succeed while a process lives.
session_wait_for() {
  local what="$1" pid="$2"
  shift 2
  for _ in $(seq 200); do
    if "$@"; then
      return 0
    fi
    if ! kill -0 "$pid" 2>/dev/null; then
      echo "$session_name: the $what ended before it was ready" >&2
      return 1
    fi
    sleep 0.1
  done
  echo "$session_name: the $what did not get ready" >&2
  return 1
}

session_require() {
  for tool in "$@"; do
    if ! command -v "$tool" >/dev/null 2>&1; then
      echo "$session_name: $tool is missing; run scripts/install-deps first" >&2
      exit 1
    fi
  done
}

# The service's sign-in listens for the browser's return on this fixed port.
session_require_free_sign_in_port() {
  if (exec 3<>/dev/tcp/127.0.0.1/8080) 2>/dev/null; then
    echo "$session_name: port 8080 on 127.0.0.1 is in use; the sign-in needs it free" >&2
    exit 1
  fi
}

session_make_scratch() {
  scratch="$(mktemp -d "${TMPDIR:-/tmp}/quillborn-$session_name.XXXXXX")"
}

# session_start_emulator PROGRAM: sets base_url and ca_file.
session_start_emulator() {
  echo "== Starting the storage-service emulator"
  "$1" --data-dir "$scratch/emulator" --tls >"$scratch/emulator.url" 2>"$scratch/emulator.log" &
  emulator_pid=$!
  session_wait_for emulator "$emulator_pid" test -s "$scratch/emulator.url"
  base_url="$(head -n 1 "$scratch/emulator.url")"
  ca_file="$scratch/emulator/tls/ca.pem"
  echo "   $base_url (test CA $ca_file)"
}

# From here on the programs see only private folders.
session_use_private_folders() {
  mkdir -p "$scratch/home" "$scratch/config" "$scratch/data" "$scratch/cache" "$scratch/runtime"
  chmod 700 "$scratch/runtime"
  export HOME="$scratch/home"
  export XDG_CONFIG_HOME="$scratch/config"
  export XDG_DATA_HOME="$scratch/data"
  export XDG_CACHE_HOME="$scratch/cache"
  export XDG_RUNTIME_DIR="$scratch/runtime"
  unset XDG_CURRENT_DESKTOP DESKTOP_SESSION KDE_FULL_SESSION GNOME_KEYRING_CONTROL SSH_AUTH_SOCK
}

session_start_keyring() {
  echo "== Starting a private D-Bus session with a throwaway keyring"
  local bus_socket="$scratch/runtime/bus"
  dbus-daemon --session --nofork --address="unix:path=$bus_socket" >"$scratch/bus.log" 2>&1 &
  bus_pid=$!
  session_wait_for "D-Bus session" "$bus_pid" test -S "$bus_socket"
  export DBUS_SESSION_BUS_ADDRESS="unix:path=$bus_socket"
  # A new login keyring, created and unlocked with a password nobody keeps.
  head -c 24 /dev/urandom | base64 | tr -d '\n' |
    gnome-keyring-daemon --foreground --unlock --components=secrets >"$scratch/keyring.log" 2>&1 &
  keyring_pid=$!
  session_wait_for keyring "$keyring_pid" session_secrets_on_bus
}

session_secrets_on_bus() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true"
}

# The settings every program of the session reads: the emulator as the web
# service, its test CA, and a configuration file of its own.
session_export_service_settings() {
  : >"$scratch/quillborn.conf"
  export QUILLBORN_CONFIG="$scratch/quillborn.conf"
  export QUILLBORN_WEB_SERVICE_HOST="${base_url#https://}"
  export QUILLBORN_EXTRA_CA_FILE="$ca_file"
  export QUILLBORN_NETWORK_ALWAYS_CONNECTED=1
}

# session_start_service PROGRAM [PEER...]: the service, trusting each PEER
# as a client.
session_start_service() {
  local program="$1"
  shift
  local peers=()
  for peer in "$@"; do
    peers+=(--allow-peer "$peer")
  done
  echo "== Starting the service QuillbornBackupDaemon"
  service_program_path="$(readlink -f "$program")"
  QT_FORCE_STDERR_LOGGING=1 "$program" --network-always-connected "${peers[@]}" >"$scratch/service.log" 2>&1 &
  service_pid=$!
  session_wait_for service "$service_pid" grep -q "Daemon ready" "$scratch/service.log"
}

# session_start_display [--xvfb]: keeps the current display, or starts Xvfb
# (always with --xvfb) with trayer as the tray host, so the tray icon has
# somewhere to go.
session_start_display() {
  if [ -n "${DISPLAY:-}" ] && [ "${1:-}" != "--xvfb" ]; then
    echo "== Using the display $DISPLAY"
    return 0
  fi
  session_require Xvfb trayer
  echo "== Starting Xvfb with a tray host"
  local display_file="$scratch/display"
  Xvfb -displayfd 3 -screen 0 1400x1000x24 -nolisten tcp 3>"$display_file" >"$scratch/xvfb.log" 2>&1 &
  xvfb_pid=$!
  session_wait_for Xvfb "$xvfb_pid" test -s "$display_file"
  export DISPLAY=":$(head -n 1 "$display_file")"
  unset WAYLAND_DISPLAY
  export QT_QPA_PLATFORM=xcb
  trayer --edge top --align right --widthtype pixel --width 200 >"$scratch/trayer.log" 2>&1 &
  tray_pid=$!
  echo "   display $DISPLAY"
}
