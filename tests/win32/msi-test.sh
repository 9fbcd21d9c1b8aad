#!/usr/bin/env bash
# The per-machine MSI under Wine: tests/win32/msi-test.sh build-win/Quillmarch-<version>-x64.msi
# (scripts/test-windows runs it after building the MSI, the older MSI of the tests and the test programs).
#
# Everything happens in a fresh Wine prefix of its own (package-test-lib.sh), removed at the end.
#  1. the package (msiinfo): per machine (ALLUSERS 1), the fixed UpgradeCode, the version, the
#     Start-menu shortcut's AppUserModelID;
#  2. the user's data is laid out in %APPDATA%\<identifier>, as a shell that ran would leave it;
#  3. an older version (0.9.0, carrying the stand-in program) installed with msiexec /i … /qn;
#  4. the product's MSI over it: the older one is gone, one product with the UpgradeCode remains;
#  5. the files in Program Files, the link scheme under HKLM\Software\Classes, the folder the MSI
#     registers, the Start-menu shortcut, the entry in Apps & features, and the program's own view of
#     its package: installed by the MSI (so no in-app updates), while a copy elsewhere is not;
#  6. the program started from its installed place: status 101 and the missing-WebView2 message;
#  7. the older MSI over the newer one: refused, nothing changes;
#  8. msiexec /x … /qn: files, shortcut and registry gone, the user's data as it was.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/lib/wine.sh
test_name=msi-test
source tests/win32/package-test-lib.sh

msi=${1:?usage: tests/win32/msi-test.sh MSI}
build=$(cd "$(dirname "$msi")" && pwd)
msi="$build/$(basename "$msi")"
older="$build/tests/Quillmarch-0.9.0-x64.msi"
payload="$build/installer"
version=$(basename "$msi" | sed -n 's/^Quillmarch-\(.*\)-x64\.msi$/\1/p')
identifier=com.quillmarch.desktop
scheme=quillmarch
upgrade_code="{64EE99FF-81BC-459C-95F4-45F1F9802269}"
wine=$(wine_binary)

msi_property() { msiinfo export "$1" Property | tr -d '\r' | awk -F '\t' -v name="$2" '$1 == name { print $2 }'; }

# ---- 1. the package ----------------------------------------------------------------------------
step "the package (msiinfo)"
expect "ALLUSERS" "$(msi_property "$msi" ALLUSERS)" 1
expect "UpgradeCode" "$(msi_property "$msi" UpgradeCode)" "$upgrade_code"
expect "the older MSI's UpgradeCode" "$(msi_property "$older" UpgradeCode)" "$upgrade_code"
expect "ProductVersion" "$(msi_property "$msi" ProductVersion)" "$version"
expect "the platform" "$(msiinfo suminfo "$msi" | sed -n 's/^Template: //p')" "x64;1033"
expect "the shortcut's AppUserModelID" \
    "$(msiinfo export "$msi" MsiShortcutProperty | tr -d '\r' | awk -F '\t' 'NR > 3 { print $2, $3, $4 }')" \
    "StartMenuShortcut System.AppUserModel.ID $identifier"
product_code=$(msi_property "$msi" ProductCode)
older_code=$(msi_property "$older" ProductCode)
expect_true "each build has its own ProductCode ($product_code, $older_code)" test "$product_code" != "$older_code"

