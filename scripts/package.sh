#!/usr/bin/env bash
# Builds the Windows package: both architectures without the tests, one ZIP
# archive with x86/ and x64/ (build/package/NorvAudioWriter-<version>-windows.zip),
# then unpacks it and registers from it in a fresh Wine prefix.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/build/package"

bash "$root/scripts/install-deps.sh"

jobs=$(nproc)
for arch in i686 x86_64; do
  extra=()
  [ "$arch" = x86_64 ] && extra=(-DNORV_PACKAGE_WITH="$out/i686")
  cmake -S "$root" -B "$out/$arch" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-$arch.cmake" "${extra[@]}" >/dev/null
  cmake --build "$out/$arch" -j "$jobs"
done

(cd "$out/x86_64" && cpack -B "$out" >/dev/null)
zip=$(ls "$out"/NorvAudioWriter-*-windows.zip)
sh "$root/tests/package/check-package.sh" "$zip" "$out/check" "$root/tests/data/tone-1s.mp3" both
echo "package: $zip"
