; The Windows installer: per user, without administrator rights. Built with makensis by the Windows
; build's target "installer" (scripts/build --windows-installer), which passes every value below
; that starts with QM_ (packaging/windows/CMakeLists.txt).
;
;   Quillmarch-<version>-setup.exe                      asks for the folder, installs, offers to start
;   Quillmarch-<version>-setup.exe /S                   silent
;   Quillmarch-<version>-setup.exe /S /RESTART /D=DIR   silent into DIR, then starts the program:
;                                                       how the updater runs a release
;   DIR\uninstall.exe [/S]                              removes the program, keeps the user's data
;
; What it makes:
;   DIR (default %LOCALAPPDATA%\Programs\<product>): the program, WebView2Loader.dll, the toasts'
;     picture, uninstall.exe; only the installing user may change DIR and what it holds
;     (folder_access.nsh)
;   HKCU\Software\Classes\<scheme>: the link scheme, opened as "DIR\quillmarch.exe" "%1"
;   HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\<identifier>: the uninstall entry
;   %APPDATA%\Microsoft\Windows\Start Menu\Programs\<product>.lnk, with the AppUserModelID
;   (HKCU\Software\Classes\AppUserModelId\<identifier>, the toasts' name and picture, is the program's
;   own: it writes it at each start; the uninstaller removes it)
; The user's data (%APPDATA%\<identifier>: the desktop state, the window geometry; and the web view's
; profile, %LOCALAPPDATA%\<identifier>) belongs to the user: neither installing nor uninstalling touches it.
;
; Over a newer installed version, the silent mode changes nothing and ends with status 4; asked,
; the user may replace it (version_check.nsh).
;
; Before they touch the program's files, the installer and the uninstaller wait until no shell runs
; and its files can be written (wait_for_shell.nsh), and they hold the running shell's mutex until
; they are done, so no shell starts from half-replaced files. Silent, each wait is bounded and then
; they end with status 3, having changed nothing; otherwise they ask the user to close the program.
; An update (/RESTART) that fails there or later starts the version that is still installed.

Unicode true
Target amd64-unicode
ManifestDPIAware true
SetCompressor /SOLID lzma
RequestExecutionLevel user
; A file that cannot be written ends the installation; it is never skipped.
AllowSkipFiles off

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include "shortcut.nsh"
!include "webview2.nsh"
!include "signing.nsh"
!include "version_check.nsh"
!include "folder_access.nsh"
!include "wait_for_shell.nsh"

!define QM_UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${QM_APP_ID}"
!define QM_SCHEME_KEY "Software\Classes\${QM_SCHEME}"
!define QM_AUMID_KEY "Software\Classes\AppUserModelId\${QM_APP_ID}"
!define QM_SHORTCUT "$SMPROGRAMS\${QM_PRODUCT}.lnk"

Name "${QM_PRODUCT}"
OutFile "${QM_OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${QM_PRODUCT}"
InstallDirRegKey HKCU "${QM_UNINSTALL_KEY}" "InstallLocation"
ShowInstDetails nevershow
ShowUninstDetails nevershow

VIProductVersion "${QM_VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "${QM_PRODUCT}"
VIAddVersionKey /LANG=1033 "CompanyName" "${QM_PRODUCT}"
VIAddVersionKey /LANG=1033 "FileDescription" "${QM_PRODUCT} Setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${QM_VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${QM_VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "${QM_PRODUCT}"

