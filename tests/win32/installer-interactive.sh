#!/usr/bin/env bash
# Drives the installer's interactive mode with xdotool, on the display it is given (installer-test.sh
# runs it under xvfb-run, with the test's Wine prefix): "Install" on the folder page, "No" in the
# message about the missing WebView2 runtime, "Finish" with "Start Quillmarch" ticked. Prints what it
# saw as name=value lines; the program's standard error goes to STDERR_FILE.
# With DOWNGRADE_ANSWER (y or n), a newer version is installed: the installer first asks whether to
# replace it, and gets that answer ("n" ends it).
# With LAUNCH_PROGRAM and PROBE in the environment, the program is launched on the folder page: it
# meets setup and says so, and PROBE answers its message "OK" (a launch's box takes the keyboard focus
# from the wizard in no reliable way on a display without a window manager).
# Usage: installer-interactive.sh WINE SETUP_EXE INSTALLED_PROGRAM STDERR_FILE [DOWNGRADE_ANSWER]
set -uo pipefail
wine=$1 setup=$2 program=$3 stderr_file=$4 downgrade_answer=${5:-}
launch=${LAUNCH_PROGRAM:-} probe=${PROBE:-}

# Waits (at most 60 s) until the command succeeds.
wait_for() {
    for _ in $(seq 600); do
        "$@" >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    return 1
}
# The installer's windows are titled "Quillmarch Setup " (the wizard) and "Quillmarch Setup" (its
# message boxes).
message_box() { xdotool search --onlyvisible --name '^Quillmarch Setup$'; }
no_message_box() { ! message_box; }
wizard() { xdotool search --onlyvisible --name '^Quillmarch Setup $'; }

"$wine" "$setup" 2>"$stderr_file" &
setup_pid=$!
if [ -n "$downgrade_answer" ]; then
    wait_for message_box && no_wizard_yet=$(wizard || echo yes) && echo "downgrade-question=shown before the wizard: $no_wizard_yet"
    xdotool key "$downgrade_answer"
    if [ "$downgrade_answer" = n ]; then
        wait "$setup_pid"
        echo "setup-status=$?"
        exit 0
    fi
fi
wait_for wizard && echo "wizard=shown"
if [ -n "$launch" ]; then
    # Setup holds the running shell's mutex from its start: the launch finds no shell to hand over to.
    "$wine" "$launch" 2>/dev/null &
    launch_pid=$!
    echo "launch-$("$wine" "$probe" message Quillmarch 2>/dev/null | tr -d '\r' | grep '^text=')"
    wait "$launch_pid"
    echo "launch-status=$?"
fi
xdotool key alt+i   # Install
if wait_for message_box; then
    echo "message-box=shown"
    [ -f "$program" ] && echo "installed-before-message=yes"
    xdotool key n   # No: the download page is not opened
    wait_for no_message_box
fi
# Finish, with "Start Quillmarch" ticked. Until the last page shows, Return meets a disabled button.
finish() {
    kill -0 "$setup_pid" 2>/dev/null || return 0
    xdotool key Return
    sleep 0.5
    ! kill -0 "$setup_pid" 2>/dev/null
}
# A wizard that does not end is ended, so that the test reports instead of waiting for ever.
wait_for finish && echo "setup=ended" || kill "$setup_pid"
wait "$setup_pid"
echo "setup-status=$?"
