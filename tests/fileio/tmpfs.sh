#!/bin/sh
# mount DIR: mounts a 40 MiB tmpfs on DIR and writes "mounted" to DIR.state,
# or the reason it could not (the test that needs it then skips with that
# reason). unmount DIR: takes it down again. Both always succeed.
action=$1
dir=$2
state=$dir.state

case $action in
mount)
    mkdir -p "$dir"
    if mountpoint -q "$dir"; then
        umount "$dir" 2>/dev/null || umount -l "$dir" 2>/dev/null
    fi
    if [ "$(id -u)" -ne 0 ]; then
        echo "mounting a tmpfs needs root, and this runs as uid $(id -u)" >"$state"
    elif out=$(mount -t tmpfs -o size=40m tmpfs "$dir" 2>&1); then
        echo mounted >"$state"
    else
        echo "mount -t tmpfs -o size=40m refused: $out" >"$state"
    fi
    cat "$state"
    ;;
unmount)
    if mountpoint -q "$dir"; then
        umount "$dir" 2>/dev/null || umount -l "$dir"
    fi
    rm -f "$state"
    rmdir "$dir" 2>/dev/null
    echo unmounted
    ;;
esac
exit 0
