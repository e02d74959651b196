# Sourced by scripts/test. Starts every service the tests need by sourcing tests/support/start-*.sh
# in name order; each may export variables and register a stop command with pontivo_beim_ende.
_pontivo_ende=()
pontivo_beim_ende() { _pontivo_ende+=("$1"); }

pontivo_dienste_starten() {
  local skript
  # The services keep their files under this folder; without one they would land in /.
  if [ -z "${PONTIVO_DIENSTE_ORDNER:-}" ]; then
    PONTIVO_DIENSTE_ORDNER=$(mktemp -d /tmp/pontivo-dienste-XXXXXX) || return 1
    export PONTIVO_DIENSTE_ORDNER
  fi
  for skript in "$(dirname "${BASH_SOURCE[0]}")"/start-*.sh; do
    [ -e "$skript" ] || continue
    echo "== starting $(basename "$skript")"
    # shellcheck disable=SC1090
    . "$skript" || { echo "service script $skript failed"; return 1; }
  done
}

pontivo_dienste_beenden() {
  local i
  for ((i = ${#_pontivo_ende[@]} - 1; i >= 0; i--)); do eval "${_pontivo_ende[$i]}" >/dev/null 2>&1 || true; done
  rm -rf "${PONTIVO_DIENSTE_ORDNER:-/nonexistent}"
}
