#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build/run -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSONORELLE_TESTS=OFF -DSONORELLE_BENCHMARKS=OFF >/dev/null
cmake --build build/run --target Sonorelle -j "$(nproc)"
exec build/run/app/Sonorelle "$@"
