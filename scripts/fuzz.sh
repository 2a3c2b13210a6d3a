#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for SECONDS (default
# 20; pass e.g. 3600 for a long run). Seeds: fuzz/corpus/<target>/ and, where
# present, the matching folder of the shared sample corpus. New inputs go to
# a scratch folder, so the repository's seeds do not grow by themselves.
set -uo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
seconds=${1:-20}
corpus_root=$root/../shared/corpus

CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGLIMRA_FUZZ=ON >/dev/null &&
  cmake --build build/fuzz -j "${JOBS:-$(nproc)}" || { echo "fuzz: build failed" >&2; exit 1; }

shared_folder() {  # fuzz target name -> folder of the shared corpus
  case $1 in
    dds_fuzz) echo dds ;;
    iff_fuzz) echo iff ;;
    pcx_fuzz) echo pcx ;;
    atari_st_fuzz) echo atari ;;
    standard_fuzz) echo ico ;;
  esac
}

status=0
for target in build/fuzz/*_fuzz; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  scratch=$(mktemp -d)
  seeds=("$scratch")
  [ -d "fuzz/corpus/${name%_fuzz}" ] && seeds+=("fuzz/corpus/${name%_fuzz}")
  shared=$(shared_folder "$name")
  [ -n "$shared" ] && [ -d "$corpus_root/$shared" ] && seeds+=("$corpus_root/$shared")
  echo "fuzz: $name for ${seconds}s"
  if ! "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -print_final_stats=0 \
       -artifact_prefix="build/fuzz/$name-" "${seeds[@]}" >"build/fuzz/$name.log" 2>&1; then
    echo "fuzz: $name FAILED; log build/fuzz/$name.log, last lines:" >&2
    tail -n 40 "build/fuzz/$name.log" >&2
    status=1
  else
    grep -E '^#[0-9]+.*DONE|Done [0-9]+ runs' "build/fuzz/$name.log" | tail -n 1
  fi
  rm -rf "$scratch"
done
exit $status
