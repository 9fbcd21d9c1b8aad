; Who may change the installation: the installing user alone.
;
; The folder's access list is replaced by one of its own, not inherited from the folder above it:
; the installing user has full control, SYSTEM and the Administrators may read and run the files, and
; nobody else has any access. What the folder holds inherits it (SetNamedSecurityInfoW passes it on
; to the files already there, such as those of an earlier version). A folder such as C:\Quillmarch
; would otherwise inherit the right of every authenticated user to change files in it, and another
; user could replace the program, or the updater's download before it runs.
;
;   !insertmacro QM_RESTRICT_FOLDER "DIR" $0    ; $0: "" when done, else why not
;
; Needs LogicLib. Changes no register but the result's.

; SYSTEM and the Administrators: read and run (FILE_GENERIC_READ | FILE_GENERIC_EXECUTE).
!define QM_FOLDER_ACCESS_OTHERS "(A;OICI;FRFX;;;SY)(A;OICI;FRFX;;;BA)"

!macro QM_RESTRICT_FOLDER DIR RESULT
  Push "${DIR}"
  Call QmRestrictFolder
  Pop ${RESULT}
!macroend

; The access list, in the security descriptor language, for the running user: pushed, or "" when
; the user's identity cannot be read. D:P is a protected list: nothing is inherited from above.
Function QmFolderAccessList
  Push $5
  Push $4
  Push $3
  Push $2
  Push $1
  Push $0
  StrCpy $5 ""
  ; TOKEN_QUERY 8; GetCurrentProcess() is the handle -1.
  System::Call 'advapi32::OpenProcessToken(p -1, i 8, *p .r1) i.r0'
  ${If} $0 <> 0
    ; TokenUser 1: a TOKEN_USER, whose first member is the SID's address.
    System::Call 'advapi32::GetTokenInformation(p r1, i 1, p 0, i 0, *i .r2)'
    System::Alloc $2
    Pop $3
    System::Call 'advapi32::GetTokenInformation(p r1, i 1, p r3, i r2, *i .r2) i.r0'
    ${If} $0 <> 0
      System::Call '*$3(p .r4)'
      System::Call 'advapi32::ConvertSidToStringSidW(p r4, *p .r2) i.r0'
      ${If} $0 <> 0
        System::Call '*$2(&w${NSIS_MAX_STRLEN} .r5)'
        System::Call 'kernel32::LocalFree(p r2)'
        StrCpy $5 "D:P(A;OICI;FA;;;$5)${QM_FOLDER_ACCESS_OTHERS}"
      ${EndIf}
    ${EndIf}
    System::Free $3
    System::Call 'kernel32::CloseHandle(p r1)'
  ${EndIf}
  Pop $0
  Pop $1
  Pop $2
  Pop $3
  Pop $4
  Exch $5
FunctionEnd

; DIR on the stack; leaves "" when its access list is set, else why not.
Function QmRestrictFolder
  Exch $R0
  Push $R1
  Push $4
  Push $3
  Push $2
  Push $1
  Push $0
  Call QmFolderAccessList
  Pop $R1
  ${If} $R1 == ""
    StrCpy $R0 "the user's identity cannot be read"
  ${Else}
    System::Call 'advapi32::ConvertStringSecurityDescriptorToSecurityDescriptorW(w R1, i 1, *p .r1, p 0) i.r0'
    ${If} $0 = 0
      StrCpy $R0 "the access list cannot be made"
    ${Else}
      System::Call 'advapi32::GetSecurityDescriptorDacl(p r1, *i .r2, *p .r3, *i .r4) i.r0'
      ; SE_FILE_OBJECT 1; DACL_SECURITY_INFORMATION 4 | PROTECTED_DACL_SECURITY_INFORMATION 0x80000000.
      System::Call 'advapi32::SetNamedSecurityInfoW(w R0, i 1, i 0x80000004, p 0, p 0, p r3, p 0) i.r2'
      System::Call 'kernel32::LocalFree(p r1)'
      ${If} $2 = 0
        StrCpy $R0 ""
      ${Else}
        StrCpy $R0 "error $2"
      ${EndIf}
    ${EndIf}
  ${EndIf}
  Pop $0
  Pop $1
  Pop $2
  Pop $3
  Pop $4
  Pop $R1
  Exch $R0
FunctionEnd
