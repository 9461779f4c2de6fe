#!/bin/sh
# Runs a command with a limit on the size of the files it writes, in bytes.
# A write past the limit then fails (EFBIG) instead of ending the process, and
# a write that crosses it is cut short. Arguments: the limit, the command.
set -e
limit="$1"
shift
trap '' XFSZ
exec prlimit --fsize="$limit" "$@"
