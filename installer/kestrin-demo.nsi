; The installer of "Kestrin Demo", a small product that shows an installer's
; side of the launch-type contract: every installation writes a new
; "DateTime" into the product store, and the uninstaller removes the product
; store with everything the product's starts recorded in it.
;
;   makensis -DVERSION=1.4.2 -DFILES=<files.nsh> -DOUTDIR=<folder>
;            [-DPER_MACHINE] [-DX64] kestrin-demo.nsi
;
; FILES defines the macro KestrinDemoFiles OPERATION, which inserts
; OPERATION SOURCE NAME for each file that the product installs (the build
; writes it, since the run-time DLLs differ between builds). X64 marks a
; build of 64-bit programs. VERSION has three numbers.
;
; By default it installs for the current user only (no elevation) and makes
; kestrin-demo-VERSION-setup.exe; with PER_MACHINE it installs for every
; user (as an administrator) and makes kestrin-demo-VERSION-machine-setup.exe.
; Both run silently with /S, and exit with 2 when they could not do their
; work, files of the product in use included.
Unicode true
!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "x64.nsh"

!ifndef VERSION | FILES | OUTDIR
  !error "VERSION, FILES and OUTDIR must be defined"
!endif
!include "${FILES}"

!define PRODUCT "Kestrin Demo"
!define STORE "Software\Kestrin\Demo"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\KestrinDemo"

!ifdef PER_MACHINE
  !define ROOT HKLM
  !define SETUP_NAME "kestrin-demo-${VERSION}-machine-setup.exe"
  !define FOR_WHOM "for all users"
  RequestExecutionLevel admin
  !ifdef X64
    !define DEFAULT_DIR "$PROGRAMFILES64\${PRODUCT}"
  !else
    !define DEFAULT_DIR "$PROGRAMFILES\${PRODUCT}"
  !endif
!else
  !define ROOT HKCU
  !define SETUP_NAME "kestrin-demo-${VERSION}-setup.exe"
  !define FOR_WHOM "for the current user"
  RequestExecutionLevel user
  !define DEFAULT_DIR "$LOCALAPPDATA\Programs\${PRODUCT}"
!endif

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTDIR}/${SETUP_NAME}"
; No InstallDir: .onInit tells an explicit /D from none by $INSTDIR being
; empty, and only then goes where an earlier installation went.
ShowInstDetails nevershow
ShowUninstDetails nevershow

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "CompanyName" "Kestrin"
VIAddVersionKey "FileDescription" "${PRODUCT} ${VERSION} Setup (${FOR_WHOM})"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "OriginalFilename" "${SETUP_NAME}"
VIAddVersionKey "LegalCopyright" "Copyright (c) 2026 The Kestrin LaunchTypeProcessor authors"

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

; What both programs do first. The library keeps every store in the 64-bit
; view of the registry, whatever the bitness of the program, and this 32-bit
; program would otherwise read and write HKLM\Software through the 32-bit
; one; the registration goes with it, so that an update finds it.
!macro Prepare
  !ifdef X64
    ${IfNot} ${RunningX64}
      MessageBox MB_OK|MB_ICONSTOP "${PRODUCT} needs a 64-bit Windows." /SD IDOK
      Abort
    ${EndIf}
  !endif
  ${If} ${RunningX64}
    SetRegView 64
  ${EndIf}
  !ifdef PER_MACHINE
    SetShellVarContext all
    UserInfo::GetAccountType
    Pop $0
    ${If} $0 != "Admin"
      MessageBox MB_OK|MB_ICONSTOP "${PRODUCT} ${FOR_WHOM} is installed and removed by an administrator." /SD IDOK
      Abort
    ${EndIf}
  !endif
!macroend

; Whether the product's files can be replaced or removed. A program that
; runs, or a DLL that one has loaded, cannot be opened for writing, and
; neither can a file that someone holds open, since ours asks to share
; nothing; renaming is no test, as Windows renames a running program. Every
; file is tried before any is touched, so that a refusal leaves the
; installation as it was, and a silent run, with no one to close the
; product, fails instead of leaving old files behind a new registration.
!macro FileCheck SOURCE NAME
  ${If} $R9 == ""
    StrCpy $R0 "$INSTDIR\${NAME}"
    Call ${UN}FileHeld
  ${EndIf}
