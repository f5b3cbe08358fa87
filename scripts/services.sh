# Test services: a private Xvfb display and a private PulseAudio with a null sink and a
# 440 Hz sine source. Sourced by scripts/test; services_start exports DISPLAY, PULSE_SERVER
# and XDG_RUNTIME_DIR, services_stop ends only what services_start began.

KM_SERVICES_DIR=""
KM_XVFB_PID=""
KM_PULSE_PID=""

services_wait() {  # services_wait <what> <command...>: up to 10 s
    local what=$1; shift
    for _ in $(seq 100); do
        if "$@" >/dev/null 2>&1; then return 0; fi
        sleep 0.1
    done
    echo "services: $what did not come up" >&2
    return 1
}

services_start() {
    KM_SERVICES_DIR=$(mktemp -d /tmp/km-services.XXXXXX)
    chmod 700 "$KM_SERVICES_DIR"

    local n=90
    while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
    Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp -ac -noreset >"$KM_SERVICES_DIR/xvfb.log" 2>&1 &
    KM_XVFB_PID=$!
    export DISPLAY=":$n"
    services_wait "Xvfb on $DISPLAY" xdpyinfo -display "$DISPLAY" || { cat "$KM_SERVICES_DIR/xvfb.log" >&2; return 1; }

    export XDG_RUNTIME_DIR="$KM_SERVICES_DIR/run"
    mkdir -p "$XDG_RUNTIME_DIR/pulse" && chmod 700 "$XDG_RUNTIME_DIR"
    export PULSE_RUNTIME_PATH="$XDG_RUNTIME_DIR/pulse"
    export PULSE_STATE_PATH="$KM_SERVICES_DIR/pulse-state"
    export PULSE_SERVER="unix:$XDG_RUNTIME_DIR/pulse/native"
    pulseaudio --daemonize=no --exit-idle-time=-1 -n --use-pid-file=no --disable-shm=no \
        --load="module-native-protocol-unix socket=$XDG_RUNTIME_DIR/pulse/native auth-anonymous=1" \
        --load="module-null-sink sink_name=km_null" \
        --load="module-sine-source source_name=km_sine frequency=440" \
        --load="module-always-sink" \
        >"$KM_SERVICES_DIR/pulse.log" 2>&1 &
    KM_PULSE_PID=$!
    services_wait "PulseAudio" pactl info || { cat "$KM_SERVICES_DIR/pulse.log" >&2; return 1; }
    pactl set-default-source km_sine
    pactl set-default-sink km_null
}

services_stop() {
    local pid
    for pid in $KM_PULSE_PID $KM_XVFB_PID; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in $KM_PULSE_PID $KM_XVFB_PID; do
        wait "$pid" 2>/dev/null || true
    done
    [ -n "$KM_SERVICES_DIR" ] && rm -rf "$KM_SERVICES_DIR"
    KM_PULSE_PID=""; KM_XVFB_PID=""; KM_SERVICES_DIR=""
}
