#!/usr/bin/env bash
# The Windows installer under Wine: tests/win32/installer-test.sh build-win/Quillmarch-<version>-setup.exe
# (scripts/test-windows runs it after building the installer and the test programs).
#
# Everything happens in a fresh Wine prefix of its own: a copy of a template prefix that is booted
# once (and again when Wine changes) in ~/.cache/quillmarch/wine-prefix-installer-template, removed
# at the end. The shared prefix of the other Windows tests is never touched.
#
#  1. the user's data is laid out in %APPDATA%\<identifier>, as a shell that ran would leave it;
#  2. a silent install (/S) over the ICU DLLs that earlier builds shipped: the files (without those),
#     the folder's access list (the installing user alone may change it), the link scheme and the
#     uninstall entry in the registry, the Start-menu shortcut read back (target, working folder,
#     icon; its AppUserModelID where Wine can read it, and the installer's property-store macro on an
#     in-memory store where it cannot), and
#     the WebView2 runtime's detection over the registry keys the runtime's installer writes;
#  3. the shortcut's target started: status 101 and the missing-WebView2 message on stderr;
#  4. a link opened with the registered command: one argument, the link (Wine does not look up
#     per-user classes when it opens a URL, so the registered command is run as Windows runs it);
#  5. the updater's mode (/S /RESTART) while a shell runs: it waits until the shell has ended and its
#     file is no longer in use, then replaces the files and starts the program (the same installer
#     carrying a stand-in program that records how it was started); a shell that does not end, or
#     whose file stays in use, makes it give up within its bound and start the version still
#     installed; over a newer installed version it changes nothing and ends at once with status 4;
#  6. a silent uninstall, while the program's file is still in use for a moment: files, shortcut and
#     registry keys gone, the user's data as it was;
#  7. the interactive mode, driven with xdotool: over a newer installed version a question first
#     ("No" changes nothing; "Yes" installs this version), a launch of the program on the folder page
#     telling the user that setup runs, the message about the missing WebView2 runtime once the files
#     are in place, and the finish page's "Start Quillmarch" starting the program.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/lib/wine.sh
test_name=installer-test
source tests/win32/package-test-lib.sh

installer=${1:?usage: tests/win32/installer-test.sh SETUP_EXE}
build=$(cd "$(dirname "$installer")" && pwd)
installer="$build/$(basename "$installer")"
payload="$build/installer"
version=$(basename "$installer" | sed -n 's/^Quillmarch-\(.*\)-setup\.exe$/\1/p')
wine=$(wine_binary)
identifier=com.quillmarch.desktop
scheme=quillmarch

# ---- a fresh prefix ------------------------------------------------------------------------------
step "fresh Wine prefix (copy of the template)"
prefix=$(mktemp -d /tmp/qm-installer-prefix.XXXXXX)
work=$(mktemp -d /tmp/qm-installer-work.XXXXXX)
cleanup() {
    # Only this script's processes live in its own prefix.
    WINEPREFIX="$prefix" "$WINESERVER" -k 2>/dev/null || true
    rm -rf "$prefix" "$work"
}
trap cleanup EXIT
use_fresh_wine_prefix "$prefix"

appdata=$(win cmd /c 'echo %APPDATA%')
localappdata=$(win cmd /c 'echo %LOCALAPPDATA%')
instdir="$localappdata\\Programs\\Quillmarch"
instdir_unix=$(unix_path "$instdir")
shortcut="$appdata\\Microsoft\\Windows\\Start Menu\\Programs\\Quillmarch.lnk"
shortcut_unix=$(unix_path "$shortcut")
userdata_unix=$(unix_path "$appdata\\$identifier")

# Wine's session processes keep the display they started with: the ones a run without a display
# left are waited for first.
on_display() {
    wineserver_wait
    run_wine_on_display "$@"
}

# ---- 1. the user's data --------------------------------------------------------------------------
step "the user's data in %APPDATA%\\$identifier"
mkdir -p "$userdata_unix/EBWebView/Default"
printf '{"lastUrl":"https://app.quillmarch.com/dashboard","zoom":1.25}\n' >"$userdata_unix/desktop-state.json"
printf '{"main":{"x":10,"y":20,"width":1200,"height":800}}\n' >"$userdata_unix/.window-state.json"
printf 'web view data\n' >"$userdata_unix/EBWebView/Default/Preferences"
userdata_digest=$(tree_digest "$userdata_unix")

