#!/usr/bin/env bash
# The Windows edition's files as they ship: every .exe imports only DLLs that
# Windows itself ships (their import tables, read with objdump; any other DLL is
# named), and carries its icon, manifest (per-monitor DPI aware) and version
# information; the zip holds the programs, the show and README.txt.
# Usage: imports_test.sh EDITION_DIR ZIP
set -u
edition=${1:?usage: imports_test.sh EDITION_DIR ZIP}
zip=${2:?usage: imports_test.sh EDITION_DIR ZIP}
objdump=x86_64-w64-mingw32-objdump
command -v $objdump >/dev/null || { echo "skip: $objdump is not installed"; exit 77; }
[ -f "$edition/quorvelle.exe" ] || { echo "skip: the Windows edition is not built"; exit 77; }
fail() { echo "FAIL: $*"; exit 1; }

# DLLs of every Windows 10 and 11 installation (System32), lower case.
system_dlls=" kernel32.dll user32.dll gdi32.dll winmm.dll imm32.dll ole32.dll oleaut32.dll version.dll "
system_dlls+=" advapi32.dll setupapi.dll shell32.dll shlwapi.dll msvcrt.dll "
programs=(quorvelle quorvelle-render stash fatclip)
for p in "${programs[@]}"; do
  exe=$edition/$p.exe
  [ -f "$exe" ] || fail "$p.exe is missing"
  dump=$($objdump -p "$exe")
  grep -q 'file format pei-x86-64' <<<"$dump" || fail "$p.exe is not a 64-bit Windows program"
  # A console program: its lines reach the console it is started from.
  grep -qE '^Subsystem[[:space:]]+0*3[[:space:]]' <<<"$dump" || fail "$p.exe is not a console program"
  imports=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$dump" | tr 'A-Z' 'a-z' | sort -u)
  [ -n "$imports" ] || fail "$p.exe imports nothing (unreadable import table)"
  for dll in $imports; do
    case $system_dlls in *" $dll "*) ;; *) fail "$p.exe imports $dll, which Windows does not ship" ;; esac
  done
  echo "$p.exe imports: $(tr '\n' ' ' <<<"$imports")"
  # Resource types (the top level of the resource directory): 3 icon, 0x0e icon
  # group, 0x10 version, 0x18 manifest.
  for type in 3 e 10 18; do
    grep -qE "^[0-9a-f]+   Entry: ID: 0x0*$type," <<<"$dump" || fail "$p.exe has no resource of type 0x$type"
  done
  manifest=$(LC_ALL=C grep -ao '<dpiAwareness[^<]*</dpiAwareness>' "$exe")
  grep -q 'PerMonitorV2' <<<"$manifest" || fail "$p.exe's manifest does not declare per-monitor DPI awareness"
done

listing=$(unzip -Z1 "$zip") || fail "$zip is not a zip file"
for f in quorvelle.exe quorvelle-render.exe stash.exe fatclip.exe stash.pak zu-bopp.mp3 README.txt; do
  grep -qx "quorvelle-windows/$f" <<<"$listing" || fail "$zip lacks quorvelle-windows/$f"
done
echo "imports test passed; $(stat -c %s "$zip") bytes in $zip"
