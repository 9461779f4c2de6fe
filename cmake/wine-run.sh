#!/bin/sh
# Runs a Windows program under Wine in the build tree's private prefix.
# NORV_WINEPREFIX is set by CTest; WINEDLLOVERRIDES from the caller is kept.
set -e
: "${NORV_WINEPREFIX:?NORV_WINEPREFIX must name the build tree prefix}"
export WINEPREFIX="$NORV_WINEPREFIX"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="mscoree,mshtml=${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"
exec wine "$@"