# ---- 2. silent install ---------------------------------------------------------------------------
step "silent install (/S)"
# Over what earlier builds left: ICU's DLLs, which the program no longer ships.
mkdir -p "$instdir_unix"
printf 'ICU 62\n' | tee "$instdir_unix/icuuc62.dll" >"$instdir_unix/icudt62.dll"
status=0
"$wine" "$installer" /S || status=$?
wineserver_wait
expect "the installer's status" "$status" 0

step "files, registry, shortcut"
expect "the installed files" "$(cd "$instdir_unix" && ls -A | sort | tr '\n' ' ')" \
    "$( (cd "$payload" && ls -A; echo uninstall.exe) | sort | tr '\n' ' ')"
for file in $(cd "$payload" && ls -A); do
    expect_true "$file is the build's" cmp -s "$instdir_unix/$file" "$payload/$file"
done

classes="HKCU\\Software\\Classes\\$scheme"
expect "the scheme's name" "$(reg_value "$classes" "")" "URL:Quillmarch Link"
expect "the scheme is a URL protocol" "$(reg_value "$classes" "URL Protocol" >/dev/null && echo present)" "present"
expect "the scheme's icon" "$(reg_value "$classes\\DefaultIcon" "")" "\"$instdir\\quillmarch.exe\",0"
expect "the scheme's command" "$(reg_value "$classes\\shell\\open\\command" "")" "\"$instdir\\quillmarch.exe\" \"%1\""

uninstall="HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$identifier"
expect "DisplayName" "$(reg_value "$uninstall" DisplayName)" "Quillmarch"
expect "DisplayVersion" "$(reg_value "$uninstall" DisplayVersion)" "$version"
expect "InstallLocation" "$(reg_value "$uninstall" InstallLocation)" "$instdir"
expect "UninstallString" "$(reg_value "$uninstall" UninstallString)" "\"$instdir\\uninstall.exe\""
expect "QuietUninstallString" "$(reg_value "$uninstall" QuietUninstallString)" "\"$instdir\\uninstall.exe\" /S"
expect "DisplayIcon" "$(reg_value "$uninstall" DisplayIcon)" "\"$instdir\\quillmarch.exe\",0"
expect "NoModify" "$(reg_value "$uninstall" NoModify)" "0x1"
size=$(reg_value "$uninstall" EstimatedSize)
folder_kib=$(find "$instdir_unix" -type f -printf '%s\n' | awk '{ sum += $1 } END { print int(sum / 1024) }')
expect_true "EstimatedSize ($((size)) KiB) is the folder's ($folder_kib KiB)" test $((size - folder_kib)) -le 4 -a $((folder_kib - size)) -le 4
aumid_key="HKCU\\Software\\Classes\\AppUserModelId\\$identifier"
expect_true "the AppUserModelId registration waits for the program's first start" reg_key_missing "$aumid_key"

expect_true "the Start-menu shortcut exists" test -f "$shortcut_unix"
link=$(win "$build/qm_installer_probe.exe" shortcut "$shortcut")
expect "the shortcut's target" "$(probe_field "$link" target)" "$instdir\\quillmarch.exe"
expect "the shortcut's arguments" "$(probe_field "$link" arguments)" ""
expect "the shortcut's working folder" "$(probe_field "$link" workingDirectory)" "$instdir"
expect "the shortcut's icon" "$(probe_field "$link" icon),$(probe_field "$link" iconIndex)" "$instdir\\quillmarch.exe,0"
aumid_note=""
if [ -n "$(probe_field "$link" appUserModelId)" ]; then
    expect "the shortcut's AppUserModelID" "$(probe_field "$link" appUserModelId)" "$identifier"
else
    aumid_note="the shortcut's AppUserModelID cannot be read under Wine (IPropertyStore::GetValue $(probe_field "$link" appUserModelIdError))"
fi

step "the installer's macros (property store, WebView2 detection)"
makensis -V2 -WX -DQM_APP_ID="$identifier" -DOUTFILE="$work/checks.exe" \
    -X"!addincludedir $PWD/packaging/windows" tests/win32/installer-checks.nsi >/dev/null
