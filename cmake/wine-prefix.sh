#!/bin/sh
# start: create the private prefix once and keep its server alive for the run.
# stop: shut that server down.
set -e
: "${NORV_WINEPREFIX:?}"
export WINEPREFIX="$NORV_WINEPREFIX"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
case "$1" in
  start)
    mkdir -p "$WINEPREFIX"
    # A server already running for this prefix refuses a second one; either
    # way a persistent server is up afterwards.
    wineserver -p 2>/dev/null || true
    # The persistent server writes the registry files lazily, so a marker
    # tells that the prefix was initialised.
    if [ ! -f "$WINEPREFIX/.initialised" ]; then
      wineboot -i >/dev/null 2>&1
      touch "$WINEPREFIX/.initialised"
    fi
    ;;
  stop)
    wineserver -k || true
    ;;
esac
