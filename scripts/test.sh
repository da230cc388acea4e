#!/usr/bin/env bash
# Sets up, checks the C++ format, builds and runs every test headless: unit, link, GUI and
# end-to-end tests under Xvfb, the core and link tests again under AddressSanitizer and
# UndefinedBehaviorSanitizer, and a short run of each fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
vx_instalar "${vx_paquetes_base[@]}" "${vx_paquetes_prueba[@]}" "${vx_paquetes_deb[@]}"
j=$(nproc)

echo "== format"
# Every C++ file as .clang-format writes it: a file it would change fails the run (clang-format -i fixes it).
find src tests tools bench fuzz -name '*.cpp' -o -name '*.hpp' | sort | xargs clang-format --dry-run --Werror

echo "== build"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVX_BUILD_TESTS=ON -DVX_BUILD_BENCH=ON >/dev/null
cmake --build build -j"$j"

echo "== tests (unit, link, gui, e2e)"
# One display for all; each GUI binary and each end-to-end script gets a session bus.
xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- \
  ctest --test-dir build --output-on-failure --timeout 300

echo "== core, link and relay tests under ASan and UBSan"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DVX_SANITIZE=ON -DVX_BUILD_UI=OFF -DVX_BUILD_BENCH=OFF >/dev/null
cmake --build build-asan -j"$j" --target test_unit test_link test_demo test_relay vx-relay
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -L 'unit|link|relay' --timeout 300

echo "== fuzz targets, ${VX_FUZZ_SEGUNDOS:-30} s each"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DVX_FUZZ=ON -DVX_BUILD_UI=OFF -DVX_BUILD_TESTS=OFF \
  -DVX_BUILD_BENCH=OFF >/dev/null
cmake --build build-fuzz -j"$j" --target fuzz_mensajes fuzz_config
for objetivo in mensajes config; do
  corpus=build-fuzz/corpus-$objetivo
  mkdir -p "$corpus"
  if ! build-fuzz/fuzz/fuzz_$objetivo -max_total_time="${VX_FUZZ_SEGUNDOS:-30}" -max_len=8192 \
      -artifact_prefix=build-fuzz/ -print_final_stats=1 "$corpus" "fuzz/corpus/$objetivo" >build-fuzz/$objetivo.log 2>&1; then
    tail -n 40 build-fuzz/$objetivo.log
    echo "fuzz_$objetivo found a failure (input saved under build-fuzz/)"
    exit 1
  fi
  grep -E "^Done|stat::number_of_executed_units" build-fuzz/$objetivo.log
done
echo "== Debian packages: built, reviewed by lintian, installed and started"
bash scripts/packages.sh
bash scripts/probar_paquetes.sh
echo "== all tests passed"