check() {   # CHECK [OPTION...]: runs the check program, prints what it wrote
    "$wine" "$work/checks.exe" "/CHECK=$1" "${@:2}" "/OUT=$(windows_path "$work/out.txt")" 2>/dev/null
    tr -d '\r' <"$work/out.txt"
}
expect "System.AppUserModel.ID on a property store" "$(check aumid)" "set=0 get=0 vt=31 value=$identifier"
client='Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}'
expect "no WebView2 runtime" "$(check webview2)" "version="
while IFS='|' read -r key value expected; do
    "$wine" reg add "$key\\$client" /v pv /d "$value" /f >/dev/null 2>&1
    expect "WebView2 detection: $key = $value" "$(check webview2)" "version=$expected"
    "$wine" reg delete "$key\\$client" /f >/dev/null 2>&1
done <<'EOF'
HKCU\Software|120.0.2210.91|120.0.2210.91
HKCU\Software|0.0.0.0|
HKLM\SOFTWARE\WOW6432Node|121.0.2277.83|121.0.2277.83
HKLM\SOFTWARE|122.0.2365.52|122.0.2365.52
EOF
expect "no WebView2 runtime again" "$(check webview2)" "version="
# Only the installing user may change the installation: the folder's own access list, not inherited
# (the list as Windows reads it: Wine stores none, see installer-checks.nsi).
user_sid=$(probe_field "$(win "$build/qm_installer_probe.exe" user)" user)
expect_true "the running user's SID ($user_sid)" test -n "$user_sid"
mkdir -p "$work/restricted"
expect "the installation folder's access list" "$(check access "/DIR=$(windows_path "$work/restricted")")" \
    "result= list=D:P(A;OICI;FA;;;$user_sid)(A;OICI;0x1200a9;;;SY)(A;OICI;0x1200a9;;;BA)"
expect "a folder whose access list cannot be set" "$(check access "/DIR=$(windows_path "$work/missing")" | cut -d' ' -f1)" \
    "result=error"

# ---- 3. the shortcut's target --------------------------------------------------------------------
step "start-up through the shortcut's target (Xvfb)"
status=0
on_display "$(probe_field "$link" target)" 2>"$work/stderr" >/dev/null || status=$?
expect "the program's status" "$status" 101
expect_true "the missing-WebView2 message ($(head -c 300 "$work/stderr"))" \
    grep -q "^Failed to setup app: the Microsoft Edge WebView2 Runtime is not installed.*https://developer.microsoft.com/microsoft-edge/webview2/" "$work/stderr"
expect "the program registered its AppUserModelID" "$(reg_value "$aumid_key" DisplayName)" "Quillmarch"
expect "with the toasts' picture" "$(reg_value "$aumid_key" IconUri)" "$instdir\\quillmarch.png"

# ---- 4. a link ------------------------------------------------------------------------------------
step "a link opened with the registered command (Xvfb)"
for address in 'quillmarch://schedules/2024?week=3&view=a%20b#top'; do
    on_display "$build/qm_installer_probe.exe" open-link "$scheme" "$address" >"$work/opened" 2>"$work/stderr" || true
    opened=$(tr -d '\r' <"$work/opened")
    expect "arguments for $address" "$(probe_field "$opened" argc)" 2
    expect "the argument for $address" "$(probe_field "$opened" arg1)" "$address"
    expect "the program's status for $address" "$(probe_field "$opened" status)" 101
    expect_true "the program took the link and met the missing runtime ($(head -c 300 "$work/stderr"))" \
        grep -q "^Failed to setup app: the Microsoft Edge WebView2 Runtime is not installed" "$work/stderr"
done

# ---- 5. the updater's mode -------------------------------------------------------------------------
# The same installer carrying the stand-in program (build-win/tests/stand-in-setup.exe), which records
# how it is started. The version installed before is the stand-in too, unstripped, so that its file
# tells it from the update's. A stand-in shell holds the running shell's mutex and, as Windows does
# with a running program's file, keeps the installed quillmarch.exe open without sharing writing;
# a real shell lets go of the mutex as its process ends, a moment before Windows lets go of its
# files. The installer waits 5 s for each in this build (60 s and 30 s in the product's).
step "silent update (/S /RESTART) while a shell runs"
cp "$build/qm_installer_stand_in.exe" "$instdir_unix/quillmarch.exe"
differ() { ! cmp -s "$1" "$2"; }
expect_true "the installed version differs from the update's" \
    differ "$instdir_unix/quillmarch.exe" "$build/tests/stand-in-payload/quillmarch.exe"
