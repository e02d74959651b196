#!/bin/sh
# Capture backend of the private test cupsd: records each job's arguments and bytes in the folder
# named after "fang:" in the device URI. With no arguments it announces itself, as backends do.
if [ $# -eq 0 ]; then
  echo 'direct fang "Unknown" "Pontivo capture"'
  exit 0
fi
ordner=${DEVICE_URI#fang:}
job=$1
umask 022
{
  printf 'job=%s\n' "$1"
  printf 'user=%s\n' "$2"
  printf 'title=%s\n' "$3"
  printf 'copies=%s\n' "$4"
  printf 'options=%s\n' "$5"
  printf 'queue=%s\n' "${PRINTER:-}"
  printf 'content-type=%s\n' "${CONTENT_TYPE:-}"
} > "$ordner/.$job.args" || exit 1
if [ -n "$6" ]; then
  cat -- "$6" > "$ordner/.$job.data" || exit 1
else
  cat > "$ordner/.$job.data" || exit 1
fi
mv "$ordner/.$job.data" "$ordner/$job.data" && mv "$ordner/.$job.args" "$ordner/$job.args"
exit 0
