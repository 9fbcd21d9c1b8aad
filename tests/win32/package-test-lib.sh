# Helpers of the Windows package tests under Wine (installer-test.sh, msi-test.sh, signing-test.sh): checks that count,
# timed steps, a fresh Wine prefix of the test's own, the registry, paths. Sourced after
# scripts/lib/wine.sh; the caller sets test_name.

checks=0
# A step that ends the test through `set -e` says where, and how it ended.
trap 'echo "$test_name: FAILED: line $LINENO: \`$BASH_COMMAND\` ended with status $?" >&2' ERR
declare -A reg_dumps=()   # the registry keys read in this step (reg_value)
fail() {
    echo "$test_name: FAILED: $*" >&2
    exit 1
}
expect() {   # WHAT ACTUAL EXPECTED
    checks=$((checks + 1))
    [ "$2" == "$3" ] || fail "$1: got [$2], expected [$3]"
}
expect_true() {   # WHAT COMMAND...
    local what=$1
    shift
    checks=$((checks + 1))
    "$@" || fail "$what"
}
started=$(date +%s.%N)
step_start=$started
step() {   # NAME: closes the previous step's timing ("" ends the last)
    reg_dumps=()
    local now
    now=$(date +%s.%N)
    [ -n "${step_name:-}" ] && awk -v name="$step_name" -v from="$step_start" -v to="$now" \
        'BEGIN { printf "    %-66s %5.1f s\n", name, to - from }'
    step_name=$1
    step_start=$now
}
summary() {   # WHAT: the last line
    awk -v name="$test_name" -v checks="$checks" -v from="$started" -v to="$(date +%s.%N)" -v what="$1" \
        'BEGIN { printf "%s: %d checks passed in %.1f s%s\n", name, checks, to - from, what }'
}

# A fresh prefix for this test in PREFIX (an empty folder): a copy of a template prefix booted once,
# and again when Wine changes, in ~/.cache/quillmarch/wine-prefix-installer-template (shared with
# installer-test.sh). The shared prefix of the other Windows tests is never touched. Sets WINEPREFIX.
use_fresh_wine_prefix() {
    local template="${XDG_CACHE_HOME:-$HOME/.cache}/quillmarch/wine-prefix-installer-template"
    local version
    version=$("$(wine_binary)" --version)
    if [ ! -f "$template/system.reg" ] || [ "$(cat "$template/.qm-wine-version" 2>/dev/null)" != "$version" ]; then
        echo "Booting the package tests' template prefix $template (once)" >&2
        rm -rf "$template"
        mkdir -p "$template"
        WINEPREFIX="$template" "$(wine_binary)" wineboot --init >/dev/null 2>&1
        WINEPREFIX="$template" "$WINESERVER" -w
        echo "$version" >"$template/.qm-wine-version"
    fi
    cp -a "$template/." "$1/"
    export WINEPREFIX="$1"
}

win() { "$(wine_binary)" "$@" 2>/dev/null | tr -d '\r'; }
windows_path() { echo "Z:${1//\//\\}"; }
unix_path() { win winepath -u "$1"; }
# The data of a value (NAME "" for the key's default); status 1 when it is missing. Each key is read
# once per step.
reg_value() {
    if [ -z "${reg_dumps[$1]+set}" ]; then
        reg_dumps[$1]=$("$(wine_binary)" reg query "$1" 2>/dev/null | tr -d '\r' || true)
    fi
    printf '%s\n' "${reg_dumps[$1]}" | awk -F '    ' -v name="${2:-(Default)}" \
        'NF >= 4 && $1 == "" && $2 == name { print $4; found = 1 } END { exit !found }'
}
reg_key_missing() { ! "$(wine_binary)" reg query "$1" >/dev/null 2>&1; }
probe_field() { sed -n "s/^$2=//p" <<<"$1"; }
tree_digest() { (cd "$1" && find . -type f -print0 | sort -z | xargs -0 sha256sum | sha256sum | cut -d' ' -f1); }
