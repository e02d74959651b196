# Sourced by scripts/test. A private D-Bus session bus with an unlocked gnome-keyring Secret Service
# (password "test", keyrings in the service folder), so the libsecret tests run against the real
# service and never touch the developer's own keyring. Exports DBUS_SESSION_BUS_ADDRESS.
_secrets_ordner=$PONTIVO_DIENSTE_ORDNER/secrets
mkdir -p "$_secrets_ordner/daten" "$_secrets_ordner/laufzeit"
chmod 700 "$_secrets_ordner/laufzeit"

_secrets_bus=$(dbus-daemon --session --fork --nopidfile --print-address=1 --print-pid=1) || return 1
_secrets_adresse=$(sed -n 1p <<<"$_secrets_bus")
_secrets_bus_pid=$(sed -n 2p <<<"$_secrets_bus")
pontivo_beim_ende "kill $_secrets_bus_pid"

printf test | env DBUS_SESSION_BUS_ADDRESS="$_secrets_adresse" XDG_DATA_HOME="$_secrets_ordner/daten" \
  XDG_RUNTIME_DIR="$_secrets_ordner/laufzeit" \
  gnome-keyring-daemon --foreground --unlock --components=secrets >"$_secrets_ordner/keyring.log" 2>&1 &
_secrets_keyring_pid=$!
pontivo_beim_ende "kill $_secrets_keyring_pid"

# Wait until our daemon owns the name, so that bus activation never starts a second, locked one.
_secrets_bereit=0
for _i in $(seq 1 100); do
  if DBUS_SESSION_BUS_ADDRESS="$_secrets_adresse" dbus-send --session --print-reply --dest=org.freedesktop.DBus \
    /org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
    grep -q 'boolean true'; then
    _secrets_bereit=1
    break
  fi
  sleep 0.1
done
if [ "$_secrets_bereit" != 1 ]; then
  echo "secrets: gnome-keyring-daemon did not come up"; cat "$_secrets_ordner/keyring.log"; return 1
fi

# A round trip through the default collection proves that it exists and is unlocked.
if ! printf probe | DBUS_SESSION_BUS_ADDRESS="$_secrets_adresse" secret-tool store --label=probe pontivo-probe 1 ||
  [ "$(DBUS_SESSION_BUS_ADDRESS="$_secrets_adresse" secret-tool lookup pontivo-probe 1)" != probe ]; then
  echo "secrets: the Secret Service does not store"; cat "$_secrets_ordner/keyring.log"; return 1
fi
DBUS_SESSION_BUS_ADDRESS="$_secrets_adresse" secret-tool clear pontivo-probe 1

export DBUS_SESSION_BUS_ADDRESS="$_secrets_adresse"
export PONTIVO_SECRET_SERVICE=1
echo "secrets: Secret Service on $DBUS_SESSION_BUS_ADDRESS"
