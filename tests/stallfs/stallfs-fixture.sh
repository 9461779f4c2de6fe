#!/bin/sh
# start: mounts the stalling filesystem (tests/support/stallfs.py) at DIR/mnt,
# its files in DIR/root and its switches and log in DIR/control.
# stop: unmounts it and ends its process, by the id recorded at start.
# Where the machine has no /dev/fuse (or no fusepy), start only writes the
# reason to DIR/control/unavailable, and the tests that need the mount skip.
# Usage: stallfs-fixture.sh start|stop DIR
set -e
dir=${2:?usage: stallfs-fixture.sh start|stop DIR}
here=$(cd "$(dirname "$0")" && pwd)
fs=$here/../support/stallfs.py

stop_recorded() {
  if mountpoint -q "$dir/mnt" 2>/dev/null; then
    fusermount -u "$dir/mnt" 2>/dev/null || umount -l "$dir/mnt" || true
  fi
  f="$dir/stallfs.pid"
  [ -f "$f" ] || return 0
  pid=$(cat "$f")
  # The id leads a session of its own: the whole group goes, nothing else.
  kill -TERM "-$pid" 2>/dev/null || true
  n=0
  while kill -0 "$pid" 2>/dev/null && [ $n -lt 50 ]; do sleep 0.1; n=$((n + 1)); done
  kill -KILL "-$pid" 2>/dev/null || true
  rm -f "$f"
}

case "$1" in
  start)
    stop_recorded
    rm -rf "$dir/control" "$dir/root"
    mkdir -p "$dir/root" "$dir/mnt" "$dir/control"
    if [ ! -c /dev/fuse ]; then
      echo "no /dev/fuse on this machine" >"$dir/control/unavailable"
      echo "stallfs-fixture: skipped, no /dev/fuse"
      exit 0
    fi
    if ! /usr/bin/python3 -c "import fusepy" 2>/dev/null; then
      echo "no fusepy module in /usr/bin/python3 (package python3-fusepy)" >"$dir/control/unavailable"
      echo "stallfs-fixture: skipped, no fusepy"
      exit 0
    fi
    : >"$dir/control/log"
    setsid /usr/bin/python3 "$fs" "$dir/root" "$dir/mnt" "$dir/control" \
      </dev/null >"$dir/stallfs.out" 2>&1 &
    echo $! >"$dir/stallfs.pid"
    n=0
    until mountpoint -q "$dir/mnt"; do
      n=$((n + 1))
      if [ $n -gt 100 ] || ! kill -0 "$(cat "$dir/stallfs.pid")" 2>/dev/null; then
        echo "stallfs-fixture: the filesystem did not mount:" >&2
        cat "$dir/stallfs.out" >&2
        stop_recorded
        exit 1
      fi
      sleep 0.1
    done
    echo "stallfs-fixture: mounted at $dir/mnt"
    ;;
  stop)
    rm -f "$dir/control/hold" "$dir/control/enospc"
    stop_recorded
    ;;
  *)
    echo "usage: stallfs-fixture.sh start|stop DIR" >&2
    exit 2
    ;;
esac
