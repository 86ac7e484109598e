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

# Configures the build folder when it has not been yet, then builds the given targets (every target
# when none is given).
sw_build() {
  local jobs
  jobs=$(sw_jobs)
  if [ ! -f "$BUILD_DIR/build.ninja" ]; then
    cmake -S "$SPOTWRIGHT_ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
  fi
  cmake --build "$BUILD_DIR" -j "$jobs" ${1:+--target "$@"}
}

# The label of the tests that need the private network namespace of scripts/netns
# (cmake/SpotwrightArea.cmake).
SW_NEEDS_NAMESPACE_LABEL=needs_namespace

# Whether scripts/netns can make a private network namespace here; when it cannot, prints why.
sw_netns_works() {
  local why
  if why=$("$SPOTWRIGHT_ROOT/scripts/netns" true 2>&1 >/dev/null); then
    return 0
  fi
  echo "${why:-scripts/netns: no private network namespace could be made here.}"
  return 1
}
