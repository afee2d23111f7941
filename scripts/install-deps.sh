#!/usr/bin/env bash
# Installs, with Debian's apt, whichever of the named packages are missing; the default set is what
# building and testing qz and qzlink needs. Does nothing when everything is already there. On a
# system without dpkg and apt it cannot check or install anything: it lists what the build needs,
# so that a failure of the build that follows is understood, and lets the build go on.
set -euo pipefail

packages=("$@")
if [ ${#packages[@]} -eq 0 ]; then
  packages=(cmake make g++ libgtest-dev libcli11-dev nlohmann-json3-dev libcsv-dev chromium
    fonts-dejavu-core r-base-core python3)
fi

# What each Debian package is, for a system that names its packages differently.
describe() {
  case "$1" in
    cmake) echo "CMake 3.25 or later" ;;
    make) echo "make" ;;
    g++) echo "a C++17 compiler (g++ or clang++)" ;;
    libgtest-dev) echo "GoogleTest (headers and libraries, with CMake config)" ;;
    libcli11-dev) echo "CLI11 (header-only, with CMake config)" ;;
    nlohmann-json3-dev) echo "nlohmann/json 3 (header-only, with CMake config)" ;;
    libcsv-dev) echo "libcsv (the CSV parser: csv.h and its library)" ;;
    libbenchmark-dev) echo "Google Benchmark" ;;
    chromium) echo "Chromium (the HTML report's test opens it headless)" ;;
    fonts-dejavu-core) echo "the DejaVu fonts (the HTML report's screenshot draws its text in them)" ;;
    r-base-core) echo "R (a test checks qzlink's numbers against computations in base R)" ;;
    python3) echo "Python 3 (a test reads qzlink's CSV files back with its csv module)" ;;
    *) echo "$1" ;;
  esac
}

if ! command -v dpkg-query >/dev/null 2>&1 || ! command -v apt-get >/dev/null 2>&1; then
  echo "install-deps.sh: no dpkg/apt here, so nothing was checked or installed." >&2
  echo "The build needs these; install any that are missing with your system's package manager:" >&2
  for package in "${packages[@]}"; do
    echo "  - $(describe "$package")  [Debian: $package]" >&2
  done
  exit 0
fi

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing missing packages: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
