# Sourced by scripts/test: a SANE configuration that offers only the `test` backend (two virtual
# scanners with flatbed and feeder), so scan tests never reach a real device or the network.
PONTIVO_SANE_CONFIG="$PONTIVO_DIENSTE_ORDNER/sane"
mkdir -p "$PONTIVO_SANE_CONFIG" || return 1
echo test >"$PONTIVO_SANE_CONFIG/dll.conf"
cat >"$PONTIVO_SANE_CONFIG/test.conf" <<'KONF'
number_of_devices 2
mode Color
depth 8
resolution_min 1.0
resolution_max 1200.0
resolution_quant 1.0
resolution 50.0
test-picture "Color pattern"
geometry_min 0.0
geometry_max 200.0
geometry_quant 1.0
read-status-code "Default"
KONF
export SANE_CONFIG_DIR="$PONTIVO_SANE_CONFIG"
export PONTIVO_SANE_CONFIG
