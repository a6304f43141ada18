#!/usr/bin/env bash
# Installs the Debian packages quorvelle needs (only those that are missing),
# then configures and builds the given build type in build/ (or $QUORVELLE_BUILD).
# Usage: scripts/setup.sh [Release|Debug|RelWithDebInfo]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build_type=${1:-Release}
build_dir=${QUORVELLE_BUILD:-$here/build}

# shellcheck source=packages.sh
. "$here/scripts/packages.sh"

"$here/scripts/install-packages.sh" setup "${setup_packages[@]}"

jobs=$(nproc 2>/dev/null || echo 2)
if [ ! -f "$build_dir/CMakeCache.txt" ]; then
  cmake -S "$here" -B "$build_dir" -DCMAKE_BUILD_TYPE="$build_type"
fi
cmake --build "$build_dir" -j "$jobs"
