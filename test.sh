#!/usr/bin/env bash
# Installs what the build and the tests need, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-packages.sh build run test
./scripts/build.sh
cd build
ctest --output-on-failure -j2 "$@"
