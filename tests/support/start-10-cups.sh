# Sourced by scripts/test: a private cupsd on 127.0.0.1:<free port> with a capture backend.
# Queues: "Buero_PDF" (default; fixture PPD, PDF passed through unchanged), "Etiketten_ZD421" (raw)
# and "Gestoppt" (stopped). Exports CUPS_SERVER for libcups, lp and lpoptions, and PONTIVO_CUPS_FANG,
# the folder where the backend leaves <job>.args and <job>.data of every job.
_pontivo_cups_starten() {
  local quelle wurzel port fang benutzer
  quelle=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
  wurzel=$PONTIVO_DIENSTE_ORDNER/cups
  fang=$wurzel/fang
  mkdir -p "$wurzel"/{etc/ppd,serverbin/backend,spool/tmp,tmp,run,cache,log} "$fang"
  chmod 0755 "$wurzel" "$wurzel"/serverbin "$wurzel"/serverbin/backend
  chmod 1777 "$fang" "$wurzel/tmp" "$wurzel/spool/tmp"
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')

  # Our own ServerBin: the system's filters and backends plus the capture backend.
  local teil
  for teil in /usr/lib/cups/*; do
    [ "$(basename "$teil")" = backend ] && continue
    ln -s "$teil" "$wurzel/serverbin/$(basename "$teil")"
  done
  for teil in /usr/lib/cups/backend/*; do ln -s "$teil" "$wurzel/serverbin/backend/"; done
  cp "$quelle/tests/support/fang-backend.sh" "$wurzel/serverbin/backend/fang"
  # Mode 0700 makes a root cupsd run the backend as root; otherwise it runs as the user below.
  if [ "$(id -u)" -eq 0 ]; then chmod 0700 "$wurzel/serverbin/backend/fang"; else chmod 0755 "$wurzel/serverbin/backend/fang"; fi

  benutzer=$(id -un)
  cat > "$wurzel/etc/cups-files.conf" <<KONF
ServerRoot $wurzel/etc
ServerBin $wurzel/serverbin
DataDir /usr/share/cups
RequestRoot $wurzel/spool
TempDir $wurzel/tmp
StateDir $wurzel/run
CacheDir $wurzel/cache
AccessLog $wurzel/log/access_log
ErrorLog $wurzel/log/error_log
PageLog $wurzel/log/page_log
FileDevice Yes
Sandboxing Relaxed
SystemGroup $(id -gn)
KONF
  if [ "$(id -u)" -ne 0 ]; then
    printf 'User %s\nGroup %s\n' "$benutzer" "$(id -gn)" >> "$wurzel/etc/cups-files.conf"
  fi
  cat > "$wurzel/etc/cupsd.conf" <<KONF
Listen 127.0.0.1:$port
ServerName 127.0.0.1
Browsing No
BrowseLocalProtocols none
DefaultShared No
WebInterface No
LogLevel warn
DefaultAuthType None
MaxJobs 0
PreserveJobHistory No
<Location />
  Order allow,deny
  Allow 127.0.0.1
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
KONF

  /usr/sbin/cupsd -f -c "$wurzel/etc/cupsd.conf" -s "$wurzel/etc/cups-files.conf" \
    > "$wurzel/log/cupsd.out" 2>&1 &
  local pid=$!
  pontivo_beim_ende "kill $pid; sleep 0.2; kill -9 $pid"
  export CUPS_SERVER=127.0.0.1:$port
  export PONTIVO_CUPS_FANG=$fang

  local i
  for i in $(seq 1 100); do
    lpstat -r 2>/dev/null | grep -q "is running" && break
    kill -0 "$pid" 2>/dev/null || { cat "$wurzel/log/cupsd.out" "$wurzel/log/error_log" 2>/dev/null; return 1; }
    sleep 0.1
  done
  lpstat -r 2>/dev/null | grep -q "is running" || { echo "private cupsd did not start"; return 1; }

  # lpadmin warns that PPD files are deprecated; the fixture needs one all the same.
  { lpadmin -p Buero_PDF -E -v "fang:$fang" -P "$quelle/tests/fixtures/fang.ppd" &&
    lpadmin -p Etiketten_ZD421 -E -v "fang:$fang" &&
    lpadmin -p Gestoppt -E -v "fang:$fang" -P "$quelle/tests/fixtures/fang.ppd" &&
    cupsdisable Gestoppt &&
    lpadmin -d Buero_PDF; } 2> "$wurzel/log/lpadmin.err" || { cat "$wurzel/log/lpadmin.err" "$wurzel/log/error_log" 2>/dev/null; return 1; }
  echo "private cupsd on $CUPS_SERVER, capture folder $fang"
}
_pontivo_cups_starten
