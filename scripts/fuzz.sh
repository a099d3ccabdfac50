#!/usr/bin/env bash
# Builds the fuzz targets of the parsers with clang and libFuzzer into
# build-fuzz/, then runs each for the given seconds: 20 by default, the short
# run every CI makes; give more by hand (scripts/fuzz.sh 600). Names after the
# seconds run only those targets (stream_records settings_file actions_file
# mail_cleaner). The seeds in fuzz/corpus/ and the tokens in fuzz/*.dict are
# only read; what the fuzzer finds is kept in build-fuzz/corpus/, and an input
# that breaks a parser in build-fuzz/findings/.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-20}
[ $# -gt 0 ] && shift
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(stream_records settings_file actions_file mail_cleaner)
build="$top/build-fuzz"
# The compiler is chosen when the folder is first configured: clang-14 names
# its own by version, and a plain clang++ serves as well.
compiler=()
if [ ! -f "$build/CMakeCache.txt" ]; then
  clang=$(command -v clang++-14 || command -v clang++ || true)
  if [ -z "$clang" ]; then
    echo "fuzz: no clang++ (scripts/install-deps.sh installs clang-14)" >&2
    exit 1
  fi
  compiler=(-DCMAKE_CXX_COMPILER="$clang")
fi

cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${compiler[@]}" \
  -DTARVANE_BUILD_FUZZ=ON -DTARVANE_BUILD_TESTS=OFF -DTARVANE_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --parallel "${JOBS:-$(nproc)}" --target "${targets[@]/#/fuzz_}"

status=0
for name in "${targets[@]}"; do
  corpus="$build/corpus/$name"
  findings="$build/findings/$name"
  log="$build/fuzz-$name.log"
  mkdir -p "$corpus" "$findings"
  # A reader that takes more than 10 s or asks for 512 MB at once on an input
  # of a few kilobytes counts as broken; the sanitizers' own memory grows
  # slowly over a long run, hence the looser limit on the whole process.
  if "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=10 -malloc_limit_mb=512 -rss_limit_mb=4096 \
      -dict="$top/fuzz/$name.dict" -artifact_prefix="$findings/" "$corpus" "$top/fuzz/corpus/$name" >"$log" 2>&1; then
    echo "fuzz $name: $(grep -o 'Done [0-9]* runs in [0-9]* second(s)' "$log" | tail -1), nothing found"
  else
    echo "fuzz $name: FAULT FOUND; the input is in $findings/, the whole log in $log"
    tail -n 40 "$log"
    status=1
  fi
done
exit $status