!macroend
!macro DefineFileChecks PREFIX
  !define UN "${PREFIX}"
  ; $R0: a file's path; sets $R9 to it and $R8 to the error when it is held.
  Function ${UN}FileHeld
    ${If} ${FileExists} "$R0"
      System::Call "kernel32::CreateFileW(w R0, i 0x40000000, i 0, p 0, i 3, i 0x80, p 0) p .R1 ?e"
      Pop $R2
      ${If} $R1 P<> -1
        System::Call "kernel32::CloseHandle(p R1)"
      ${ElseIf} $R2 <> 2
      ${AndIf} $R2 <> 3
        StrCpy $R9 "$R0"
        StrCpy $R8 "$R2"
      ${EndIf}
    ${EndIf}
  FunctionEnd

  Function ${UN}EnsureNotRunning
    ${Do}
      StrCpy $R9 ""
      !insertmacro KestrinDemoFiles FileCheck
      ; The installer replaces the uninstaller, which is held only while
      ; it runs in place (_?=), as itself.
      !if "${UN}" == ""
        !insertmacro FileCheck "" "uninstall.exe"
      !endif
      ${If} $R9 == ""
        Return
      ${EndIf}
      DetailPrint "$R9 is in use (error $R8)"
      MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
        "${PRODUCT} is running: $R9 is in use.$\r$\n$\r$\nClose ${PRODUCT}, then select Retry; or select Cancel." \
        /SD IDCANCEL IDRETRY retry
      Abort "${PRODUCT} is running; nothing was changed."
      retry:
    ${Loop}
  FunctionEnd
  !undef UN
!macroend
!insertmacro DefineFileChecks ""
!insertmacro DefineFileChecks "un."

!macro InstallFile SOURCE NAME
  File "/oname=${NAME}" "${SOURCE}"
!macroend
!macro DeleteFile SOURCE NAME
  Delete "$INSTDIR\${NAME}"
!macroend

Function .onInit
  !insertmacro Prepare
  ${If} $INSTDIR == ""
    ReadRegStr $INSTDIR ${ROOT} "${UNINSTALL_KEY}" "InstallLocation"
  ${EndIf}
  ${If} $INSTDIR == ""
    StrCpy $INSTDIR "${DEFAULT_DIR}"
  ${EndIf}
FunctionEnd

Section "Install"
  Call EnsureNotRunning
  SetOverwrite on
  SetOutPath "$INSTDIR"
  ClearErrors
  !insertmacro KestrinDemoFiles InstallFile
  WriteUninstaller "$INSTDIR\uninstall.exe"
  ${If} ${Errors}
    ; Taken between the check and the copy: what was written stays, but
    ; no installation is recorded or registered.
    Abort "Some files of ${PRODUCT} could not be written."
  ${EndIf}

  ; The installer's part of the contract: a new installation time, every time.
  !insertmacro UtcNow
  WriteRegStr ${ROOT} "${STORE}" "DateTime" "$0"

  ${GetSize} "$INSTDIR" "/S=0K /G=0" $1 $2 $3
  WriteRegStr ${ROOT} "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr ${ROOT} "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr ${ROOT} "${UNINSTALL_KEY}" "Publisher" "Kestrin"
  WriteRegStr ${ROOT} "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\uninstall.exe,0"
  WriteRegDWORD ${ROOT} "${UNINSTALL_KEY}" "EstimatedSize" $1
  WriteRegStr ${ROOT} "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr ${ROOT} "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr ${ROOT} "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD ${ROOT} "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD ${ROOT} "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Function un.onInit
  !insertmacro Prepare
  ; A folder given with _?= that is no installation (a quoted one keeps its
  ; closing quote) must not cost the product its registration.
  ${IfNot} ${FileExists} "$INSTDIR\uninstall.exe"
    MessageBox MB_OK|MB_ICONSTOP "${PRODUCT} is not installed in $INSTDIR." /SD IDOK
    Abort
  ${EndIf}
FunctionEnd

Section "Uninstall"
  Call un.EnsureNotRunning
  ClearErrors
  !insertmacro KestrinDemoFiles DeleteFile
  ${If} ${Errors}
    ; Taken between the check and the removal: the product stays
    ; registered, so that the uninstallation can be run again.
    Abort "Some files of ${PRODUCT} could not be removed."
  ${EndIf}
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  ; The product store goes with the product: the next installation is a
  ; fresh one. A per-machine installation's is the machine's record; each
  ; user's own store is that user's.
  DeleteRegKey ${ROOT} "${STORE}"
  DeleteRegKey /ifempty ${ROOT} "Software\Kestrin"
  DeleteRegKey ${ROOT} "${UNINSTALL_KEY}"
SectionEnd
