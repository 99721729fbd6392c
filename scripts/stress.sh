#!/usr/bin/env bash
# Many klm71 commands at once on one fresh machine root, for a bounded time:
# parallel first uses, installs, printer adds and removes, printer-data and
# registry writes, and the paper-format editor registering formats beside
# readers of the capabilities and the PPD. Afterwards the store must pass
# SQLite's integrity check and hold exactly what the commands that succeeded
# wrote; first uses and installs must all succeed, every installed file must
# be whole, and every capability list and PPD read during a registration
# must be the one of the formats before it or after it, never a mix.
#   scripts/stress.sh [seconds]    (default 60; KLM71_BIN names the programs' folder)
set -euo pipefail
export LC_ALL=C
top=$(cd "$(dirname "$0")/.." && pwd)
bin=${KLM71_BIN:-$top/build/default/bin}
seconds=${1:-60}
klm71="$bin/klm71"
[ -x "$klm71" ] || { echo "stress: $klm71 is not built" >&2; exit 1; }
command -v sqlite3 >/dev/null || { echo "stress: needs the sqlite3 program (apt-get install sqlite3)" >&2; exit 1; }

root=$(mktemp -d)
work=$(mktemp -d)
keep_work=0
trap 'rm -rf "$root"; [ "$keep_work" = 1 ] || rm -rf "$work"' EXIT
export KLM71_ROOT=$root KLM71_ADMIN=1
deadline=$(( $(date +%s) + seconds ))
failures=0

# Runs klm71; on success appends $record (if any) to $file, else logs why.
run() {
  local file=$1 record=$2; shift 2
  local out
  if out=$("$klm71" -q "$@" 2>&1); then
    [ -n "$record" ] && echo "$record" >>"$file"
    return 0
  fi
  echo "$* -> $out" >>"$work/failed"
  return 1
}

# 1. First use of the new root by 20 processes at once.
for i in $(seq 20); do
  run "$work/reg.first" "first$i $i" reg set 'SOFTWARE\Stress' "first$i" --dword "$i" &
done
wait

# 2. Until the deadline: installs, printers and values side by side.
installer() {
  while [ "$(date +%s)" -lt "$deadline" ]; do
    run "$work/installs" ok install || echo x >>"$work/install-failed"
  done
}
printers() {
  local w=$1 n=0
  while [ "$(date +%s)" -lt "$deadline" ]; do
    n=$((n + 1))
    local name="P$w-$n"
    run "$work/added.$w" "$name" printer add "$name" --port COM1: || continue
    run "$work/data.$w" "$name $n" printer-data set "$name" Stress --dword "$n" || true
    if [ $((n % 2)) -eq 0 ]; then
      run "$work/removed.$w" "$name" printer remove "$name" || true
    fi
  done
}
values() {
  local w=$1 n=0
  while [ "$(date +%s)" -lt "$deadline" ]; do
    n=$((n + 1))
    run "$work/reg.$w" "w$w-$n $n" reg set 'SOFTWARE\Stress' "w$w-$n" --dword "$n" || true
  done
}
# The editor imports two lists of custom formats in turn (one format, two
# formats); each registration replaces the compiled custom file. Readers ask
# for every capability and for the PPD meanwhile: each answer must equal the
# one of either list exactly.
editor() {
  while [ "$(date +%s)" -lt "$deadline" ]; do
    for list in one two; do
      printf 'file %s\nanswer IDYES\nanswer IDOK\nclick 1005\nclick 1\n' "$work/$list.txt" >"$work/import.script"
      if "$bin/KLM71ct" /m --script "$work/import.script" >>"$work/editor.log" 2>&1; then
        echo ok >>"$work/registrations"
      else
        echo "KLM71ct import $list failed" >>"$work/failed"
      fi
    done
  done
}
reader() {
  local w=$1 n=0
  while [ "$(date +%s)" -lt "$deadline" ]; do
    n=$((n + 1))
    "$klm71" caps Reader --json >"$work/caps.$w" 2>&1 || { echo "caps Reader -> $(head -c 300 "$work/caps.$w")" >>"$work/failed"; continue; }
    cmp -s "$work/caps.$w" "$work/caps.one" || cmp -s "$work/caps.$w" "$work/caps.two" ||
      { cp "$work/caps.$w" "$work/mixed-caps.$w.$n"; echo x >>"$work/mixed"; }
    "$klm71" cups ppd Reader >"$work/ppd.$w" 2>&1 || { echo "cups ppd Reader -> $(head -c 300 "$work/ppd.$w")" >>"$work/failed"; continue; }
    cmp -s "$work/ppd.$w" "$work/ppd.one" || cmp -s "$work/ppd.$w" "$work/ppd.two" ||
      { cp "$work/ppd.$w" "$work/mixed-ppd.$w.$n"; echo x >>"$work/mixed"; }
    echo ok >>"$work/reads"
  done
}

