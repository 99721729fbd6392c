#!/bin/sh
# Starts each desktop entry's command on a real X server (Xvfb) against a
# fresh machine root with one printer, and checks what it maps: exactly one
# top-level window, the one a user expects. Skipped (77) without Xvfb.
#   desktop_windows_test.sh BIN_DIR DESKTOP_DIR
set -eu
bin=$1
desktop=$2
if ! command -v Xvfb >/dev/null 2>&1 || ! command -v xwininfo >/dev/null 2>&1; then
  echo "SKIPPED: Xvfb or xwininfo is missing (Debian packages xvfb, xauth, x11-utils; scripts/dev.sh installs them)"
  exit 77
fi

work=$(mktemp -d)
xvfb=
trap '[ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null; rm -rf "$work"' EXIT
export KLM71_ROOT="$work/root" KLM71_ADMIN=1 PATH="$bin:$PATH" HOME="$work/home" XDG_DATA_HOME="$work/home/data"
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
mkdir -p "$HOME"

# One X server for every check. -displayfd lets the server pick a free
# display itself, so parallel runs cannot race for one; it writes the number
# once it accepts connections. A loaded machine gets a minute to get there.
# -noreset: by default the server resets when its last client leaves, and a
# program started during the reset finds no display.
Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp -noreset >"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
i=0
while [ $i -lt 600 ] && ! [ -s "$work/display" ] && kill -0 $xvfb 2>/dev/null; do sleep 0.1; i=$((i + 1)); done
if ! [ -s "$work/display" ]; then
  echo "FAIL: Xvfb did not start:"; sed 's/^/  /' "$work/xvfb.log"; exit 1
fi
export DISPLAY=":$(head -1 "$work/display")"
answering() {
  i=0
  until xwininfo -root >/dev/null 2>&1; do
    [ $i -lt 600 ] || { echo "FAIL: no connection to Xvfb at $DISPLAY:"; sed 's/^/  /' "$work/xvfb.log"; exit 1; }
    sleep 0.1; i=$((i + 1))
  done
}
answering
klm71 install -q >/dev/null
klm71 printer add "LM-7100" --port COM1: -q

# Runs inside the X server: starts the command, waits until it has mapped a
# window (up to a minute, for a loaded machine) and a little longer (a second
# window would follow at once), prints one line per mapped top-level window:
# its size and title.
cat > "$work/mapped.sh" <<'SH'
#!/bin/sh
"$@" >"$OUT.log" 2>&1 &
pid=$!
mapped() {
  for id in $(xwininfo -root -children | awk '/^ +0x/ {print $1}'); do
    info=$(xwininfo -id "$id")
    echo "$info" | grep -q 'Map State: IsViewable' || continue
    w=$(echo "$info" | awk '/Width:/ {print $2}')
    h=$(echo "$info" | awk '/Height:/ {print $2}')
    title=$(echo "$info" | sed -n 's/^xwininfo: Window id: [^ ]* "\(.*\)"$/\1/p')
    echo "${w}x${h} $title"
  done
}
i=0
while [ $i -lt 600 ] && [ -z "$(mapped)" ] && kill -0 $pid 2>/dev/null; do sleep 0.1; i=$((i + 1)); done
sleep 1
mapped >"$OUT"
kill $pid 2>/dev/null || true
wait $pid 2>/dev/null || true
SH
chmod +x "$work/mapped.sh"

failed=0
check() {  # NAME EXPECTED-TITLE SHAPE COMMAND...   (SHAPE: wide, or any)
  name=$1 expected=$2 shape=$3
  shift 3
  answering
  OUT="$work/$name.mapped" "$work/mapped.sh" "$@"
  count=$(wc -l <"$work/$name.mapped")
  wide=$(awk '{ split($1, s, "x"); print (s[1] > s[2]) ? "wide" : "any" }' "$work/$name.mapped" | head -1)
  if [ "$count" -ne 1 ] || ! grep -q "^[0-9]*x[0-9]* $expected\$" "$work/$name.mapped" ||
     { [ "$shape" = wide ] && [ "$wide" != wide ]; }; then
    echo "FAIL: $name ($*) mapped $count top-level window(s), expected one ($shape) titled \"$expected\":"
    sed 's/^/  /' "$work/$name.mapped"
    sed 's/^/  output: /' "$work/$name.mapped.log"
    failed=1
  else
    echo "ok: $name mapped $(cat "$work/$name.mapped")"
  fi
}

# The commands exactly as the desktop entries give them.
exec_of() { sed -n 's/^Exec=//p' "$desktop/$1.desktop"; }
check formats "LM-7100 Paper Formats" any $(exec_of klm71-formats)
check utility "Koravel LM-7100 Printer Utility" any $(exec_of klm71-utility)
# The main dialog carries the sheet's title; the classic sheet it stands in
# for is taller than wide, the main dialog wider than tall.
check preferences "LM-7100 Properties" wide $(exec_of klm71-preferences)

# Failures a desktop user meets are shown in a window, saying what to do.
says() {  # NAME TEXT: the failure's text is what the program said
  grep -q "$2" "$work/$1.mapped.log" ||
    { echo "FAIL: $1 does not say \"$2\":"; sed 's/^/  /' "$work/$1.mapped.log"; failed=1; }
}
check not-admin "LM-7100 Paper Formats" any env KLM71_ADMIN=0 $(exec_of klm71-formats)
says not-admin "Ask an administrator"
check no-root "Koravel LM-7100" any env KLM71_ROOT="$work/no-root" $(exec_of klm71-formats)
says no-root "Ask an administrator to install it"
check no-root-utility "Koravel LM-7100 Printer Utility" any env KLM71_ROOT="$work/no-root" \
  "$KLM71_ROOT/spool/drivers/x64/3/KLM71ut" LM-7100
says no-root-utility "Ask an administrator to install the driver"
klm71 printer remove "LM-7100" -q
check no-printer "Koravel LM-7100" any $(exec_of klm71-utility)
says no-printer "add a printer first"
klm71 printer add "LM-7100" --port COM1: -q

# A program the package starts but that is missing is named, in a window.
rm "$KLM71_ROOT/spool/drivers/x64/3/KLM71ct"
check missing "Koravel LM-7100" any $(exec_of klm71-formats)
grep -q "KLM71ct is missing" "$work/missing.mapped.log" ||
  { echo "FAIL: the missing program is not named:"; cat "$work/missing.mapped.log"; failed=1; }
[ ! -e "$work/no-root" ] || { echo "FAIL: a missing machine root was made"; failed=1; }
exit $failed
