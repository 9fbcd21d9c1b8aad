; Start-menu shortcuts that carry the application's AppUserModelID (the property
; System.AppUserModel.ID), so that Windows shows the program's toasts, sent under that identity,
; as the program's own. NSIS's CreateShortcut cannot set a property: the shortcut is made through
; the shell link object's COM interfaces with the System plug-in (IShellLinkW, then its
; IPropertyStore, then IPersistFile::Save), as Debian's NSIS documents in Include\Win\COM.nsh.
!include LogicLib.nsh
!include Win\COM.nsh
!include Win\Propkey.nsh

; Sets System.AppUserModel.ID to the text ID (a VT_LPWSTR value) on the IPropertyStore whose pointer
; is in STORE, and commits it. RESULT receives the HRESULT: 0 when done. Uses $R5 to $R8.
!macro QM_SET_APP_USER_MODEL_ID STORE ID RESULT
  System::Call '*(&w${NSIS_MAX_STRLEN} "${ID}")p.R5'
  System::Call '*${SYSSTRUCT_PROPERTYKEY}(${PKEY_AppUserModel_ID})p.R6'
  System::Call '*(&i2 ${VT_LPWSTR},&i6 0,p R5,&i8 0)p.R7'
  ${IPropertyStore::SetValue} ${STORE} '(R6,R7).R8'
  ${If} $R8 = 0
    ${IPropertyStore::Commit} ${STORE} '().R8'
  ${EndIf}
  System::Free $R7
  System::Free $R6
  System::Free $R5
  StrCpy ${RESULT} $R8
!macroend

; Makes the shortcut LINK to TARGET (no arguments, its first icon, working folder FOLDER) with the
; AppUserModelID ID. RESULT receives "" when done, else what failed. Uses $R0 to $R8.
!macro QM_CREATE_SHORTCUT LINK TARGET FOLDER ID RESULT
  StrCpy $R4 ""
  !insertmacro ComHlpr_CreateInProcInstance ${CLSID_ShellLink} ${IID_IShellLink} R0 ""
  ${If} $R0 P= 0
    StrCpy $R4 "no shell link object"
  ${Else}
    ${IShellLink::SetPath} $R0 '("${TARGET}").R1'
    ${IShellLink::SetWorkingDirectory} $R0 '("${FOLDER}")'
    ${IShellLink::SetIconLocation} $R0 '("${TARGET}",0)'
    ${If} $R1 <> 0
      StrCpy $R4 "the target cannot be set ($R1)"
    ${EndIf}
    ${IUnknown::QueryInterface} $R0 '("${IID_IPropertyStore}",.R2)'
    ${If} $R2 P= 0
      StrCpy $R4 "the shortcut has no property store"
    ${Else}
      !insertmacro QM_SET_APP_USER_MODEL_ID $R2 "${ID}" $R3
      ${If} $R3 <> 0
        StrCpy $R4 "the AppUserModelID cannot be set ($R3)"
      ${EndIf}
      ${IUnknown::Release} $R2 ""
    ${EndIf}
    ${IUnknown::QueryInterface} $R0 '("${IID_IPersistFile}",.R2)'
    ${If} $R2 P= 0
      StrCpy $R4 "the shortcut cannot be saved"
    ${Else}
      ${IPersistFile::Save} $R2 '("${LINK}",1).R3'
      ${If} $R3 <> 0
        StrCpy $R4 "the shortcut cannot be saved ($R3)"
      ${EndIf}
      ${IUnknown::Release} $R2 ""
    ${EndIf}
    ${IUnknown::Release} $R0 ""
  ${EndIf}
  StrCpy ${RESULT} $R4
!macroend
