#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

# Keep package installs from starting system services (the test servers run
# unprivileged on loopback, started by the tests themselves).
if [ "$(id -u)" = 0 ] && [ ! -e /usr/sbin/policy-rc.d ]; then
  printf '#!/bin/sh\nexit 101\n' > /usr/sbin/policy-rc.d
  chmod +x /usr/sbin/policy-rc.d
fi

BUILD_PKGS=(
  build-essential cmake ninja-build ccache pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libx11-dev libxt-dev libxext-dev libxmu-dev libmotif-dev libxpm-dev libjpeg-dev
  # the fuzz targets (scripts/fuzz.sh): clang with libFuzzer and the sanitizers
  clang libclang-rt-14-dev
  # the house style's check (scripts/format.sh)
  clang-format
)
TEST_PKGS=(
  # crypto and image fixtures made by independent tools
  openssl python3 python3-pycryptodome python3-pyasn1 imagemagick giflib-tools libjpeg-turbo-progs file
  ghostscript fonts-urw-base35
  # network peers
  nginx apache2 apache2-utils lighttpd tinyproxy squid dante-server python3-pyftpdlib vsftpd
  gophernicus socat ucspi-tcp fingerd finger python3-aiosmtpd curl wget iproute2 util-linux
  # the function length check parses the sources with clang
  python3-clang-14
  # plain-text renderings of HTML pages to compare with
  lynx w3m
  # windows
  xvfb x11-utils xdotool xfonts-base xfonts-75dpi xfonts-100dpi xfonts-scalable
  # long documentation pages with images for the whole-browser page tests
  debian-reference-common debian-reference-en python3-doc
)

# The documentation the corpus tests read (first word of each line).
mapfile -t CORPUS_PKGS < <(sed -e 's/#.*//' "$(dirname "$0")/../testing/corpus-docs.txt" | awk 'NF { print $1 }')

# Only the benchmarks use these: other browsers to time the start-up against,
# and the system's libcrypto to sign with the RSA benchmark's own key.
BENCH_PKGS=(
  dillo netsurf-gtk libssl-dev
  # clicks and keys sent from the benchmark itself, and a load to measure beside
  libxtst-dev stress-ng
)

missing=()
for p in "${BUILD_PKGS[@]}" "${TEST_PKGS[@]}" "${CORPUS_PKGS[@]}" "${BENCH_PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
