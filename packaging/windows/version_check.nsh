; No downgrade over a newer installation.
;
; The installed version is the uninstall entry's DisplayVersion, which this setup program writes.
; When it is newer than this setup's version:
;   - silent (/S, as the updater runs a release): nothing is changed, the setup program ends with
;     status 4;
;   - interactive: the user is asked, "No" being the default; "Yes" replaces the newer version with
;     this one (a deliberate reinstall of an older release), "No" ends the setup program with status 4
;     and changes nothing.
; The same or an older installed version is replaced as before.
;
; Versions are compared as MAJOR.MINOR.PATCH numbers: every setup program's version is of that form
; (its version resource, VIProductVersion, takes numbers only).
;
;   !insertmacro QM_REFUSE_DOWNGRADE     ; in .onInit, before anything is changed
;
; Needs LogicLib and QM_UNINSTALL_KEY. Changes $0 and $1.

!include WordFunc.nsh

!define QM_STATUS_NEWER_INSTALLED 4

!macro QM_REFUSE_DOWNGRADE
  ReadRegStr $0 HKCU "${QM_UNINSTALL_KEY}" "DisplayVersion"
  ${If} $0 != ""
    ; 0: the same; 1: the installed one is newer; 2: this one is newer.
    ${VersionCompare} "$0" "${QM_VERSION}" $1
    ${If} $1 = 1
      MessageBox MB_YESNO|MB_ICONEXCLAMATION|MB_DEFBUTTON2 \
        "${QM_PRODUCT} $0 is installed, which is newer than this setup's version ${QM_VERSION}.$\r$\n$\r$\nReplace ${QM_PRODUCT} $0 with the older version ${QM_VERSION}?" \
        /SD IDNO IDYES qm_replace_newer
      SetErrorLevel ${QM_STATUS_NEWER_INSTALLED}
      Quit
      qm_replace_newer:
    ${EndIf}
  ${EndIf}
!macroend