step "fresh Wine prefix (copy of the template)"
prefix=$(mktemp -d /tmp/qm-msi-prefix.XXXXXX)
work=$(mktemp -d /tmp/qm-msi-work.XXXXXX)
cleanup() {
    # Only this script's processes live in its own prefix.
    WINEPREFIX="$prefix" "$WINESERVER" -k 2>/dev/null || true
    rm -rf "$prefix" "$work"
}
trap cleanup EXIT
use_fresh_wine_prefix "$prefix"
appdata=$(win cmd /c 'echo %APPDATA%')
programdata=$(win cmd /c 'echo %ProgramData%')
instdir=$(win cmd /c 'echo %ProgramW6432%')\\Quillmarch
instdir_unix=$(unix_path "$instdir")
userdata_unix=$(unix_path "$appdata\\$identifier")
common_shortcut_unix=$(unix_path "$programdata\\Microsoft\\Windows\\Start Menu\\Programs\\Quillmarch.lnk")
user_shortcut_unix=$(unix_path "$appdata\\Microsoft\\Windows\\Start Menu\\Programs\\Quillmarch.lnk")
classes="HKLM\\Software\\Classes\\$scheme"
registration="HKLM\\Software\\$identifier"
uninstall_root="HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall"
msiexec() {   # msiexec ARGS…: its status
    local status=0
    "$wine" msiexec "$@" 2>/dev/null || status=$?
    wineserver_wait
    return $status
}
# The DisplayName and DisplayVersion of every entry in Apps & features named Quillmarch.
installed_products() {
    "$wine" reg query "$uninstall_root" /s 2>/dev/null | tr -d '\r' | awk -F '    ' '
        /^HKEY_/ { key = $0; sub(/.*\\/, "", key) }
        $2 == "DisplayName" && $4 == "Quillmarch" { named[key] = 1 }
        $2 == "DisplayVersion" { versions[key] = $4 }
        END { for (k in named) print k, versions[k] }' | sort
}

# ---- 2. the user's data ---------------------------------------------------------------------------
step "the user's data in %APPDATA%\\$identifier"
mkdir -p "$userdata_unix/EBWebView/Default"
printf '{"lastUrl":"https://app.quillmarch.com/dashboard","zoom":1.25}\n' >"$userdata_unix/desktop-state.json"
printf '{"main":{"x":10,"y":20,"width":1200,"height":800}}\n' >"$userdata_unix/.window-state.json"
printf 'web view data\n' >"$userdata_unix/EBWebView/Default/Preferences"
userdata_digest=$(tree_digest "$userdata_unix")

# ---- 3. an older version ---------------------------------------------------------------------------
step "the older MSI (0.9.0): msiexec /i … /qn"
status=0
msiexec /i "$(windows_path "$older")" /qn || status=$?
expect "msiexec's status" "$status" 0
expect_true "the older program is installed" cmp -s "$instdir_unix/quillmarch.exe" "$build/tests/stand-in-payload/quillmarch.exe"
expect "Apps & features" "$(installed_products)" "$older_code 0.9.0"

# ---- 4. the product's MSI over it ------------------------------------------------------------------
step "the product's MSI over the older one: msiexec /i … /qn"
status=0
msiexec /i "$(windows_path "$msi")" /qn || status=$?
expect "msiexec's status" "$status" 0
expect "Apps & features: the older one replaced" "$(installed_products)" "$product_code $version"

# ---- 5. what it made -------------------------------------------------------------------------------
step "files, registry, shortcut, the program's package"
expect "the installed files" "$(cd "$instdir_unix" && ls -A | sort | tr '\n' ' ')" "$(cd "$payload" && ls -A | sort | tr '\n' ' ')"
for file in $(cd "$payload" && ls -A); do
    expect_true "$file is the build's" cmp -s "$instdir_unix/$file" "$payload/$file"
done
expect "the scheme's name" "$(reg_value "$classes" "")" "URL:Quillmarch Link"
expect "the scheme is a URL protocol" "$(reg_value "$classes" "URL Protocol" >/dev/null && echo present)" "present"
expect "the scheme's icon" "$(reg_value "$classes\\DefaultIcon" "")" "\"$instdir\\quillmarch.exe\",0"
expect "the scheme's command" "$(reg_value "$classes\\shell\\open\\command" "")" "\"$instdir\\quillmarch.exe\" \"%1\""
expect_true "no per-user scheme" reg_key_missing "HKCU\\Software\\Classes\\$scheme"
expect "the registered folder" "$(reg_value "$registration" InstallLocation)" "$instdir\\"
uninstall_entry="$uninstall_root\\$product_code"
expect "Apps & features: no Modify" "$(reg_value "$uninstall_entry" NoModify)" "0x1"
expect "Apps & features: no Repair" "$(reg_value "$uninstall_entry" NoRepair)" "0x1"

