#!/usr/bin/env bash
# A short, bounded libFuzzer run over every target. Builds the core with
# coverage and sanitizer instrumentation in build-fuzz (clang), all targets in
# one build, then runs each from its committed seeds (tests/fuzz/corpus/NAME,
# with tests/fuzz/NAME.dict when there is one) and fails when any reports a
# finding: a crash, a sanitizer report or a broken invariant.
# FUZZ_SECONDS is the run time of each target (default 25); FUZZ_TARGETS
# names the targets to run (default all, e.g. "answer_head partial_sidecar").
set -euo pipefail
cd "$(dirname "$0")/../.."

build_dir=build-fuzz
seconds="${FUZZ_SECONDS:-25}"
targets="${FUZZ_TARGETS:-json_document web_address answer_head partial_sidecar header_cookies}"
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"

CC=clang CXX=clang++ cmake -S . -B "$build_dir" -G Ninja \
  -DBRINDLECAST_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_CXX_FLAGS="$flags"
cmake --build "$build_dir" --target fuzz_targets -j "$(nproc)"

# New inputs go to scratch copies so that the committed seeds stay as they are.
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

failed=()
for name in $targets; do
  corpus="$work/$name"
  mkdir -p "$corpus"
  cp tests/fuzz/corpus/"$name"/* "$corpus/"
  dict=()
  if [ -f "tests/fuzz/$name.dict" ]; then dict=(-dict="tests/fuzz/$name.dict"); fi

  echo "fuzz: ${name}_fuzz for ${seconds} s"
  if ! UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$build_dir/tests/fuzz/${name}_fuzz" \
    -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
    "${dict[@]}" -artifact_prefix="$build_dir/${name}-" -print_final_stats=1 \
    "$corpus"; then
    echo "fuzz: ${name}_fuzz found a fault; the input is in $build_dir/${name}-*" >&2
    failed+=("$name")
  fi
done

if [ "${#failed[@]}" -gt 0 ]; then
  echo "fuzz: findings in ${failed[*]}" >&2
  exit 1
fi
echo "fuzz: no findings"
