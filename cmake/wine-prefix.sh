#!/bin/sh
# start: create the private prefix once, keep its server alive for the run and
# start its services. stop: shut that server down.
# Everything started here gets /dev/null for its standard streams: the server
# and the services outlive this script, and must not hold CTest's output pipe.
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
    wineserver -p </dev/null >/dev/null 2>&1 || true
    # The persistent server writes the registry files lazily, so a marker
    # tells that the prefix was initialised.
    if [ ! -f "$WINEPREFIX/.initialised" ]; then
      wineboot -i </dev/null >/dev/null 2>&1
      touch "$WINEPREFIX/.initialised"
    else
      wineboot </dev/null >/dev/null 2>&1 || true
    fi
    # Without a display, top-level windows (the hidden parent of a property
    # page, a dialog) fail until the prefix uses the null display driver. The
    # setting is read when a process first creates a window, so the server
    # and everything wineboot left running are restarted once after it is set,
    # before any test program runs.
    if [ ! -f "$WINEPREFIX/.null-display" ]; then
      wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /t REG_SZ /d null /f \
        </dev/null >/dev/null 2>&1
      wineserver -k </dev/null >/dev/null 2>&1 || true
      wineserver -w </dev/null >/dev/null 2>&1 || true
      touch "$WINEPREFIX/.null-display"
      wineserver -p </dev/null >/dev/null 2>&1 || true
      wineboot </dev/null >/dev/null 2>&1 || true
    fi
    # The first program that builds a filter graph would otherwise start the
    # desktop process itself, and that process keeps the program's output pipe
    # open until the server stops, so CTest would wait on a finished test.
    setsid wine explorer.exe /desktop </dev/null >/dev/null 2>&1 &
    sleep 1
    ;;
  stop)
    wineserver -k </dev/null >/dev/null 2>&1 || true
    ;;
esac
