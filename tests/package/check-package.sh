#!/bin/sh
# Unpacks the Windows package and uses it in a fresh Wine prefix as a user
# would: register.cmd, the recorder through the registered class, the examples
# built from their sources and run through the registered class, removing
# one architecture's registration, unregister.cmd, and a damaged copy whose
# failure register.cmd reports in words.
# Usage: check-package.sh <package.zip> <work folder> <input.mp3> [both]
#   both: the package must hold the x86 and the x64 build.
# With NORV_REFUSING_MODULE (a DLL whose registration answers E_ACCESSDENIED)
# and NORV_REFUSING_ARCH (x86 or x64), register.cmd must also explain a
# refused registration.
set -eu
zip=$1 work=$2 input=$3 need=${4:-}
here=$(cd "$(dirname "$0")" && pwd)
prefix_script=$here/../../cmake/wine-prefix.sh

fail() { echo "check-package: $*" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work/unpacked"
(cd "$work/unpacked" && cmake -E tar xf "$zip")
top=$(ls -d "$work"/unpacked/NorvAudioWriter-*-windows 2>/dev/null | head -n 1)
[ -n "$top" ] || fail "the archive has no NorvAudioWriter-<version>-windows folder"

for f in register.cmd unregister.cmd README.txt include/NorvAudioWriter.h \
         idl/NorvAudioWriter.idl dotnet/NorvAudioWriter.cs; do
  [ -s "$top/$f" ] || fail "$f is missing"
done
# The examples come as sources only, each builds from the package's folders.
for f in examples/README.txt examples/CMakeLists.txt examples/record-file/record-file.cpp \
         examples/record-file/CMakeLists.txt examples/record-device/record-device.cpp \
         examples/record-device/CMakeLists.txt examples/dotnet/RecordFile.cs; do
  [ -s "$top/$f" ] || fail "$f is missing"
done
others=$(find "$top/examples" -type f ! -name '*.cpp' ! -name '*.cs' ! -name '*.txt')
[ -z "$others" ] || fail "examples/ holds more than sources: $others"
archs=""
for a in x86 x64; do
  if [ -d "$top/$a" ]; then
    for f in NorvAudioWriter.ax NorvAudioWriter.tlb norvrecord.exe; do
      [ -s "$top/$a/$f" ] || fail "$a/$f is missing"
    done
    archs="$archs $a"
  fi
done
[ -n "$archs" ] || fail "neither x86/ nor x64/ is in the archive"
if [ "$need" = both ]; then
  [ -d "$top/x86" ] && [ -d "$top/x64" ] || fail "the archive lacks one architecture:$archs"
fi
echo "check-package: unpacked, holds$archs"

export NORV_WINEPREFIX="$work/prefix"
export WINEPREFIX="$NORV_WINEPREFIX" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
sh "$prefix_script" start
trap 'sh "$prefix_script" stop' EXIT

run_cmd() { # <folder> <script>: the exit code of the script under Wine's cmd
  (cd "$1" && wine cmd /c "$2" </dev/null >"$work/cmd.out" 2>&1) && rc=0 || rc=$?
  tr -d '\r' <"$work/cmd.out"
  return $rc
}
winpath() { winepath -w "$1" 2>/dev/null; }
clsid='{E6228C35-5373-4824-BC22-0D9696E53DFE}'
libid='{3C13284D-DD7B-47D7-9D1A-D6422ECE8514}'
server() { # <32|64>: the InprocServer32 of the filter class in that registry view
  wine reg query "HKLM\\Software\\Classes\\CLSID\\$clsid\\InprocServer32" /ve /reg:$1 \
    </dev/null 2>/dev/null | tr -d '\r' | sed -n 's/.*REG_SZ[[:space:]]*//p'
}
typelib() { # <win32|win64>
  wine reg query "HKCR\\TypeLib\\$libid\\1.0\\0\\$1" /ve </dev/null 2>/dev/null |
    tr -d '\r' | sed -n 's/.*REG_SZ[[:space:]]*//p'
}
view() { [ "$1" = x64 ] && echo 64 || echo 32; }
platform() { [ "$1" = x64 ] && echo win64 || echo win32; }

run_cmd "$top" register.cmd >"$work/register.out" || { cat "$work/register.out"; fail "register.cmd failed"; }
cat "$work/register.out"
for a in $archs; do
  ax=$(winpath "$top/$a/NorvAudioWriter.ax")
  grep -q "^$a: registered" "$work/register.out" || fail "register.cmd did not report $a"
  [ "$(server "$(view $a)")" = "$ax" ] || fail "$a: the class names '$(server "$(view $a)")', not $ax"
  [ "$(typelib "$(platform $a)")" = "$ax" ] || fail "$a: the type library is not registered to $ax"
done

# The recorder away from the package's .ax creates the filter only through
# the registration.
mkdir -p "$work/elsewhere"
for a in $archs; do
  cp "$top/$a/norvrecord.exe" "$work/elsewhere/norvrecord-$a.exe"
  out="$work/elsewhere/tone-$a.mp3"
  (cd "$work/elsewhere" && wine "norvrecord-$a.exe" "$(winpath "$input")" "$(winpath "$out")" \
     --title Package </dev/null >"$work/record-$a.out" 2>&1) || { cat "$work/record-$a.out"; fail "$a: the recorder failed"; }
  size=$(stat -c %s "$out")
  [ "$size" -gt 1000 ] || fail "$a: the recording has only $size bytes"
  tail -c 128 "$out" | head -c 3 | grep -q TAG || fail "$a: the recording has no ID3v1 tag"
  echo "check-package: $a recorder through the registered class: $size bytes"
done

# The C++ examples build from the unpacked package, and record-file, away
# from any .ax, records through the registered class.
for a in $archs; do
  [ "$a" = x64 ] && toolchain=x86_64 || toolchain=i686
  cmake -S "$top/examples" -B "$work/examples-$a" \
    -DCMAKE_TOOLCHAIN_FILE="$here/../../cmake/toolchain-$toolchain.cmake" >"$work/examples-$a.log" 2>&1 &&
    cmake --build "$work/examples-$a" >>"$work/examples-$a.log" 2>&1 ||
    { cat "$work/examples-$a.log"; fail "$a: the examples do not build from the package"; }
  cp "$work/examples-$a/record-file/record-file.exe" "$work/elsewhere/record-file-$a.exe"
  out="$work/elsewhere/example-$a.wav"
  (cd "$work/elsewhere" && wine "record-file-$a.exe" "$(winpath "$input")" "$(winpath "$out")" wav \
     </dev/null >"$work/example-$a.out" 2>&1) || { cat "$work/example-$a.out"; fail "$a: record-file failed"; }
  grep -q "record-file: wrote [0-9]* bytes of audio" "$work/example-$a.out" ||
    { cat "$work/example-$a.out"; fail "$a: record-file did not report its bytes"; }
  [ "$(head -c 4 "$out")" = RIFF ] || fail "$a: record-file made no RIFF file"
  echo "check-package: $a examples built from the package, record-file through the registered class: $(stat -c %s "$out") bytes"
done

# Removing one architecture leaves the other's class and type library.
if [ -d "$top/x86" ] && [ -d "$top/x64" ]; then
  wine "C:\\windows\\syswow64\\regsvr32.exe" /s /u "$(winpath "$top/x86/NorvAudioWriter.ax")" </dev/null ||
    fail "x86: regsvr32 /u failed"
  [ -z "$(server 32)" ] || fail "x86: the class is still registered"
  [ -n "$(server 64)" ] || fail "x64: removing x86 removed the x64 class"
  [ -z "$(typelib win32)" ] || fail "x86: the type library is still registered"
  [ -n "$(typelib win64)" ] || fail "x64: removing x86 removed the x64 type library"
  echo "check-package: x86 removed alone, x64 still registered"
fi

run_cmd "$top" unregister.cmd >"$work/unregister.out" || { cat "$work/unregister.out"; fail "unregister.cmd failed"; }
cat "$work/unregister.out"
for a in $archs; do
  grep -q "^$a: unregistered" "$work/unregister.out" || fail "unregister.cmd did not report $a"
  [ -z "$(server "$(view $a)")" ] || fail "$a: the class is still registered"
  [ -z "$(typelib "$(platform $a)")" ] || fail "$a: the type library is still registered"
done
if wine reg query "HKCR\\TypeLib\\$libid" </dev/null >/dev/null 2>&1; then
  fail "the type library key outlived both registrations"
fi

# A damaged copy: register.cmd says what went wrong and fails.
cp -r "$top" "$work/damaged"
first=$(echo $archs | cut -d' ' -f1)
echo "not a module" >"$work/damaged/$first/NorvAudioWriter.ax"
if run_cmd "$work/damaged" register.cmd >"$work/damaged.out"; then
  cat "$work/damaged.out"; fail "register.cmd succeeded with a damaged module"
fi
cat "$work/damaged.out"
grep -q "^$first: FAILED: regsvr32 could not load" "$work/damaged.out" ||
  fail "register.cmd did not name the damaged module"
cp "$top/$first/NorvAudioWriter.ax" "$work/damaged/$first/NorvAudioWriter.ax"

if [ -n "${NORV_REFUSING_MODULE:-}" ]; then
  a=${NORV_REFUSING_ARCH:?NORV_REFUSING_ARCH must name x86 or x64}
  cp "$NORV_REFUSING_MODULE" "$work/damaged/$a/NorvAudioWriter.ax"
  if run_cmd "$work/damaged" register.cmd >"$work/refused.out"; then
    cat "$work/refused.out"; fail "register.cmd succeeded with a module that refuses"
  fi
  cat "$work/refused.out"
  # Which sentence depends on whether the prompt is elevated.
  grep -Eq "^$a: FAILED: (this command prompt is not elevated|DllRegisterServer of .* reported an error)" \
    "$work/refused.out" || fail "register.cmd did not explain the refused registration"
fi
run_cmd "$work/damaged" unregister.cmd >/dev/null || true
echo "check-package: passed"
