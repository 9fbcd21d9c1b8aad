; Who may change the installation: the installing user alone.
;
; The folder's access list is replaced by one of its own, not inherited from the folder above it:
; the installing user has full control, SYSTEM and the Administrators may read and run the files, and
; nobody else has any access. Files and folders inside inherit it. A folder such as C:\Quillmarch
; would otherwise inherit the right of every authenticated user to change files in it, and another
; user could replace the program, or the updater's download before it runs.
;
;   !insertmacro QM_RESTRICT_FOLDER "DIR" $0    ; $0: "" when done, else why it failed
;
; Needs LogicLib. Changes $1 to $5.

!define QM_FILE_ACCESS_SDDL_REST "(A;OICI;FRFX;;;SY)(A;OICI;FRFX;;;BA)"

!macro QM_RESTRICT_FOLDER DIR RESULT
  Push "${DIR}"
  Call QmRestrictFolder
  Pop ${RESULT}
!macroend

; The user's SID as text, from the process's token: pushed, or "" when it cannot be read.
Function QmUserSid
  StrCpy $5 ""
  ; TOKEN_QUERY 8; GetCurrentProcess() is the handle -1.
  System::Call 'advapi32::OpenProcessToken(p -1, i 8, *p .r1) i.r0'
  ${If} $0 <> 0
    ; TokenUser 1: TOKEN_USER, whose first member is the SID's address.
    System::Call 'advapi32::GetTokenInformation(p r1, i 1, p 0, i 0, *i .r2)'
    System::Alloc $2
    Pop $3
    System::Call 'advapi32::GetTokenInformation(p r1, i 1, p r3, i r2, *i .r2) i.r0'
    ${If} $0 <> 0
      System::Call '*$3(p .r4)'
      System::Call 'advapi32::ConvertSidToStringSidW(p r4, *p .r2) i.r0'
      ${If} $0 <> 0
        System::Call 'kernel32::lstrcpynW(w .r5, p r2, i ${NSIS_MAX_STRLEN})'
        System::Call 'kernel32::LocalFree(p r2)'
      ${EndIf}
    ${EndIf}
    System::Free $3
    System::Call 'kernel32::CloseHandle(p r1)'
  ${EndIf}
  Push $5
FunctionEnd

; DIR on the stack; leaves "" when its access list is set, else why not.
Function QmRestrictFolder
  Exch $R0
  Push $R1
  Push $R2
  Call QmUserSid
  Pop $R1
  ${If} $R1 == ""
    StrCpy $R0 "the user's identity cannot be read"
  ${Else}
    ; D:P = a protected access list: nothing is inherited from the folder above.
    System::Call 'advapi32::ConvertStringSecurityDescriptorToSecurityDescriptorW(w "D:P(A;OICI;FA;;;$R1)${QM_FILE_ACCESS_SDDL_REST}", i 1, *p .r1, p 0) i.r0'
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
  Pop $R2
  Pop $R1
  Exch $R0
FunctionEnd
