#!/usr/bin/env bash
# Drives the installer's interactive mode with xdotool, on the display it is given (installer-test.sh
# runs it under xvfb-run, with the test's Wine prefix): on the folder page, a launch of the program
# (LAUNCH_PROGRAM) meets setup and says so, "OK" (by PROBE: the launch's box takes the keyboard
# focus from the wizard in no reliable way here); "Install"; "No" in the message about the missing
# WebView2 runtime; "Finish" with "Start Quillmarch" ticked. Prints what it saw as name=value lines;
# the program's standard error goes to STDERR_FILE.
# Usage: installer-interactive.sh WINE SETUP_EXE INSTALLED_PROGRAM STDERR_FILE LAUNCH_PROGRAM PROBE
set -uo pipefail
wine=$1 setup=$2 program=$3 stderr_file=$4 launch=$5 probe=$6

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
wait_for wizard && echo "wizard=shown"
# Setup holds the running shell's mutex from its start: a launch finds no shell to hand over to.
"$wine" "$launch" 2>/dev/null &
launch_pid=$!
echo "launch-$("$wine" "$probe" message Quillmarch 2>/dev/null | tr -d '\r' | grep '^text=')"
wait "$launch_pid"
echo "launch-status=$?"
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
