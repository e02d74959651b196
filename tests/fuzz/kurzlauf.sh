#!/bin/sh
# kurzlauf.sh <target> <inputs> <seed folder> <work folder> <longest input>: one short run (a fixed
# number of inputs up to the target's bound) over the seed corpus. The random seed changes from
# run to run so that runs over time try different inputs; it is printed, and PONTIVO_FUZZ_SEED
# repeats a run. New inputs and any crash go into the work folder, never into the repository's
# corpus.
set -eu
saat=${PONTIVO_FUZZ_SEED:-$(od -An -N4 -tu4 /dev/urandom | tr -d ' ')}
echo "seed $saat (PONTIVO_FUZZ_SEED=$saat repeats this run)"
rm -rf "$4"
mkdir -p "$4/neu"
exec "$1" -runs="$2" -seed="$saat" -max_len="$5" -timeout=30 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$4/" "$4/neu" "$3"
