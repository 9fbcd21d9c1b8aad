; Waiting for the running shell before the installer or the uninstaller touches the program's files.
;
; A running shell holds the named mutex "<identifier>-sim" for its whole life (it lets go only as its
; process ends). Windows refuses to write or remove a program's file, or a DLL it loaded, until every
; process that loaded it has ended, which is a moment after the mutex is let go; and another program
; (a second launch that is handing over, a scanner) may hold a file open without sharing it. So:
;   1. own the mutex: no shell runs, and none starts from half-replaced files until it is let go;
;   2. then wait until every file the installer replaces or the uninstaller removes (quillmarch.exe
;      and the DLLs beside it) can be opened for writing and removal.
; Silent, step 1 waits at most QM_SILENT_WAIT_MS and step 2 at most QM_FILES_WAIT_MS, and then the
; wait fails, having changed nothing. Otherwise the user is asked to close the program and may try
; again, or cancel.
;
; While it waits and works, a setup that asks the user also holds the named mutex
; "<identifier>-setup": a launch of the program that meets the shell's mutex without a shell's window
; then tells the user that setup is running (port/windows/services/hand_off_window.h) instead of ending
; without a word. A silent setup holds no such mutex: the updater's restarts the program itself.
;
; Use: !insertmacro QM_WAIT_FOR_SHELL_FUNCTIONS "" (and "un." for the uninstaller), then
; Call QmWaitForShell (un.QmWaitForShell): $R0 is "" once the mutex is owned and the files are free,
; else why not. !insertmacro QM_RELEASE_SHELL_MUTEX lets a shell start again.
!include LogicLib.nsh

!define /ifndef QM_SILENT_WAIT_MS 60000   ; the tests' build waits less
!define /ifndef QM_FILES_WAIT_MS 30000
!define QM_ASK_AFTER_MS 3000              ; a setup that asks: how long it waits before asking

Var QmShellMutex   ; the running shell's mutex once owned, else 0
Var QmSetupMutex   ; "<identifier>-setup", held until the process ends (a setup that asks)

; Lets a shell start again: the mutex goes with its last handle.
!macro QM_RELEASE_SHELL_MUTEX
  ${If} $QmShellMutex P<> 0
    System::Call 'kernel32::ReleaseMutex(p $QmShellMutex)'
    System::Call 'kernel32::CloseHandle(p $QmShellMutex)'
    StrCpy $QmShellMutex 0
  ${EndIf}
!macroend

!macro QM_WAIT_FOR_SHELL_FUNCTIONS UN
  ; $R0: the first of the program's files in $INSTDIR that cannot be written and removed now, or "".
  ; Opened as NSIS's File opens what it writes (sharing reading only), with the right to remove it
  ; too. A file that is missing is free. Uses $R1 to $R4.
  Function ${UN}QmFileInUse
    StrCpy $R0 ""
    StrCpy $R1 "quillmarch.exe"
    FindFirst $R2 $R3 "$INSTDIR\*.dll"
    ${Do}
      ; GENERIC_WRITE | DELETE, FILE_SHARE_READ, OPEN_EXISTING
      System::Call 'kernel32::CreateFileW(w "$INSTDIR\$R1", i 0x40010000, i 1, p 0, i 3, i 0, p 0) p.R4 ?e'
      Pop $R1
      ${If} $R4 P<> -1
        System::Call 'kernel32::CloseHandle(p R4)'
      ; ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION, ERROR_LOCK_VIOLATION, ERROR_USER_MAPPED_FILE:
      ; a running program's file, or one another program holds
      ${ElseIf} $R1 = 5
      ${OrIf} $R1 = 32
      ${OrIf} $R1 = 33
      ${OrIf} $R1 = 1224
        StrCpy $R0 "$INSTDIR\$R1"
        ${Break}
      ${EndIf}
      ${If} $R3 == ""
        ${Break}
      ${EndIf}
      StrCpy $R1 $R3
      FindNext $R2 $R3
    ${Loop}
    FindClose $R2
  FunctionEnd

  ; $R0: "" once no shell runs (its mutex owned, in $QmShellMutex) and its files can be written;
  ; else why not, and nothing is owned. Uses $R0 to $R6.
  Function ${UN}QmWaitForShell
    StrCpy $QmShellMutex 0
    ${IfNot} ${Silent}
    ${AndIf} $QmSetupMutex == ""
      System::Call 'kernel32::CreateMutexW(p 0, i 0, w "${QM_APP_ID}-setup") p.s'
      Pop $QmSetupMutex
    ${EndIf}

    System::Call 'kernel32::CreateMutexW(p 0, i 0, w "${QM_APP_ID}-sim") p.R5'
    ${If} $R5 P= 0
      StrCpy $R0 "Setup cannot tell whether ${QM_PRODUCT} is running."
      MessageBox MB_OK|MB_ICONSTOP "$R0" /SD IDOK
      Return
    ${EndIf}
    ${Do}
      ${If} ${Silent}
        System::Call 'kernel32::WaitForSingleObject(p R5, i ${QM_SILENT_WAIT_MS}) i.R6'
      ${Else}
        System::Call 'kernel32::WaitForSingleObject(p R5, i ${QM_ASK_AFTER_MS}) i.R6'
      ${EndIf}
      ; WAIT_OBJECT_0, or WAIT_ABANDONED: the shell ended without letting go, as it does.
      ${If} $R6 = 0
      ${OrIf} $R6 = 0x80
        StrCpy $QmShellMutex $R5
        ${Break}
      ${EndIf}
      StrCpy $R0 "${QM_PRODUCT} is running."
      ${If} ${Silent}
        System::Call 'kernel32::CloseHandle(p R5)'
        Return
      ${EndIf}
      MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "${QM_PRODUCT} is running. Close it, then choose Retry." IDRETRY qm_retry_shell
      System::Call 'kernel32::CloseHandle(p R5)'
      Return
      qm_retry_shell:
    ${Loop}

    ; The shell has let go; its files are free once its process has ended.
    System::Call 'kernel32::GetTickCount() i.R5'
    ${Do}
      Call ${UN}QmFileInUse
      ${If} $R0 == ""
        Return
      ${EndIf}
      System::Call 'kernel32::GetTickCount() i.R6'
      IntOp $R6 $R6 - $R5
      ${If} ${Silent}
        ${If} $R6 >= ${QM_FILES_WAIT_MS}
          ${Break}
        ${EndIf}
      ${ElseIf} $R6 >= ${QM_ASK_AFTER_MS}
        MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$R0 is in use. Close every ${QM_PRODUCT} window, then choose Retry." IDRETRY qm_retry_files
        ${Break}
        qm_retry_files:
        System::Call 'kernel32::GetTickCount() i.R5'
      ${EndIf}
      Sleep 250
    ${Loop}
    StrCpy $R0 "$R0 is in use."
    !insertmacro QM_RELEASE_SHELL_MUTEX
  FunctionEnd
!macroend
