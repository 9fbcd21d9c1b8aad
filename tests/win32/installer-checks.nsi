; Runs the installer's own macros under Wine and writes what they found to the file given as /OUT=
; (tests/win32/installer-test.sh builds it with makensis, with packaging/windows as an include folder).
;   /CHECK=aumid      QM_SET_APP_USER_MODEL_ID, the macro that gives the Start-menu shortcut its
;                     AppUserModelID, on an in-memory property store (Wine's shell links keep no
;                     properties); the value read back: "set=<HRESULT> get=<HRESULT> vt=<type> value=<text>"
;   /CHECK=webview2   QM_WEBVIEW2_VERSION: "version=<the runtime's version, or nothing>"
;   /CHECK=access /DIR=FOLDER
;                     QM_RESTRICT_FOLDER on FOLDER, and the access list it applies as Windows reads it
;                     (made from its text and written back: Wine's SetNamedSecurityInfoW stores no
;                     access list, so the folder's own cannot be read back):
;                     "result=<"" or why it failed> list=<the list>"
Unicode true
Target amd64-unicode
RequestExecutionLevel user
SilentInstall silent
OutFile "${OUTFILE}"

!include FileFunc.nsh
!include "shortcut.nsh"
!include "webview2.nsh"
!include "folder_access.nsh"

!define CLSID_InMemoryPropertyStore {9A02E012-6303-4E1E-B9A1-630F802592C5}

Section
  ${GetParameters} $0
  ${GetOptions} $0 "/CHECK=" $1
  ${GetOptions} $0 "/OUT=" $2
  FileOpen $3 "$2" w
  ${If} $1 == "aumid"
    !insertmacro ComHlpr_CreateInProcInstance ${CLSID_InMemoryPropertyStore} ${IID_IPropertyStore} r4 ""
    ${If} $4 P= 0
      FileWrite $3 "error=no in-memory property store$\r$\n"
    ${Else}
      !insertmacro QM_SET_APP_USER_MODEL_ID $4 "${QM_APP_ID}" $5
      System::Call '*${SYSSTRUCT_PROPERTYKEY}(${PKEY_AppUserModel_ID})p.r6'
      System::Call '*(&i2 0,&i6 0,p 0,&i8 0)p.r7'
      ${IPropertyStore::GetValue} $4 '(r6,r7).r8'
      System::Call '*$7(&i2.r9,&i6,p.R0)'
      StrCpy $R1 ""
      ${If} $9 = ${VT_LPWSTR}
        System::Call '*$R0(&w${NSIS_MAX_STRLEN}.R1)'
      ${EndIf}
      FileWrite $3 "set=$5 get=$8 vt=$9 value=$R1$\r$\n"
      System::Call 'ole32::PropVariantClear(p r7)'
      System::Free $7
      System::Free $6
      ${IUnknown::Release} $4 ""
    ${EndIf}
  ${ElseIf} $1 == "access"
    ${GetOptions} $0 "/DIR=" $R2
    !insertmacro QM_RESTRICT_FOLDER "$R2" $R3
    Call QmFolderAccessList
    Pop $R4
    StrCpy $R5 ""
    System::Call 'advapi32::ConvertStringSecurityDescriptorToSecurityDescriptorW(w R4, i 1, *p .r4, p 0) i.r5'
    ${If} $5 <> 0
      ; SDDL_REVISION_1, DACL_SECURITY_INFORMATION
      System::Call 'advapi32::ConvertSecurityDescriptorToStringSecurityDescriptorW(p r4, i 1, i 4, *p .r6, p 0) i.r5'
      ${If} $5 <> 0
        System::Call '*$6(&w${NSIS_MAX_STRLEN} .R5)'
        System::Call 'kernel32::LocalFree(p r6)'
      ${EndIf}
      System::Call 'kernel32::LocalFree(p r4)'
    ${EndIf}
    FileWrite $3 "result=$R3 list=$R5$\r$\n"
  ${ElseIf} $1 == "webview2"
    !insertmacro QM_WEBVIEW2_VERSION $5
    FileWrite $3 "version=$5$\r$\n"
  ${Else}
    FileWrite $3 "error=unknown check$\r$\n"
  ${EndIf}
  FileClose $3
SectionEnd
