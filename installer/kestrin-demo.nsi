; The installer of "Kestrin Demo", a small product that shows an installer's
; side of the launch-type contract: every installation writes a new
; "DateTime" into the product store, and the uninstaller removes the product
; store with everything the product's starts recorded in it.
;
;   makensis -DVERSION=1.4.2 -DBIN=<folder with the DLLs> -DOUTFILE=<setup.exe>
;            [-DLAUNCH_HOST] kestrin-demo.nsi
;
; It installs for the current user only (no elevation), and runs silently
; with /S.
Unicode true
!include "LogicLib.nsh"

!ifndef VERSION | BIN | OUTFILE
  !error "VERSION, BIN and OUTFILE must be defined"
!endif

!define PRODUCT "Kestrin Demo"
!define STORE "Software\Kestrin\Demo"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\KestrinDemo"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
RequestExecutionLevel user
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
ShowInstDetails nevershow
ShowUninstDetails nevershow

; $0: now, in UTC, as 2026-12-22T14:33:58.123Z. The milliseconds make two
; installations in one second distinct, which is what tells a reinstallation.
!macro UtcNow
  System::Call "*(&i2, &i2, &i2, &i2, &i2, &i2, &i2, &i2) p .r9"
  System::Call "kernel32::GetSystemTime(p r9)"
  System::Call "*$9(&i2 .r1, &i2 .r2, &i2, &i2 .r3, &i2 .r4, &i2 .r5, &i2 .r6, &i2 .r7)"
  System::Free $9
  IntFmt $2 "%02u" $2
  IntFmt $3 "%02u" $3
  IntFmt $4 "%02u" $4
  IntFmt $5 "%02u" $5
  IntFmt $6 "%02u" $6
  IntFmt $7 "%03u" $7
  StrCpy $0 "$1-$2-$3T$4:$5:$6.$7Z"
!macroend

Section "Install"
  SetOutPath "$INSTDIR"
  File "${BIN}/LaunchTypeProcessor.dll"
  File "${BIN}/KestrinVersion.dll"
  File "${BIN}/libstdc++-6.dll"
  File "${BIN}/libgcc_s_dw2-1.dll"
  File "${BIN}/libwinpthread-1.dll"
  File "${BIN}/libglog.dll"
!ifdef LAUNCH_HOST
  File "${BIN}/launch-host.exe"
!endif
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; The installer's part of the contract: a new installation time, every time.
  !insertmacro UtcNow
  WriteRegStr HKCU "${STORE}" "DateTime" "$0"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  Delete "$INSTDIR\LaunchTypeProcessor.dll"
  Delete "$INSTDIR\KestrinVersion.dll"
  Delete "$INSTDIR\libstdc++-6.dll"
  Delete "$INSTDIR\libgcc_s_dw2-1.dll"
  Delete "$INSTDIR\libwinpthread-1.dll"
  Delete "$INSTDIR\libglog.dll"
  Delete "$INSTDIR\launch-host.exe"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  ; The product store goes with the product: the next installation is a
  ; fresh one.
  DeleteRegKey HKCU "${STORE}"
  DeleteRegKey /ifempty HKCU "Software\Kestrin"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
