# Shared by scripts/with-gnome-wayland, scripts/with-gnome-x11 and scripts/with-displayconfig-x11 (sourced,
# not run): a private session around one mutter (or muffin, Cinnamon's fork of it: bed_wm and
# bed_bus_name name the program and its display configuration's bus name): its own session bus,
# runtime folder and config folder, and the window manager itself, started and stopped by process id.
# Everything lives under one work folder, $work.
bed_wm=${bed_wm:-mutter}
bed_bus_name=${bed_bus_name:-org.gnome.Mutter.DisplayConfig}
bed_desktop=${bed_desktop:-GNOME}

# Private XDG folders and a private session bus. Nothing of the caller's session is seen or changed.
bed_session() {
    mkdir -m 0700 "$work/runtime"
    mkdir -p "$work/config" "$work/cache" "$work/data"
    export XDG_RUNTIME_DIR=$work/runtime XDG_CONFIG_HOME=$work/config
    export XDG_CACHE_HOME=$work/cache XDG_DATA_HOME=$work/data
    # GSettings from a key file in XDG_CONFIG_HOME: no dconf service shared with anyone.
    export GSETTINGS_BACKEND=keyfile
    export XDG_CURRENT_DESKTOP=$bed_desktop
    unset WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS XAUTHORITY
    : >"$work/bus"
    dbus-daemon --session --nofork --nopidfile --print-address=3 3>"$work/bus" >/dev/null 2>&1 &
    echo $! >"$work/bus.pid"
    local deadline=$((SECONDS + 60))
    until [ -s "$work/bus" ]; do
        [ "$SECONDS" -lt "$deadline" ] || { echo "$bed: the session bus did not start within 60 s" >&2; return 1; }
        sleep 0.05
    done
    DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$work/bus")
    export DBUS_SESSION_BUS_ADDRESS
}

bed_has_display_config() {
    gdbus call --session --timeout 2 --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
        --method org.freedesktop.DBus.NameHasOwner "$bed_bus_name" 2>/dev/null | grep -q true
}

# Starts mutter with the arguments saved in $work/mutter.args, the dummy-monitor settings taken from the
# environment, and waits until its display configuration is on the bus (and, when it runs one, its
# Xwayland answers). Writes $work/mutter.pid and $work/env (the variables a client needs).
bed_start_mutter() {
    local args=() pid ready="" deadline=$((SECONDS + 90))
    mapfile -t args <"$work/mutter.args"
    "$bed_wm" "${args[@]}" >>"$work/mutter.log" 2>&1 </dev/null &
    pid=$!
    echo "$pid" >"$work/mutter.pid"
    # A deadline, not a count of tries: on a busy machine mutter takes its time, and so does each try.
    while [ "$SECONDS" -lt "$deadline" ]; do
        kill -0 "$pid" 2>/dev/null || break
        if bed_has_display_config && bed_mutter_ready "$pid"; then
            ready=1
            break
        fi
        sleep 0.05
    done
    # A bed may have more to start once mutter is up (mutter 50's monitors), by the same deadline.
    if [ -n "$ready" ] && declare -F bed_after_start >/dev/null; then
        bed_after_start "$pid" "$deadline" || ready=""
    fi
    if [ -z "$ready" ]; then
        echo "$bed: $bed_wm did not come up within 90 s; its log:" >&2
        tail -n 30 "$work/mutter.log" >&2
        return 1
    fi
    {
        echo "SCREENMODES_TEST_MUTTER_PID=$pid"
        bed_client_env "$pid"
    } >"$work/env"
}

# Stops mutter and what it started, by process id.
bed_stop_mutter() {
    local pid
    pid=$(cat "$work/mutter.pid" 2>/dev/null || true)
    [ -n "$pid" ] || return 0
    # What was started for this mutter (its monitors), first.
    [ -s "$work/monitors.pid" ] && bed_stop_pid "$(cat "$work/monitors.pid")"
    rm -f "$work/monitors.pid"
    local children
    children=$(pgrep -P "$pid" 2>/dev/null || true)
    bed_stop_pid "$pid"
    for c in $children; do bed_stop_pid "$c"; done
    rm -f "$work/mutter.pid"
    # Until the bus has seen it go: a window manager started again before that would be taken for up
    # while the name still names the old one.
    local deadline=$((SECONDS + 10))
    while [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] && bed_has_display_config && [ "$SECONDS" -lt "$deadline" ]; do
        sleep 0.05
    done
}

# Whether process $1 still runs: a zombie does not (a process that a restart helper started is no child
# of ours, and where nobody reaps it, as in a PID namespace, it stays one).
bed_running() {
    kill -0 "$1" 2>/dev/null || return 1
    local stat
    stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
    stat=${stat##*) }
    [ "${stat%% *}" != Z ]
}

bed_stop_pid() {
    local pid=$1
    bed_running "$pid" || return 0
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 50); do
        bed_running "$pid" || return 0
        sleep 0.1
    done
    kill -9 "$pid" 2>/dev/null || true
}

bed_cleanup() {
    bed_stop_mutter
    [ -s "$work/pipewire.pid" ] && bed_stop_pid "$(cat "$work/pipewire.pid")"
    [ -s "$work/system-bus.pid" ] && bed_stop_pid "$(cat "$work/system-bus.pid")"
    [ -s "$work/bus.pid" ] && bed_stop_pid "$(cat "$work/bus.pid")"
    [ -n "${hostpid:-}" ] && bed_stop_pid "$hostpid"
    rm -rf "$work"
}

# The helper a test runs to restart mutter (with the mode list of its own environment): it prints the
# variables that changed, one NAME=value a line. Beside it, $work/session keeps what a restart needs
# of this session (the display is the one mutter runs on).
bed_write_restart_helper() {
    local self=$1 v
    for v in XDG_RUNTIME_DIR XDG_CONFIG_HOME XDG_CACHE_HOME XDG_DATA_HOME GSETTINGS_BACKEND \
        XDG_CURRENT_DESKTOP DBUS_SESSION_BUS_ADDRESS DBUS_SYSTEM_BUS_ADDRESS DISPLAY; do
        if [ -n "${!v+set}" ]; then printf '%s=%q\n' "$v" "${!v}"; fi
    done >"$work/session"
    cat >"$work/restart-mutter" <<EOF
#!/bin/sh
exec "$self" --restart-in "$work" "\$@"
EOF
    chmod +x "$work/restart-mutter"
    export SCREENMODES_TEST_RESTART_MUTTER=$work/restart-mutter
}

# bed_restart WORK [stop|start]: both by default; "stop" alone stops it, "start" alone starts it again.
bed_restart() {
    work=$1
    [ -f "$work/mutter.args" ] || { echo "$bed: no test bed in $work" >&2; exit 2; }
    set -a
    # shellcheck disable=SC1091
    . "$work/session"
    set +a
    [ "${2:-}" = start ] || bed_stop_mutter
    [ "${2:-}" = stop ] && return 0
    bed_start_mutter
    cat "$work/env"
}

bed_run() {
    set -a
    # shellcheck disable=SC1091
    . "$work/env"
    set +a
    set +e
    "$@"
    exit $?
}