!define MUI_ICON "${QM_ICON}"
!define MUI_UNICON "${QM_ICON}"
!define MUI_FINISHPAGE_RUN "$INSTDIR\quillmarch.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Start ${QM_PRODUCT}"
!insertmacro MUI_PAGE_DIRECTORY
; The files are in place when this page is left: a shell may start again (the finish page's "Start").
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE ReleaseShellMutex
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Var Restart        ; 1: start the program when installed (/RESTART)

; Earlier builds shipped ICU 62 beside the program; it now uses the system's icu.dll.
!macro QM_DELETE_OLD_ICU
  Delete "$INSTDIR\icuuc62.dll"
  Delete "$INSTDIR\icudt62.dll"
!macroend

!insertmacro QM_WAIT_FOR_SHELL_FUNCTIONS ""
!insertmacro QM_WAIT_FOR_SHELL_FUNCTIONS "un."

; Whatever went wrong, an update leaves the program running: the version that is still installed
; (or whatever of it the failure left) starts again.
Function StartInstalledAfterFailure
  !insertmacro QM_RELEASE_SHELL_MUTEX
  ${If} $Restart = 1
  ${AndIf} ${FileExists} "$INSTDIR\quillmarch.exe"
    Exec '"$INSTDIR\quillmarch.exe"'
  ${EndIf}
FunctionEnd

Function .onInit
  StrCpy $Restart 0
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/RESTART" $R1
  ${IfNot} ${Errors}
    StrCpy $Restart 1
  ${EndIf}
  !insertmacro QM_REFUSE_DOWNGRADE
  Call QmWaitForShell
  ${If} $R0 != ""
    Call StartInstalledAfterFailure
    SetErrorLevel 3
    Quit
  ${EndIf}
FunctionEnd

Section "-Program"
  SetOutPath "$INSTDIR"
  !insertmacro QM_RESTRICT_FOLDER "$INSTDIR" $0
  ${If} $0 != ""
    MessageBox MB_OK|MB_ICONSTOP "Setup cannot make $INSTDIR changeable by you alone ($0). Choose another folder." /SD IDOK
    Abort
  ${EndIf}
  SetOverwrite on
  File "${QM_PAYLOAD_DIR}/quillmarch.exe"
  File "${QM_PAYLOAD_DIR}/WebView2Loader.dll"
  File "${QM_PAYLOAD_DIR}/quillmarch.png"
  ; What earlier updates and builds left beside the program.
  Delete "$INSTDIR\.download-*.exe"
  !insertmacro QM_DELETE_OLD_ICU
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; quillmarch: links start the program with the link as its only argument.
  WriteRegStr HKCU "${QM_SCHEME_KEY}" "" "URL:${QM_PRODUCT} Link"
  WriteRegStr HKCU "${QM_SCHEME_KEY}" "URL Protocol" ""
  WriteRegStr HKCU "${QM_SCHEME_KEY}\DefaultIcon" "" '"$INSTDIR\quillmarch.exe",0'
  WriteRegStr HKCU "${QM_SCHEME_KEY}\shell\open\command" "" '"$INSTDIR\quillmarch.exe" "%1"'

  !insertmacro QM_CREATE_SHORTCUT "${QM_SHORTCUT}" "$INSTDIR\quillmarch.exe" "$INSTDIR" "${QM_APP_ID}" $0
  ${If} $0 != ""
    DetailPrint "The Start-menu shortcut: $0"
    SetErrors
  ${EndIf}

  WriteRegStr HKCU "${QM_UNINSTALL_KEY}" "DisplayName" "${QM_PRODUCT}"
  WriteRegStr HKCU "${QM_UNINSTALL_KEY}" "DisplayVersion" "${QM_VERSION}"
  WriteRegStr HKCU "${QM_UNINSTALL_KEY}" "Publisher" "${QM_PRODUCT}"
  WriteRegStr HKCU "${QM_UNINSTALL_KEY}" "URLInfoAbout" "https://${QM_APEX_DOMAIN}"
  WriteRegStr HKCU "${QM_UNINSTALL_KEY}" "DisplayIcon" '"$INSTDIR\quillmarch.exe",0'
  WriteRegStr HKCU "${QM_UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${QM_UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${QM_UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${QM_UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${QM_UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $1 $2 $3
  WriteRegDWORD HKCU "${QM_UNINSTALL_KEY}" "EstimatedSize" $1

  ; The program cannot show its pages without the WebView2 runtime. Asked here, the user may fetch
  ; it; silent installs (and the updater's, where a running shell had it) install all the same and
  ; leave the telling to the program, which names the download page when it cannot start.
  !insertmacro QM_WEBVIEW2_VERSION $0
  ${If} $0 == ""
  ${AndIfNot} ${Silent}
    MessageBox MB_YESNO|MB_ICONINFORMATION "${QM_PRODUCT} needs the Microsoft Edge WebView2 Runtime to show its pages, and it is not installed on this computer.$\r$\n$\r$\nInstall the Evergreen WebView2 Runtime from ${QM_WEBVIEW2_DOWNLOAD_PAGE}, then start ${QM_PRODUCT}.$\r$\n$\r$\nOpen that page now?" /SD IDNO IDNO qm_no_page
    ExecShell "open" "${QM_WEBVIEW2_DOWNLOAD_PAGE}"
    qm_no_page:
  ${EndIf}
SectionEnd

Function ReleaseShellMutex
  !insertmacro QM_RELEASE_SHELL_MUTEX
FunctionEnd

Function .onInstSuccess
  !insertmacro QM_RELEASE_SHELL_MUTEX
  ${If} $Restart = 1
    Exec '"$INSTDIR\quillmarch.exe"'
  ${EndIf}
FunctionEnd

; A file that could not be written (silent, that ends the installation), a folder that cannot be
; made the user's own, or the user's cancel.
Function .onInstFailed
  Call StartInstalledAfterFailure
FunctionEnd

Function un.onInit
  Call un.QmWaitForShell
  ${If} $R0 != ""
    SetErrorLevel 3
    Quit
  ${EndIf}
FunctionEnd

Section "Uninstall"
  ClearErrors
  Delete "$INSTDIR\quillmarch.exe"
  Delete "$INSTDIR\WebView2Loader.dll"
  !insertmacro QM_DELETE_OLD_ICU
  Delete "$INSTDIR\quillmarch.png"
  Delete "$INSTDIR\.download-*.exe"
  Delete "$INSTDIR\.install-*.exe"
  Delete "$INSTDIR\uninstall.exe"
  ; Delete sets the error flag for a file that exists and cannot be removed.
  ${If} ${Errors}
    MessageBox MB_OK|MB_ICONEXCLAMATION "Some of ${QM_PRODUCT}'s files could not be removed from $INSTDIR." /SD IDOK
    SetErrorLevel 2
  ${EndIf}
  ; Only when nothing else is left in it.
  RMDir "$INSTDIR"

  Delete "${QM_SHORTCUT}"
  DeleteRegKey HKCU "${QM_SCHEME_KEY}"
  DeleteRegKey HKCU "${QM_AUMID_KEY}"
  DeleteRegKey HKCU "${QM_UNINSTALL_KEY}"
SectionEnd

Function un.onUninstSuccess
  !insertmacro QM_RELEASE_SHELL_MUTEX
FunctionEnd
