#!/usr/bin/env bash
# Sets up, checks the C++ format, builds and runs every test headless: unit, link, relay, audio,
# GUI and end-to-end tests (each with a display of its own where it needs one), the core, link
# and relay tests again under AddressSanitizer and UndefinedBehaviorSanitizer, a run of each fuzz
# target, then the Debian packages: built from the main build, reviewed by lintian, installed and
# started. Ends with a table of the seconds each stage took.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
j=$(nproc)
# Most tests wait (sockets, timers, a display): more of them than cores run at once.
jt=${VX_PRUEBAS_J:-$((2 * j + 2))}
fuzz_s=${VX_FUZZ_SEGUNDOS:-30}

# The stage table, printed at the end whether the run passes or not, so a slow stage shows in
# every log.
tabla=()
etapa_en_curso=""
t_inicio=$EPOCHREALTIME
segundos_desde() { awk -v a="$1" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.0f", b - a }'; }
etapa() {
  local nombre=$1
  shift
  echo "== $nombre"
  etapa_en_curso=$nombre
  local t0=$EPOCHREALTIME
  "$@"
  tabla+=("$(printf '%-38s %6s s' "$nombre" "$(segundos_desde "$t0")")")
  etapa_en_curso=""
}
imprimir_tabla() {
  local rc=$?
  kill $(jobs -p) 2>/dev/null || true
  echo
  echo "== stages"
  local fila
  for fila in "${tabla[@]}"; do echo "$fila"; done
  [ -n "$etapa_en_curso" ] && printf '%-38s %8s\n' "$etapa_en_curso" "FAILED"
  printf '%-38s %6s s\n' "total" "$(segundos_desde "$t_inicio")"
  return $rc
}
trap imprimir_tabla EXIT

instalar() { vx_instalar "${vx_paquetes_base[@]}" "${vx_paquetes_prueba[@]}" "${vx_paquetes_deb[@]}"; }

formato() {
  # Every C++ file as .clang-format writes it: a file it would change fails the run (clang-format -i fixes it).
  find src tests tools bench fuzz -name '*.cpp' -o -name '*.hpp' | sort | xargs -P "$j" -n 16 clang-format --dry-run --Werror
}

# The main build: what the tests run first; the benchmarks are built later, beside the tests.
# Line tables only (-g1): backtraces keep their files and lines, and the compiler spends a third
# less time on each file than with full debug information.
construir() {
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
    -DVX_BUILD_TESTS=ON -DVX_BUILD_BENCH=ON >/dev/null
  cmake --build build -j"$j" --target vx_pruebas
}

# What no test needs until later builds in the background while the main suite (which mostly
# waits) runs, below the tests' priority so that a test that wants a core gets it first: the
# sanitizer and fuzz builds, which the next stages need, at nice 10; the benchmarks, which only the
# packages wait for, at nice 19. Each step's seconds go to build/<job>.tiempos for the table.
cronometrar() {
  local archivo=$1 nombre=$2 t0=$EPOCHREALTIME
  shift 2
  "$@"
  echo "$nombre|$(segundos_desde "$t0")" >>"build/$archivo.tiempos"
}
construir_sanitizadores() {
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g1" -DVX_SANITIZE=ON \
    -DVX_BUILD_UI=OFF -DVX_BUILD_BENCH=OFF >/dev/null
  cronometrar sanitizadores "sanitizer build" nice -n 10 cmake --build build-asan -j"$j" --target vx_pruebas
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DVX_FUZZ=ON -DVX_BUILD_UI=OFF -DVX_BUILD_TESTS=OFF \
    -DVX_BUILD_BENCH=OFF >/dev/null
  cronometrar sanitizadores "fuzz build" nice -n 10 cmake --build build-fuzz -j"$j" --target fuzz_mensajes fuzz_config fuzz_osc
}
construir_bancos() {
  cronometrar bancos "benchmarks build" nice -n 19 cmake --build build -j"$j"
}

suite_principal() {
  ctest --test-dir build --output-on-failure --timeout 300 -j"$jt"
}

# Waits for a background build; its steps' seconds join the table.
esperar() {
  local pid=$1 nombre=$2 rc=0 paso seg
  wait "$pid" || rc=$?
  while IFS='|' read -r paso seg; do
    tabla+=("$(printf '  %-36s %6s s  (in the background)' "$paso" "$seg")")
  done <"build/$nombre.tiempos"
  if [ $rc -ne 0 ]; then
    tail -n 60 "build/$nombre.log"
    echo "a background build failed (build/$nombre.log)"
    return 1
  fi
}

suite_asan() {
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-asan --output-on-failure -L 'unit|link|relay' --timeout 300 -j"$jt"
}

# Every target at once, each for its whole time.
fuzz() {
  local objetivo pids=() fallo=0
  for objetivo in mensajes config osc; do
    mkdir -p "build-fuzz/corpus-$objetivo"
    build-fuzz/fuzz/fuzz_$objetivo -max_total_time="$fuzz_s" -max_len=8192 -artifact_prefix=build-fuzz/ \
      -print_final_stats=1 "build-fuzz/corpus-$objetivo" "fuzz/corpus/$objetivo" >"build-fuzz/$objetivo.log" 2>&1 &
    pids+=("$!")
  done
  local i=0
  for objetivo in mensajes config osc; do
    if ! wait "${pids[$i]}"; then
      tail -n 40 "build-fuzz/$objetivo.log"
      echo "fuzz_$objetivo found a failure (input saved under build-fuzz/)"
      fallo=1
    fi
    grep -E "^Done|stat::number_of_executed_units" "build-fuzz/$objetivo.log" || true
    i=$((i + 1))
  done
  return $fallo
}

etapa "installs (apt-get)" instalar
etapa "format" formato
etapa "build (what the tests need)" construir
: >build/sanitizadores.tiempos
: >build/bancos.tiempos
construir_sanitizadores >build/sanitizadores.log 2>&1 &
sanitizadores=$!
construir_bancos >build/bancos.log 2>&1 &
bancos=$!
etapa "main suite (unit, link, relay, audio, gui, e2e)" suite_principal
etapa "sanitizer and fuzz builds: the wait" esperar "$sanitizadores" sanitizadores
etapa "sanitizer suite (unit, link, relay)" suite_asan
etapa "fuzz runs (${fuzz_s} s each, side by side)" fuzz
etapa "benchmarks build: the wait" esperar "$bancos" bancos
etapa "packages (cpack from build/, lintian)" bash scripts/packages.sh build
etapa "packages installed and started" bash scripts/probar_paquetes.sh build
echo "== all tests passed"
