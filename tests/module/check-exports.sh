#!/bin/sh
# Checks the module's PE tables natively: it exports exactly the five COM
# server entry points under undecorated names and imports exactly the system
# DLLs it is linked against.
# Arguments: the objdump of the target and the module.
set -u
objdump="$1"
module="$2"
status=0
dump=$("$objdump" -p "$module") || { echo "FAIL cannot read $module"; exit 1; }

exports=$(printf '%s\n' "$dump" |
    sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/{/Table/d;p;}' |
    sed -n 's/.*\] \([A-Za-z_@0-9?]*\)$/\1/p' | sort | tr '\n' ' ')
want="DllCanUnloadNow DllGetClassObject DllMain DllRegisterServer DllUnregisterServer "
if [ "$exports" = "$want" ]; then
    echo "ok   exports: $exports"
else
    echo "FAIL exports: expected '$want', got '$exports'"
    status=1
fi

# Exactly the DLLs the module is linked against: a new import is a new
# dependency of every host, and one missing from a user's system stops the
# module from loading at all. The property page needs user32 for its dialog
# and comdlg32 for the file dialog. The Windows Media runtime is loaded at run time
# and never imported.
imports=$(printf '%s\n' "$dump" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z' |
    sort | tr '\n' ' ')
want="advapi32.dll comdlg32.dll kernel32.dll msvcrt.dll ole32.dll oleaut32.dll user32.dll "
if [ "$imports" = "$want" ]; then
    echo "ok   imports: $imports"
else
    echo "FAIL imports: expected '$want', got '$imports'"
    status=1
fi
exit $status
