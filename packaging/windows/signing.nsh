; Authenticode signatures for the setup program and the uninstaller it writes, when the build signs
; (scripts/build --windows-installer --sign FILE.pfx): makensis runs the signing script on the
; uninstaller before packing it (so the uninstaller the setup writes carries the signature) and on the
; finished setup program. A failed signature fails the build. Without QM_SIGN_SCRIPT: unsigned.
!ifdef QM_SIGN_SCRIPT
  !uninstfinalize '"${QM_SIGN_SCRIPT}" "%1"' = 0
  !finalize '"${QM_SIGN_SCRIPT}" "%1"' = 0
!endif
