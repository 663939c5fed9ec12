; The Kestro POS installer and uninstaller (makensis, built by the windows-release preset).
; Defines given by the build: VERSION, EXE, LOADER, ICON, OUTFILE; SIGN, the signing
; command, when the release is signed (build-installer --sign).
;
; Installer switches: /S silent, /ALLUSERS (Program Files, entry under HKLM; needs
; administrator rights) or /CURRENTUSER (the default: %LOCALAPPDATA%\Programs, entry
; under HKCU), /DESKTOPSHORTCUT, /D=folder (last, unquoted).
; Uninstaller switch: /S silent (keeps the user's data).
; Exit codes: 0 done, 1 cancelled by the user, 2 stopped by a failure,
; 740 a silent all-users install or uninstall without administrator rights
; (interactively it starts again elevated).
Unicode true
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma
XPStyle on

!include LogicLib.nsh
!include FileFunc.nsh
!include nsDialogs.nsh
!include Sections.nsh
!include WinMessages.nsh

!define PRODUCT "Kestro POS"
!define PUBLISHER "kestro"
!define DATA_FOLDER "pk.kestro.pos"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\pk.kestro.pos"
!define WINDOW_CLASS "KestroPosWindow"
!define WEBVIEW2_CLIENT "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
!define WEBVIEW2_DOWNLOAD "https://developer.microsoft.com/microsoft-edge/webview2/"
!define ERROR_ELEVATION_REQUIRED 740

Name "${PRODUCT}"
OutFile "${OUTFILE}"
!ifdef SIGN
  ; The uninstaller is signed before it is packed into the installer, the
  ; installer once it is written.
  !uninstfinalize '"${SIGN}" "%1"' = 0
  !finalize '"${SIGN}" "%1"' = 0
!endif
Icon "${ICON}"
UninstallIcon "${ICON}"
BrandingText "${PRODUCT} ${VERSION}"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} ${VERSION} Setup"
VIAddVersionKey /LANG=1033 "LegalCopyright" "${PUBLISHER}"

Var AllUsers        ; 1: Program Files and HKLM; 0: the user's own folder and HKCU
Var FolderGiven     ; 1 when /D= named the folder
Var ScopeRadioUser
Var ScopeRadioAll

Page custom ScopePage ScopePageLeave
Page directory
Page components
Page instfiles

UninstPage uninstConfirm
UninstPage instfiles

; Closing a running Kestro POS: asks each of its windows to close and waits for
; its process to end, so the program file is free to be replaced or removed.
!macro CLOSE_RUNNING_KESTRO_POS un
Function ${un}CloseRunningKestroPos
  StrCpy $R9 0
  ${Do}
    FindWindow $0 "${WINDOW_CLASS}" ""
    ${If} $0 = 0
      Return
    ${EndIf}
    DetailPrint "Closing the running ${PRODUCT} window"
    System::Call 'user32::GetWindowThreadProcessId(p r0, *i .r1)'
    System::Call 'kernel32::OpenProcess(i 0x00100000, i 0, i r1) p .r2'
    SendMessage $0 ${WM_CLOSE} 0 0 /TIMEOUT=5000
    ${If} $2 P<> 0
      System::Call 'kernel32::WaitForSingleObject(p r2, i 10000)'
      System::Call 'kernel32::CloseHandle(p r2)'
    ${EndIf}
    IntOp $R9 $R9 + 1
  ${LoopUntil} $R9 >= 20
  MessageBox MB_ICONSTOP "${PRODUCT} is still running and could not be closed. Close it and try again." /SD IDOK
  SetErrorLevel 2
  Quit
FunctionEnd
!macroend
!insertmacro CLOSE_RUNNING_KESTRO_POS ""
!insertmacro CLOSE_RUNNING_KESTRO_POS "un."

