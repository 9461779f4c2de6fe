#!/bin/sh
# Checks the module's PE tables natively: it exports exactly the five COM
# server entry points under undecorated names and imports system DLLs only.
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

for dll in $(printf '%s\n' "$dump" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z'); do
    case "$dll" in
    kernel32.dll | user32.dll | gdi32.dll | advapi32.dll | ole32.dll | oleaut32.dll | \
        msvcrt.dll | ucrtbase.dll | api-ms-win-*.dll | shell32.dll | shlwapi.dll | \
        winmm.dll | msacm32.dll | quartz.dll | version.dll | rpcrt4.dll | ntdll.dll | \
        uuid.dll | mlang.dll | wmvcore.dll | comdlg32.dll)
        echo "ok   imports $dll" ;;
    *)
        echo "FAIL imports non-system $dll"
        status=1 ;;
    esac
done
exit $status