# Starts a stand-in shell that owns the mutex and holds the installed program's file; more
# variables (QM_STAND_IN_HOLD_MS) may be given as arguments.
start_shell() {
    rm -f "$work/shell.txt" "$work/release" "$work/let-go"
    env "$@" QM_STAND_IN_MUTEX="$identifier-sim" QM_STAND_IN_STATUS=wait QM_STAND_IN_RECORD="$(windows_path "$work/shell.txt")" \
        QM_STAND_IN_RELEASE="$(windows_path "$work/release")" QM_STAND_IN_LET_GO="$(windows_path "$work/let-go")" \
        QM_STAND_IN_HOLD="$instdir\\quillmarch.exe" "$wine" "$build/qm_installer_stand_in.exe" 2>/dev/null &
    shell_pid=$!
    for _ in $(seq 100); do [ -s "$work/shell.txt" ] && break; sleep 0.1; done
    expect_true "the stand-in shell owns the mutex" test -s "$work/shell.txt"
}
end_shell() {
    touch "$work/release" "$work/let-go"
    status=0
    wait "$shell_pid" || status=$?
    expect "the stand-in shell's status" "$status" 0
}
# The updater's command line (updater/windows/nsis_installer.h), in the background.
start_update() {
    rm -f "$work/started.txt"
    QM_STAND_IN_RECORD="$(windows_path "$work/started.txt")" "$wine" "$build/tests/stand-in-setup.exe" /S /RESTART "/D=$instdir" \
        2>/dev/null &
    setup_pid=$!
    update_started=$SECONDS
}
update_status() {
    status=0
    wait "$setup_pid" || status=$?
    update_took=$((SECONDS - update_started))
}
# What the program started by the installer recorded (its command line), once it has.
started_program() {
    for _ in $(seq 100); do [ -s "$work/started.txt" ] && break; sleep 0.1; done
    tr -d '\r' <"$work/started.txt" 2>/dev/null
}
installed_again="the version still installed is started again, without arguments"

# A shell that never ends: the installer gives up with status 3, changes nothing, and starts the
# version that is still installed (which hands its launch to that shell).
start_shell
start_update
update_status
expect "the installer's status when the shell does not end" "$status" 3
expect_true "it gave up within its bound (${update_took} s)" test "$update_took" -le 20
expect_true "nothing is replaced when the shell does not end" cmp -s "$instdir_unix/quillmarch.exe" "$build/qm_installer_stand_in.exe"
expect "$installed_again" "$(started_program)" "\"$instdir\\quillmarch.exe\""
end_shell

# A shell that ends but whose file stays in use: once the mutex is let go the installer waits for
# the file, gives up within its bound, and starts the version still installed.
start_shell
start_update
sleep 1
touch "$work/release"
update_status
expect "the installer's status when the program's file stays in use" "$status" 3
expect_true "it gave up within its bound (${update_took} s)" test "$update_took" -le 20
expect_true "nothing is replaced while the file is in use" cmp -s "$instdir_unix/quillmarch.exe" "$build/qm_installer_stand_in.exe"
expect "$installed_again" "$(started_program)" "\"$instdir\\quillmarch.exe\""
end_shell

# The update as it goes: the installer waits while the shell runs, then for its file, then replaces
# the files and starts the new version.
start_shell QM_STAND_IN_HOLD_MS=3000
start_update
sleep 3
expect_true "the installer waits while the shell runs" kill -0 "$setup_pid"
expect_true "the program is not replaced while the shell runs" cmp -s "$instdir_unix/quillmarch.exe" "$build/qm_installer_stand_in.exe"
expect_true "nothing is started while the shell runs" test ! -e "$work/started.txt"
touch "$work/release"
update_status
expect "the installer's status" "$status" 0
expect_true "the program is replaced once the shell has ended and let go of its file" \
    cmp -s "$instdir_unix/quillmarch.exe" "$build/tests/stand-in-payload/quillmarch.exe"
expect "the installer started the new version, without arguments" "$(started_program)" "\"$instdir\\quillmarch.exe\""
end_shell

# No downgrade: run silently over a newer installed version, the installer changes nothing, at once,
# even while a shell runs (it does not wait for it: the status is not 3), and starts nothing.
step "silent setup over a newer installed version"
newer="$((${version%%.*} + 1)).0.0"
"$wine" reg add "$uninstall" /v DisplayVersion /d "$newer" /f >/dev/null 2>&1
installed_digest=$(tree_digest "$instdir_unix")
registry_before=$("$wine" reg query "$uninstall" 2>/dev/null | tr -d '\r')
rm -f "$work/started.txt"
start_shell
status=0
QM_STAND_IN_RECORD="$(windows_path "$work/started.txt")" "$wine" "$build/tests/stand-in-setup.exe" /S /RESTART "/D=$instdir" \
    2>/dev/null || status=$?
