# Running the Windows build's programs under Wine (Debian wine64), without a display.
# The prefix lives in the user's cache folder, shared by every checkout and kept between
# builds: its first boot takes a while and happens once.
export WINEPREFIX="${QM_WINEPREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/quillmarch/wine-prefix}"
export WINEDEBUG=-all
export WINEARCH=win64
# No Mono or Gecko installer prompts: nothing here needs .NET or the HTML engine.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

wine_binary() {
    if command -v wine64 >/dev/null; then echo wine64
    elif [ -x /usr/lib/wine/wine64 ]; then echo /usr/lib/wine/wine64
    else echo wine
    fi
}

ensure_wine_prefix() {
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        echo "Creating the Wine prefix $WINEPREFIX (first boot, once)" >&2
        mkdir -p "$(dirname "$WINEPREFIX")"
        "$(wine_binary)" wineboot --init >/dev/null 2>&1
    fi
    # wineboot returns before the registry is written out: wait for the server to finish.
    wineserver_wait
}

# Runs a Windows program; its exit status is the program's. Wine's session processes (the
# desktop among them) outlive the program for a moment and keep the display they started with:
# they are waited for, so that a later run on a display does not meet a desktop without one.
run_wine() {
    local status=0
    "$(wine_binary)" "$@" || status=$?
    wineserver_wait
    return $status
}

# The same on a virtual X display of its own, for programs that make top-level windows; the
# Wine processes tied to that display are waited for before it goes away.
run_wine_on_display() {
    xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" bash -c '"$@"; status=$?; "$WINESERVER" -w; exit $status' \
        run "$(wine_binary)" "$@"
}

if command -v wineserver >/dev/null; then export WINESERVER=wineserver; else export WINESERVER=/usr/lib/wine/wineserver; fi
wineserver_wait() { "$WINESERVER" -w; }
