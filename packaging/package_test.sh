#!/bin/sh
# Builds the Debian package into a scratch folder, unpacks it as dpkg would
# (dpkg-deb -x, no root needed), runs the installed klm71 from it, and checks
# the package with lintian and its desktop entries with desktop-file-validate.
#   package_test.sh CPACK BUILD_DIR VERSION man|no-man
# Exit 77 (skipped) only when a tool the test needs is not installed.
set -eu

cpack=$1
build=$2
version=$3
man=$4

skip() {
    echo "SKIPPED: $* is not installed" >&2
    exit 77
}
fail() {
    echo "FAILED: $*" >&2
    exit 1
}

command -v dpkg-deb >/dev/null || skip "dpkg-deb (Debian package dpkg)"
command -v dpkg-shlibdeps >/dev/null || skip "dpkg-shlibdeps (Debian package dpkg-dev)"
command -v lintian >/dev/null || skip "lintian (Debian package lintian)"
command -v desktop-file-validate >/dev/null || skip "desktop-file-validate (Debian package desktop-file-utils)"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/klm71-package-XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# Built under the most permissive umask: the package's modes must not follow it.
(umask 000 && "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out") >"$scratch/cpack.log" 2>&1 ||
    { cat "$scratch/cpack.log" >&2; fail "cpack could not build the package"; }
deb="$scratch/out/klm71_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || { ls "$scratch/out" >&2; fail "no package named $(basename "$deb")"; }
# Nothing in it may be written by others or by a group (links aside).
writable=$(dpkg-deb -c "$deb" | awk '$1 !~ /^l/ && (substr($1, 6, 1) == "w" || substr($1, 9, 1) == "w")')
[ -z "$writable" ] || fail "the package holds files others may write:
$writable"

dpkg-deb -x "$deb" "$scratch/root"
usr="$scratch/root/usr"
for file in bin/klm71 lib/klm71/klm71 lib/klm71/KLM71ui.so lib/klm71/KLM71i3.so share/klm71/KLM71r.dll \
            share/klm71/de/KLM71ct.dll share/klm71/ja/KLM71r.dll share/klm71/de/KLM71v.chm \
            share/klm71/KLM71v.chm share/klm71/klm71ad.txt share/applications/klm71-formats.desktop \
            share/icons/hicolor/scalable/apps/klm71-utility.svg share/doc/klm71/copyright; do
    [ -e "$usr/$file" ] || fail "the package has no /usr/$file"
done
[ "$man" = no-man ] || [ -f "$usr/share/man/man1/klm71.1.gz" ] || fail "the package has no man page"
[ "$(readlink "$usr/bin/klm71")" = ../lib/klm71/klm71 ] || fail "/usr/bin/klm71 is no link to ../lib/klm71/klm71"

# Programs and libraries, packaged or copied from the build tree by
# klm71 install, look for libraries beside themselves and in the system's
# folders only: never in the build tree, nor in the current folder (an empty
# search-path entry).
if command -v readelf >/dev/null; then
    for file in "$usr"/lib/klm71/* "$build"/bin/*; do
        [ -L "$file" ] && continue
        paths=$(readelf -d "$file" 2>/dev/null | grep -E 'RPATH|RUNPATH') || continue
        case "$paths" in
            *'path: [$ORIGIN]') ;;
            *) fail "$file searches other than its own folder: $paths" ;;
        esac
    done
fi

# The installed program, from its link on the PATH, on a machine root of its own.
export PATH="$usr/bin:$PATH"
export KLM71_ROOT="$scratch/machine" KLM71_ADMIN=1
unset KLM71_BUILD_BIN
got=$(klm71 --version)
[ "$got" = "klm71 $version" ] || fail "klm71 --version said \"$got\""
klm71 install >"$scratch/install.log" 2>&1 || { cat "$scratch/install.log" >&2; fail "klm71 install failed"; }
# It places what the build tree's klm71 places: nothing of the package is missing.
KLM71_ROOT="$scratch/from-build" "$build/bin/klm71" install >"$scratch/build-install.log" 2>&1 ||
    { cat "$scratch/build-install.log" >&2; fail "the build tree's klm71 install failed"; }
grep '^  ' "$scratch/install.log" | grep -v '^  skipped' >"$scratch/placed"
grep '^  ' "$scratch/build-install.log" | grep -v '^  skipped' >"$scratch/build-placed"
diff "$scratch/build-placed" "$scratch/placed" >&2 ||
    fail "the installed klm71 placed other files than the build tree's (above: < build tree, > package)"
data="$scratch/machine/spool/drivers/x64/3"
for file in KLM71ui.so KLM71ct KLM71ut KLM71r.dll KLM71ct.dll KLM71v.chm klm71ad.qmd \
            de/KLM71r.dll ja/KLM71ut.dll ja/KLM71v.chm; do
    [ -f "$data/$file" ] || fail "klm71 install placed no $file"
done
# The driver the installed program placed loads and answers.
klm71 printer add LM-7100 --port COM1: -q
klm71 caps LM-7100 DC_PAPERNAMES >"$scratch/caps.log" 2>&1 || { cat "$scratch/caps.log" >&2; fail "klm71 caps failed"; }
[ -s "$scratch/caps.log" ] || fail "klm71 caps DC_PAPERNAMES printed nothing"
klm71 open utility --dry-run | grep -q "^$data/KLM71ut LM-7100\$" || fail "klm71 open utility runs the wrong program"

# The maintainer script on a scratch system root: the folder is root:lpadmin
# 2775 and everything the install made in it the group may change. Making
# the folder's owner needs root; the group must exist already, so the test
# adds none to the machine.
if [ "$(id -u)" -eq 0 ] && getent group lpadmin >/dev/null; then
    dpkg-deb -e "$deb" "$scratch/control"
    system="$scratch/var-lib-klm71"
    sed "s|^root=/var/lib/klm71\$|root='$system'|" "$scratch/control/postinst" >"$scratch/postinst"
    grep -q "^root='$system'\$" "$scratch/postinst" || fail "postinst does not name its root as root=/var/lib/klm71"
    (umask 000 && env -u KLM71_ROOT -u KLM71_ADMIN sh "$scratch/postinst" configure) || fail "postinst failed"
    [ "$(stat -c %U:%G:%a "$system")" = root:lpadmin:2775 ] || fail "postinst made $(stat -c %U:%G:%a "$system")"
    [ "$(stat -c %G:%a "$system/machine.db")" = lpadmin:664 ] ||
        fail "the system store is $(stat -c %G:%a "$system/machine.db")"
    [ -f "$system/spool/drivers/x64/3/KLM71ui.so" ] || fail "postinst installed no driver into the system root"
    unwritable=$(find "$system" -type d ! -perm -g+w)
    [ -z "$unwritable" ] || fail "folders of the system root the group cannot change: $unwritable"
    # Run under umask 000, still nothing there may be written by others.
    open=$(find "$system" ! -type l -perm -o+w)
    [ -z "$open" ] || fail "postinst left files others may write: $open"
    foreign=$(find "$system" ! -type l -perm -g+w ! -group lpadmin)
    [ -z "$foreign" ] || fail "postinst left files a group other than lpadmin may write: $foreign"
else
    echo "The maintainer script was not run: it needs root and the group lpadmin"
fi

for entry in "$usr"/share/applications/*.desktop; do
    desktop-file-validate "$entry" || fail "$entry is not a valid desktop entry"
done

# Errors fail the test; warnings are listed.
lintian --fail-on error --tag-display-limit 0 "$deb" || fail "lintian found errors in the package"
echo "klm71 $version: package built, installed and checked"