# Windows Installer puts the shortcut of a per-machine package into the all-users Start menu; Wine's
# resolves ProgramMenuFolder to the user's even with ALLUSERS 1.
shortcut_note=""
if [ -f "$common_shortcut_unix" ]; then
    shortcut="$programdata\\Microsoft\\Windows\\Start Menu\\Programs\\Quillmarch.lnk"
else
    shortcut="$appdata\\Microsoft\\Windows\\Start Menu\\Programs\\Quillmarch.lnk"
    shortcut_note="Wine made the shortcut in the user's Start menu (its Windows Installer resolves ProgramMenuFolder per user); Windows makes it in the all-users one"
fi
expect_true "the Start-menu shortcut exists" test -f "$(unix_path "$shortcut")"
link=$(win "$build/qm_installer_probe.exe" shortcut "$shortcut")
expect "the shortcut's target" "$(probe_field "$link" target)" "$instdir\\quillmarch.exe"
expect "the shortcut's arguments" "$(probe_field "$link" arguments)" ""
# Windows Installer gives folders with their trailing separator.
expect "the shortcut's working folder" "$(probe_field "$link" workingDirectory)" "$instdir\\"
aumid_note=""
if [ -n "$(probe_field "$link" appUserModelId)" ]; then
    expect "the shortcut's AppUserModelID" "$(probe_field "$link" appUserModelId)" "$identifier"
else
    aumid_note="the shortcut's AppUserModelID cannot be read under Wine ($(probe_field "$link" appUserModelIdError)); the package's row was checked"
fi

expect "the installed program's package" \
    "$(probe_field "$(win "$build/qm_installer_probe.exe" installed-by "$instdir\\quillmarch.exe")" installedBy)" msi
mkdir -p "$work/copy"
cp "$instdir_unix/quillmarch.exe" "$work/copy/"
expect "a copy's package" \
    "$(probe_field "$(win "$build/qm_installer_probe.exe" installed-by "$(windows_path "$work/copy/quillmarch.exe")")" installedBy)" other

# ---- 6. the program from its installed place --------------------------------------------------------
step "start-up from the installed place (Xvfb)"
wineserver_wait
status=0
run_wine_on_display "$instdir\\quillmarch.exe" 2>"$work/stderr" >/dev/null || status=$?
expect "the program's status" "$status" 101
expect_true "the missing-WebView2 message ($(head -c 300 "$work/stderr"))" \
    grep -q "^Failed to setup app: the Microsoft Edge WebView2 Runtime is not installed.*https://developer.microsoft.com/microsoft-edge/webview2/" "$work/stderr"

# ---- 7. no downgrade ---------------------------------------------------------------------------------
step "the older MSI over the newer one: refused"
status=0
msiexec /i "$(windows_path "$older")" /qn || status=$?
expect_true "msiexec fails (status $status)" test "$status" -ne 0
expect_true "the program is still the newer one" cmp -s "$instdir_unix/quillmarch.exe" "$payload/quillmarch.exe"
expect "Apps & features" "$(installed_products)" "$product_code $version"

# ---- 8. uninstall ------------------------------------------------------------------------------------
step "msiexec /x … /qn"
status=0
msiexec /x "$(windows_path "$msi")" /qn || status=$?
expect "msiexec's status" "$status" 0
expect_true "the installation folder is gone" test ! -e "$instdir_unix"
expect_true "the shortcut is gone" test ! -e "$common_shortcut_unix" -a ! -e "$user_shortcut_unix"
expect_true "the scheme is gone" reg_key_missing "$classes"
expect_true "the registered folder is gone" reg_key_missing "$registration"
expect "Apps & features" "$(installed_products)" ""
expect "the user's data" "$(tree_digest "$userdata_unix")" "$userdata_digest"

step ""
summary "; $(basename "$msi") is $(stat -c %s "$msi") bytes"
[ -z "$shortcut_note" ] || echo "$test_name: note: $shortcut_note"
[ -z "$aumid_note" ] || echo "$test_name: note: $aumid_note"