; An all-users install or uninstall needs administrator rights. Without them
; it starts PROGRAM again with ARGUMENTS, elevated (Windows asks for an
; administrator's consent), and ends; silently it ends with 740.
!macro REQUIRE_ADMIN_FOR_ALL_USERS PROGRAM ARGUMENTS
  ${If} $AllUsers = 1
    UserInfo::GetAccountType
    Pop $0
    ${If} $0 != "Admin"
      ${If} ${Silent}
        SetErrorLevel ${ERROR_ELEVATION_REQUIRED}
      ${Else}
        ExecShell "runas" "${PROGRAM}" "${ARGUMENTS}"
      ${EndIf}
      Quit
    ${EndIf}
  ${EndIf}
!macroend

; The folder of an installed copy in the chosen scope, else the scope's default.
Function ChooseDefaultFolder
  ${If} $FolderGiven = 1
    Return
  ${EndIf}
  ${If} $AllUsers = 1
    SetShellVarContext all
    StrCpy $INSTDIR "$PROGRAMFILES64\${PRODUCT}"
  ${Else}
    SetShellVarContext current
    StrCpy $INSTDIR "$LOCALAPPDATA\Programs\${PRODUCT}"
  ${EndIf}
  ReadRegStr $0 SHCTX "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 != ""
    StrCpy $INSTDIR $0
  ${EndIf}
FunctionEnd

Function ScopePage
  nsDialogs::Create 1018
  Pop $0
  ${NSD_CreateLabel} 0 0 100% 24u "Install ${PRODUCT} ${VERSION} for:"
  Pop $0
  ${NSD_CreateRadioButton} 10u 30u 100% 12u "Only me (no administrator rights needed)"
  Pop $ScopeRadioUser
  ${NSD_CreateRadioButton} 10u 46u 100% 12u "Everyone on this computer (needs administrator rights)"
  Pop $ScopeRadioAll
  ${If} $AllUsers = 1
    ${NSD_Check} $ScopeRadioAll
  ${Else}
    ${NSD_Check} $ScopeRadioUser
  ${EndIf}
  nsDialogs::Show
FunctionEnd

Function ScopePageLeave
  ${NSD_GetState} $ScopeRadioAll $0
  ${If} $0 = ${BST_CHECKED}
    StrCpy $AllUsers 1
  ${Else}
    StrCpy $AllUsers 0
  ${EndIf}
  !insertmacro REQUIRE_ADMIN_FOR_ALL_USERS "$EXEPATH" "/ALLUSERS"
  Call ChooseDefaultFolder
FunctionEnd

; The engine is Microsoft's WebView2 runtime, registered per machine or per user.
Function CheckWebView2Runtime
  ReadRegStr $0 HKLM "SOFTWARE\WOW6432Node\Microsoft\EdgeUpdate\Clients\${WEBVIEW2_CLIENT}" "pv"
  ${If} $0 == ""
  ${OrIf} $0 == "0.0.0.0"
    ReadRegStr $0 HKCU "Software\Microsoft\EdgeUpdate\Clients\${WEBVIEW2_CLIENT}" "pv"
  ${EndIf}
  ${If} $0 == ""
  ${OrIf} $0 == "0.0.0.0"
    MessageBox MB_YESNO|MB_ICONINFORMATION "${PRODUCT} needs the Microsoft Edge WebView2 Runtime, which is not installed on this computer.$\r$\n$\r$\nOpen Microsoft's download page now?" /SD IDNO IDNO done
    ExecShell "open" "${WEBVIEW2_DOWNLOAD}"
  done:
  ${EndIf}
FunctionEnd

Section "${PRODUCT}" SectionProgram
  SectionIn RO
  ${If} $AllUsers = 1
    SetShellVarContext all
  ${Else}
    SetShellVarContext current
  ${EndIf}
  Call CloseRunningKestroPos
  SetOverwrite on
  SetOutPath "$INSTDIR"
  ClearErrors
  File "${EXE}"
  File "${LOADER}"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  ${If} ${Errors}
    DetailPrint "Could not write the program files into $INSTDIR"
    SetErrorLevel 2
    Abort
  ${EndIf}
  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\kestro-pos.exe" "" "$INSTDIR\kestro-pos.exe" 0

  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\kestro-pos.exe"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "EstimatedSize" $0
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1

  Call CheckWebView2Runtime
SectionEnd

Section /o "Desktop shortcut" SectionDesktopShortcut
  CreateShortcut "$DESKTOP\${PRODUCT}.lnk" "$INSTDIR\kestro-pos.exe" "" "$INSTDIR\kestro-pos.exe" 0
SectionEnd

; Section indexes exist from here on, so the switches are read here.
Function .onInit
  SetRegView 64
  StrCpy $AllUsers 0
  StrCpy $FolderGiven 0
  ${If} $INSTDIR != ""
    StrCpy $FolderGiven 1
  ${EndIf}
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/ALLUSERS" $R1
  ${IfNot} ${Errors}
    StrCpy $AllUsers 1
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/CURRENTUSER" $R1
  ${IfNot} ${Errors}
    StrCpy $AllUsers 0
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/DESKTOPSHORTCUT" $R1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${SectionDesktopShortcut}
  ${EndIf}
  ${If} ${Silent}
    !insertmacro REQUIRE_ADMIN_FOR_ALL_USERS "$EXEPATH" ""
  ${EndIf}
  Call ChooseDefaultFolder
FunctionEnd

; The uninstaller lives in the folder it removes; the machine's entry naming
; that folder means an all-users install.
Function un.onInit
  SetRegView 64
  StrCpy $AllUsers 0
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 == $INSTDIR
    StrCpy $AllUsers 1
  ${EndIf}
  !insertmacro REQUIRE_ADMIN_FOR_ALL_USERS "$INSTDIR\uninstall.exe" ""
FunctionEnd

Section "Uninstall"
  SetAutoClose true
  Call un.CloseRunningKestroPos
  ${If} $AllUsers = 1
    SetShellVarContext all
  ${Else}
    SetShellVarContext current
  ${EndIf}
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  Delete "$DESKTOP\${PRODUCT}.lnk"
  Delete "$INSTDIR\kestro-pos.exe"
  Delete "$INSTDIR\WebView2Loader.dll"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  ${If} ${FileExists} "$INSTDIR\kestro-pos.exe"
    DetailPrint "Could not remove $INSTDIR\kestro-pos.exe"
    SetErrorLevel 2
    Abort
  ${EndIf}
  DeleteRegKey SHCTX "${UNINSTALL_KEY}"

  ; The user's data (sign-in, settings, cache) stays unless the user asks otherwise.
  SetShellVarContext current
  ${If} ${FileExists} "$LOCALAPPDATA\${DATA_FOLDER}\*.*"
    MessageBox MB_YESNO|MB_ICONQUESTION|MB_DEFBUTTON2 "Also delete your ${PRODUCT} data (sign-in, settings and cache) in $LOCALAPPDATA\${DATA_FOLDER}?" /SD IDNO IDNO keep
    RMDir /r "$LOCALAPPDATA\${DATA_FOLDER}"
  keep:
  ${EndIf}
SectionEnd
