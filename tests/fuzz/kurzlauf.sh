#!/bin/sh
# kurzlauf.sh <target> <inputs> <seed folder> <work folder>: one short, repeatable run (fixed
# seed, fixed number of inputs) over the seed corpus. New inputs and any crash go into the work
# folder, never into the repository's corpus.
set -eu
rm -rf "$4"
mkdir -p "$4/neu"
exec "$1" -runs="$2" -seed=1 -timeout=30 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$4/" "$4/neu" "$3"
