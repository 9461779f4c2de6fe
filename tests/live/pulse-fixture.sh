#!/bin/sh
# start: a private PulseAudio daemon whose default source is the monitor of a
# null sink, and a 440 Hz sine played into that sink in real time, so a
# recording from the default capture device hears a known signal.
# stop: ends the daemon and the player, by the process ids recorded at start.
# Usage: pulse-fixture.sh start|stop DIR
# Everything started here runs in a session of its own with /dev/null for
# input and a file for output: the daemons outlive this script and must not
# hold CTest's output pipe.
set -e
dir=${2:?usage: pulse-fixture.sh start|stop DIR}
export XDG_RUNTIME_DIR="$dir/run" HOME="$dir/home"
rate=44100

# True while a member of process group $1 runs. Ended members are orphans
# whose reaping is up to the container's init, so a zombie counts as gone.
group_alive() {
  ps -eo pgid=,stat= | awk -v g="$1" '$1 == g && $2 !~ /^Z/ { found = 1 } END { exit !found }'
}

stop_recorded() {
  # Each id was recorded by start and is the leader of a session of its own:
  # the whole group is ended, and nothing that start did not start.
  for name in player daemon; do
    f="$dir/$name.pid"
    [ -f "$f" ] || continue
    pid=$(cat "$f")
    # A negative id names the process group (dash's kill takes no "--").
    if group_alive "$pid"; then
      kill -TERM "-$pid" 2>/dev/null || true
      n=0
      while group_alive "$pid" && [ $n -lt 50 ]; do sleep 0.1; n=$((n + 1)); done
      kill -KILL "-$pid" 2>/dev/null || true
    fi
    rm -f "$f"
  done
}

case "$1" in
  start)
    stop_recorded
    mkdir -p "$XDG_RUNTIME_DIR" "$HOME"
    chmod 700 "$XDG_RUNTIME_DIR"
    cat >"$dir/pa.pa" <<PA
load-module module-native-protocol-unix auth-anonymous=1 socket=$XDG_RUNTIME_DIR/pulse/native
load-module module-null-sink sink_name=nullsink rate=$rate
set-default-sink nullsink
set-default-source nullsink.monitor
PA
    mkdir -p "$XDG_RUNTIME_DIR/pulse"
    setsid pulseaudio --daemonize=no --exit-idle-time=-1 -n -F "$dir/pa.pa" \
      </dev/null >"$dir/pa.out" 2>&1 &
    echo $! >"$dir/daemon.pid"
    export PULSE_SERVER="unix:$XDG_RUNTIME_DIR/pulse/native"
    n=0
    until pactl info >/dev/null 2>&1; do
      n=$((n + 1))
      if [ $n -gt 100 ]; then
        echo "pulse-fixture: the daemon did not come up:" >&2
        cat "$dir/pa.out" >&2
        stop_recorded
        exit 1
      fi
      sleep 0.05
    done
    # pacat paces the sine in real time; a short latency keeps the monitor
    # delivering small, even blocks. With 20 ms of buffer a player that is
    # not scheduled in time lets the null sink render silence, which the
    # recording would faithfully keep: on a loaded machine the player runs at
    # a raised priority where that is allowed (nice ignores it otherwise).
    setsid sh -c "sox -q -n -r $rate -c 1 -b 16 -e signed -t raw - synth 36000 sine 440 vol 0.5 |
      nice -n -10 pacat --playback --device=nullsink --format=s16le --rate=$rate --channels=1 \
            --latency-msec=20 --raw" </dev/null >"$dir/player.out" 2>&1 &
    echo $! >"$dir/player.pid"
    # The player is up once its stream shows in the sink.
    n=0
    until pactl list short sink-inputs 2>/dev/null | grep -q .; do
      n=$((n + 1))
      if [ $n -gt 100 ]; then
        echo "pulse-fixture: the player did not start:" >&2
        cat "$dir/player.out" >&2
        stop_recorded
        exit 1
      fi
      sleep 0.05
    done
    ;;
  stop)
    stop_recorded
    ;;
  *)
    echo "usage: pulse-fixture.sh start|stop DIR" >&2
    exit 2
    ;;
esac