run "$work/installs" ok install || echo x >>"$work/install-failed"
run "$work/added.0" Reader printer add Reader --port COM1: || true
# The two lists and what the driver answers for each, made before the race.
data="$root/spool/drivers/x64/3"
add_script() {
  printf 'click 1001\ntype 1011 "%s"\ncheck 1016 0\ntype 1017 "%s"\ntype 1019 "%s"\n' "$1" "$2" "$3"
  printf 'type 1021 "1.5"\ntype 1023 "3.0"\ntype 1025 "1.5"\ntype 1027 "1.5"\nclick 1\nclick 1\n'
}
add_script "Stress 62x29" 62.0 29.0 >"$work/add.script"
"$bin/KLM71ct" /m --script "$work/add.script" >"$work/editor.log" 2>&1 || { echo "stress: the editor's first Add failed" >&2; cat "$work/editor.log" >&2; exit 1; }
cp "$data/klm71ed.txt" "$work/one.txt"
add_script "Stress 50x30" 50.0 30.0 >"$work/add.script"
"$bin/KLM71ct" /m --script "$work/add.script" >>"$work/editor.log" 2>&1 || { echo "stress: the editor's second Add failed" >&2; exit 1; }
cp "$data/klm71ed.txt" "$work/two.txt"
for list in one two; do
  printf 'file %s\nanswer IDYES\nanswer IDOK\nclick 1005\nclick 1\n' "$work/$list.txt" >"$work/import.script"
  "$bin/KLM71ct" /m --script "$work/import.script" >>"$work/editor.log" 2>&1 || { echo "stress: importing $list failed" >&2; exit 1; }
  "$klm71" caps Reader --json >"$work/caps.$list" 2>&1
  "$klm71" cups ppd Reader >"$work/ppd.$list" 2>&1
done
cmp -s "$work/caps.one" "$work/caps.two" && { echo "stress: the two lists give the same capabilities" >&2; exit 1; }

installer & installer &
for w in 1 2 3; do printers "$w" & done
for w in 1 2; do values "$w" & done
editor &
for w in 1 2; do reader "$w" & done
wait

# 3. The checks.
db="$root/machine.db"
status=0
fail() { echo "stress: $*" >&2; status=1; }
le_hex() { printf '%02X%02X%02X%02X' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255)); }
q() { sqlite3 -readonly "$db" "$1"; }
lines() { cat "$@" 2>/dev/null || true; }  # files a worker never wrote hold nothing

[ "$(q 'PRAGMA integrity_check')" = ok ] || fail "integrity check: $(q 'PRAGMA integrity_check' | head -5)"

first_ok=$(lines "$work/reg.first" | wc -l)
[ "$first_ok" -eq 20 ] || fail "only $first_ok of 20 parallel first uses succeeded"
[ ! -e "$work/install-failed" ] || fail "$(wc -l <"$work/install-failed") installs failed"
for f in libklm71_platform.so KLM71ui.so KLM71r.dll; do
  cmp -s "$bin/$f" "$root/spool/drivers/x64/3/$f" || fail "installed $f is not whole"
done

expected_values=$(lines "$work"/reg.* | while read -r name n; do echo "$name $(le_hex "$n")"; done | sort)
stored_values=$(q "SELECT v.name || ' ' || hex(v.data) FROM reg_values v JOIN reg_keys k ON k.id = v.key_id
                   WHERE k.path = 'SOFTWARE\Stress'" | sort)
[ "$expected_values" = "$stored_values" ] || fail "registry values differ from the successful writes:
$(diff <(echo "$expected_values") <(echo "$stored_values") | head -10)"

expected_printers=$(comm -23 <(lines "$work"/added.* | sort) <(lines "$work"/removed.* | sort))
stored_printers=$(q "SELECT name FROM printers" | sort)
[ "$expected_printers" = "$stored_printers" ] || fail "printers differ from the successful adds and removes:
$(diff <(echo "$expected_printers") <(echo "$stored_printers") | head -10)"

expected_data=$(lines "$work"/data.* | sort | join - <(echo "$expected_printers") |
                while read -r name n; do echo "$name $(le_hex "$n")"; done | sort)
stored_data=$(q "SELECT p.name || ' ' || hex(d.data) FROM printer_data d JOIN printers p ON p.id = d.printer_id
                 WHERE d.name = 'Stress'" | sort)
[ "$expected_data" = "$stored_data" ] || fail "printer data differs from the successful writes:
$(diff <(echo "$expected_data") <(echo "$stored_data") | head -10)"

mixed=$(lines "$work/mixed" | wc -l)
[ "$mixed" -eq 0 ] || { keep_work=1; fail "$mixed answers read during a registration mixed two lists of formats (kept in $work)"; }
[ "$(lines "$work/registrations" | wc -l)" -gt 0 ] || fail "the editor registered nothing"

added=$(lines "$work"/added.* | wc -l)
written=$(lines "$work"/reg.* | wc -l)
failed=$(lines "$work/failed" | wc -l)
echo "stress: ${seconds}s: $(lines "$work/installs" | wc -l) installs, $added printers added, $written registry writes," \
     "$(lines "$work/registrations" | wc -l) registrations beside $(lines "$work/reads" | wc -l) capability and PPD reads" \
     "($mixed mixed), $failed commands failed"
if [ "$failed" -gt 0 ]; then
  echo "stress: failed commands (a refusal is fine as long as the store agrees):" >&2
  head -5 "$work/failed" >&2
fi
exit $status
