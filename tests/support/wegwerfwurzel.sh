#!/bin/sh
# Runs a program as root inside a throwaway copy of this machine's root file system:
#   wegwerfwurzel.sh <ordner> <freigabe> <programm> [argumente...]
# In a mount namespace of its own, an overlay with / below and <ordner>/oben above is mounted on
# <ordner>/wurzel, /dev and /proc are bound into it, <freigabe> is bound to the same path inside,
# and the program runs chrooted there. Everything it changes (dpkg's database, installed files)
# lands in <ordner>/oben and stays there for the next call; the machine itself is never touched.
# Needs root (mount namespaces and overlayfs).
set -eu
[ "$#" -ge 3 ] || { echo "usage: $0 <ordner> <freigabe> <programm> [argumente...]" >&2; exit 2; }
ordner=$1 freigabe=$2
shift 2
mkdir -p "$ordner/oben" "$ordner/arbeit" "$ordner/wurzel"
exec unshare --mount --propagation private -- /bin/sh -eu -c '
  ordner=$1 freigabe=$2
  shift 2
  mount -t overlay overlay -o "lowerdir=/,upperdir=$ordner/oben,workdir=$ordner/arbeit" "$ordner/wurzel"
  mount --rbind /dev "$ordner/wurzel/dev"
  mount --rbind /proc "$ordner/wurzel/proc"
  mkdir -p "$ordner/wurzel$freigabe"
  mount --bind "$freigabe" "$ordner/wurzel$freigabe"
  exec chroot "$ordner/wurzel" "$@"
' wegwerfwurzel "$ordner" "$freigabe" "$@"
