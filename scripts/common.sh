# Shared by scripts/run and scripts/test: install what is missing, configure and build.
# shellcheck shell=bash

SPOTWRIGHT_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${SPOTWRIGHT_BUILD_DIR:-$SPOTWRIGHT_ROOT/build}"

sw_install_deps() {
  local wanted missing=() pkg
  wanted=$(grep -v '^[[:space:]]*#' "$SPOTWRIGHT_ROOT/scripts/deps" | awk 'NF { print $1 }')
  for pkg in $wanted; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$pkg")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing missing packages: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
}

# SPOTWRIGHT_JOBS caps the parallel build and test jobs (default: one per core).
sw_jobs() {
  echo "${SPOTWRIGHT_JOBS:-$(nproc)}"
}

sw_build() {
  local jobs
  jobs=$(sw_jobs)
  if [ ! -f "$BUILD_DIR/build.ninja" ]; then
    cmake -S "$SPOTWRIGHT_ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
  fi
  cmake --build "$BUILD_DIR" -j "$jobs"
}
