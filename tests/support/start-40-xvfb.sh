# Sourced by scripts/test: a real X server for the screenshot tests of the application. Xvfb picks
# a free display itself (-displayfd) and listens on its local socket only. Exports
# PONTIVO_XVFB_DISPLAY (":N"); DISPLAY is left alone so every other test stays offscreen.
pontivo_xvfb_starten() {
  local datei="$PONTIVO_DIENSTE_ORDNER/xvfb-display" pid i
  : >"$datei"
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -nolisten local \
    3>"$datei" >"$PONTIVO_DIENSTE_ORDNER/xvfb.log" 2>&1 &
  pid=$!
  pontivo_beim_ende "kill $pid"
  for i in $(seq 1 100); do
    [ -s "$datei" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ ! -s "$datei" ]; then
    echo "Xvfb did not start:"; cat "$PONTIVO_DIENSTE_ORDNER/xvfb.log"
    return 1
  fi
  export PONTIVO_XVFB_DISPLAY=":$(tr -d '[:space:]' <"$datei")"
  echo "Xvfb on $PONTIVO_XVFB_DISPLAY"
}
pontivo_xvfb_starten
