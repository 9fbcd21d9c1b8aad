; Whether the Microsoft Edge WebView2 Runtime (Evergreen) is installed: its installer registers the
; runtime's version as the value "pv" of its EdgeUpdate client key, per machine (under the 32-bit
; view on 64-bit Windows) or per user. A missing, empty or "0.0.0.0" value means no runtime.
!include LogicLib.nsh

!define QM_WEBVIEW2_CLIENT "Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
!define QM_WEBVIEW2_DOWNLOAD_PAGE "https://developer.microsoft.com/microsoft-edge/webview2/"

; RESULT receives the runtime's version, or "" when there is none. Uses $R9.
!macro QM_WEBVIEW2_VERSION RESULT
  SetRegView 64
  StrCpy $R9 ""
  !insertmacro _QM_WEBVIEW2_READ HKLM "SOFTWARE\WOW6432Node\${QM_WEBVIEW2_CLIENT}"
  !insertmacro _QM_WEBVIEW2_READ HKLM "SOFTWARE\${QM_WEBVIEW2_CLIENT}"
  !insertmacro _QM_WEBVIEW2_READ HKCU "Software\${QM_WEBVIEW2_CLIENT}"
  !insertmacro _QM_WEBVIEW2_READ HKCU "Software\WOW6432Node\${QM_WEBVIEW2_CLIENT}"
  SetRegView lastused
  StrCpy ${RESULT} $R9
!macroend

!macro _QM_WEBVIEW2_READ ROOT KEY
  ${If} $R9 == ""
    ReadRegStr $R9 ${ROOT} "${KEY}" "pv"
    ${If} $R9 == "0.0.0.0"
      StrCpy $R9 ""
    ${EndIf}
  ${EndIf}
!macroend