expect "the updater's mode over $newer: the installer's status" "$status" 4
status=0
"$wine" "$installer" /S 2>/dev/null || status=$?
expect "a silent install over $newer: the installer's status" "$status" 4
expect_true "the shell still runs" kill -0 "$shell_pid"
end_shell
wineserver_wait
expect "the installation over a newer version" "$(tree_digest "$instdir_unix")" "$installed_digest"
expect "the registry over a newer version" "$("$wine" reg query "$uninstall" 2>/dev/null | tr -d '\r')" "$registry_before"
expect_true "nothing is started over a newer version" test ! -e "$work/started.txt"
"$wine" reg add "$uninstall" /v DisplayVersion /d "$version" /f >/dev/null 2>&1

# ---- 6. silent uninstall ---------------------------------------------------------------------------
step "silent uninstall (/S) while the program's file is still in use for a moment"
start_shell QM_STAND_IN_HOLD_MS=4000
touch "$work/release"
status=0
"$wine" "$instdir\\uninstall.exe" /S 2>/dev/null || status=$?
expect "the uninstaller's status" "$status" 0
end_shell
wineserver_wait
expect_true "the installation folder is gone" test ! -e "$instdir_unix"
expect_true "the shortcut is gone" test ! -e "$shortcut_unix"
expect_true "the scheme is gone" reg_key_missing "$classes"
expect_true "the uninstall entry is gone" reg_key_missing "$uninstall"
expect_true "the AppUserModelId registration is gone" reg_key_missing "$aumid_key"
expect "the user's data" "$(tree_digest "$userdata_unix")" "$userdata_digest"

# ---- 7. interactive install ------------------------------------------------------------------------
interactive() {   # [DOWNGRADE_ANSWER]: what installer-interactive.sh saw
    wineserver_wait
    xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" bash -c '"$@"; "$WINESERVER" -w' run \
        tests/win32/installer-interactive.sh "$wine" "$installer" "$instdir_unix/quillmarch.exe" "$work/stderr" "$@" \
        >"$work/interactive" 2>/dev/null || true
    cat "$work/interactive"
}
# A user's own reinstall over a newer version: asked first, "No" changes nothing.
step "interactive setup over a newer installed version, \"No\" (Xvfb)"
"$wine" reg add "$uninstall" /v DisplayVersion /d "$newer" /f >/dev/null 2>&1
seen=$(interactive n)
expect "the question over $newer" "$(probe_field "$seen" downgrade-question)" "shown before the wizard: yes"
expect "the installer's status after \"No\"" "$(probe_field "$seen" setup-status)" 4
expect_true "nothing is installed after \"No\"" test ! -e "$instdir_unix"
expect "the installed version after \"No\"" "$(reg_value "$uninstall" DisplayVersion)" "$newer"

step "interactive install over a newer installed version, \"Yes\" (Xvfb, keys by xdotool)"
seen=$(LAUNCH_PROGRAM="$build/quillmarch.exe" PROBE="$build/qm_installer_probe.exe" interactive y)
expect "the question over $newer" "$(probe_field "$seen" downgrade-question)" "shown before the wizard: yes"
expect "the wizard" "$(probe_field "$seen" wizard)" "shown"
expect "a launch meanwhile tells the user" "$(probe_field "$seen" launch-text)" \
    "Quillmarch Setup is running. Start Quillmarch again when Setup has finished."
expect "the launch's status" "$(probe_field "$seen" launch-status)" 0
expect "the message about the missing WebView2 runtime" "$(probe_field "$seen" message-box)" "shown"
expect "the message comes once the files are in place" "$(probe_field "$seen" installed-before-message)" "yes"
expect "the installer's status" "$(probe_field "$seen" setup-status)" 0
expect_true "the finish page started the program ($(head -c 300 "$work/stderr"))" \
    grep -q "^Failed to setup app: the Microsoft Edge WebView2 Runtime is not installed" "$work/stderr"
expect "the scheme's command" "$(reg_value "$classes\\shell\\open\\command" "")" "\"$instdir\\quillmarch.exe\" \"%1\""
expect "the installed version after \"Yes\"" "$(reg_value "$uninstall" DisplayVersion)" "$version"

step ""
summary "; $(basename "$installer") is $(stat -c %s "$installer") bytes"
[ -z "$aumid_note" ] || echo "installer-test: note: $aumid_note; the macro that sets it was checked on an in-memory store"
