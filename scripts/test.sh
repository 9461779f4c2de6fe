#!/usr/bin/env bash
# The whole check from a clean clone: installs what is missing, configures and
# builds both architectures, and runs every test under Wine.
# Usage: scripts/test.sh [i686|x86_64 ...]   (default: both)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
archs=("$@")
[ ${#archs[@]} -gt 0 ] || archs=(i686 x86_64)

bash "$root/scripts/install-deps.sh"

jobs=$(nproc)
for arch in "${archs[@]}"; do
  build="$root/build/$arch"
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-$arch.cmake" >/dev/null
  cmake --build "$build" -j "$jobs"
done

status=0
for arch in "${archs[@]}"; do
  echo "== tests, $arch"
  ctest --test-dir "$root/build/$arch" --output-on-failure -j "$jobs" || status=1
done
exit $status
