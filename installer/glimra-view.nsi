; The Windows installer of Glimra View, built by makensis from the Windows
; build (cmake/GlimraWindows.cmake passes the defines below).
;   VERSION     the project's version
;   PROGRAMS    the folder holding glimra-view.exe and glimra-convert.exe
;   EXTENSIONS  a generated include: the macro GLIMRA_EXTENSIONS, which
;               inserts a given macro once per listed extension
;   OUTFILE     the installer to write
;   ICON        the programs' icon (.ico), also the installer's own
;
; Per-user by default, without elevation, into %LOCALAPPDATA%\Programs; for
; every user (Program Files, HKLM) when chosen on the first page or with
; /AllUsers, elevating itself only then. /S installs silently in either mode.
; The viewer is offered in "Open with" for its extensions; the default
; program of an extension is never touched.

Unicode true
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include nsDialogs.nsh
!include x64.nsh
!include "${EXTENSIONS}"

!define APP_NAME "Glimra View"
!define APP_EXE "glimra-view.exe"
!define PROGID "GlimraView.Image"
!define APP_KEY "Software\Classes\Applications\${APP_EXE}"
!define PROGID_KEY "Software\Classes\${PROGID}"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\GlimraView"
!define UNINSTALLER "uninstall.exe"
!define SHORTCUT "$SMPROGRAMS\${APP_NAME}.lnk"
; SHCNE_ASSOCCHANGED, SHCNF_IDLIST
!define NOTIFY_ASSOCIATIONS "shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)"

Name "${APP_NAME}"
OutFile "${OUTFILE}"
BrandingText "${APP_NAME} ${VERSION}"
VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1036 "ProductName" "${APP_NAME}"
VIAddVersionKey /LANG=1036 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1036 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1036 "FileDescription" "Installation de ${APP_NAME}"
VIAddVersionKey /LANG=1036 "LegalCopyright" ""

Var MachineWide     ; 1: every user (HKLM, Program Files); 0: this user
Var ChosenDir       ; 1 when /D= named the folder
Var ModeUser        ; the radio buttons of the mode page
Var ModeMachine

!define MUI_ABORTWARNING
!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
Page custom ModePage ModePageLeave
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\${APP_EXE}"
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "French"

; Runs this program again elevated, with the given arguments, and ends this
; one; an elevated run that is still not an administrator gives up. Uses
; $0 to $2.
!macro ELEVATE ARGUMENTS
  UserInfo::GetAccountType
  Pop $0
  ${If} $0 != "Admin"
    ${GetParameters} $1
    ClearErrors
    ${GetOptions} $1 "/Elevated" $2
    ${IfNot} ${Errors}
      MessageBox MB_ICONSTOP|MB_OK "Les droits d'administrateur sont nécessaires pour tous les utilisateurs." /SD IDOK
      SetErrorLevel 740
      Quit
    ${EndIf}
    StrCpy $2 ""
    ${If} ${Silent}
      StrCpy $2 "/S "
    ${EndIf}
    ExecShellWait "runas" "$EXEPATH" "$2/Elevated ${ARGUMENTS}"
    Quit
  ${EndIf}
!macroend

Function SetMode
  ${If} $MachineWide == 1
    SetShellVarContext all
    ${If} $ChosenDir != 1
      StrCpy $INSTDIR "$PROGRAMFILES64\${APP_NAME}"
    ${EndIf}
  ${Else}
    SetShellVarContext current
    ${If} $ChosenDir != 1
      StrCpy $INSTDIR "$LOCALAPPDATA\Programs\${APP_NAME}"
    ${EndIf}
  ${EndIf}
FunctionEnd

; The arguments of the elevated run: the mode, and the folder when /D= named
; it (last, as /D= must be).
Function MachineArguments
  ${If} $ChosenDir == 1
    Push "/AllUsers /D=$INSTDIR"
  ${Else}
    Push "/AllUsers"
  ${EndIf}
FunctionEnd

Function .onInit
  ${IfNot} ${RunningX64}
    MessageBox MB_ICONSTOP|MB_OK "${APP_NAME} demande un Windows 64 bits." /SD IDOK
    Abort
  ${EndIf}
  StrCpy $ChosenDir 0
  ${If} $INSTDIR != ""
    StrCpy $ChosenDir 1
  ${EndIf}
  ${GetParameters} $1
  StrCpy $MachineWide 0
  ClearErrors
  ${GetOptions} $1 "/AllUsers" $2
  ${IfNot} ${Errors}
    StrCpy $MachineWide 1
  ${EndIf}
  Call SetMode
  ; Without a page to choose on, the command line has chosen.
  ${If} ${Silent}
  ${AndIf} $MachineWide == 1
    Call MachineArguments
    Pop $3
    !insertmacro ELEVATE "$3"
  ${EndIf}
FunctionEnd

Function ModePage
  ; The elevated run was asked for every user: nothing left to choose.
  ${GetParameters} $1
  ClearErrors
  ${GetOptions} $1 "/Elevated" $2
  ${IfNot} ${Errors}
    Abort
  ${EndIf}
  !insertmacro MUI_HEADER_TEXT "Type d'installation" "Pour qui installer ${APP_NAME} ?"
  nsDialogs::Create 1018
  Pop $0
  ${NSD_CreateRadioButton} 0 10u 100% 12u "Pour moi seulement (sans droits d'administrateur)"
  Pop $ModeUser
  ${NSD_CreateRadioButton} 0 30u 100% 12u "Pour tous les utilisateurs de cet ordinateur"
  Pop $ModeMachine
  ${If} $MachineWide == 1
    ${NSD_Check} $ModeMachine
  ${Else}
    ${NSD_Check} $ModeUser
  ${EndIf}
  nsDialogs::Show
FunctionEnd

Function ModePageLeave
  ${NSD_GetState} $ModeMachine $0
  ${If} $0 == ${BST_CHECKED}
    StrCpy $MachineWide 1
  ${Else}
    StrCpy $MachineWide 0
  ${EndIf}
  Call SetMode
  ${If} $MachineWide == 1
    Call MachineArguments
    Pop $3
    !insertmacro ELEVATE "$3"
  ${EndIf}
FunctionEnd

!macro REGISTER_EXTENSION EXT
  WriteRegStr SHCTX "${APP_KEY}\SupportedTypes" ".${EXT}" ""
  WriteRegStr SHCTX "Software\Classes\.${EXT}\OpenWithProgids" "${PROGID}" ""
!macroend

Section
  SetOutPath "$INSTDIR"
  File "${PROGRAMS}/${APP_EXE}"
  File "${PROGRAMS}/glimra-convert.exe"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"
  CreateShortcut "${SHORTCUT}" "$INSTDIR\${APP_EXE}"

  ; "Open with": the application with the types it takes, and a ProgID that
  ; each extension offers beside its own default.
  WriteRegStr SHCTX "${APP_KEY}" "FriendlyAppName" "${APP_NAME}"
  WriteRegStr SHCTX "${APP_KEY}\shell\open\command" "" '"$INSTDIR\${APP_EXE}" "%1"'
  WriteRegStr SHCTX "${PROGID_KEY}" "" "Image ou vidéo (${APP_NAME})"
  WriteRegStr SHCTX "${PROGID_KEY}\shell\open\command" "" '"$INSTDIR\${APP_EXE}" "%1"'
  WriteRegStr SHCTX "${PROGID_KEY}\DefaultIcon" "" "$INSTDIR\${APP_EXE},0"
  !insertmacro GLIMRA_EXTENSIONS REGISTER_EXTENSION

  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "${APP_NAME}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${APP_EXE},0"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "${APP_NAME}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "EstimatedSize" $0

  System::Call "${NOTIFY_ASSOCIATIONS}"
SectionEnd

; The uninstaller knows its mode from where the installation was recorded:
; the machine's Uninstall key names this folder only after a machine-wide
; install.
Function un.onInit
  SetShellVarContext all
  ReadRegStr $0 SHCTX "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 == $INSTDIR
    StrCpy $MachineWide 1
    !insertmacro ELEVATE "_?=$INSTDIR"
  ${Else}
    StrCpy $MachineWide 0
    SetShellVarContext current
  ${EndIf}
FunctionEnd

; Only this program's value: the extension's key, and the other programs'
; values in it, stay; keys left empty by the value's removal go.
!macro UNREGISTER_EXTENSION EXT
  DeleteRegValue SHCTX "Software\Classes\.${EXT}\OpenWithProgids" "${PROGID}"
  DeleteRegKey /ifempty SHCTX "Software\Classes\.${EXT}\OpenWithProgids"
  DeleteRegKey /ifempty SHCTX "Software\Classes\.${EXT}"
!macroend

Section "Uninstall"
  Delete "$INSTDIR\${APP_EXE}"
  Delete "$INSTDIR\glimra-convert.exe"
  Delete "$INSTDIR\${UNINSTALLER}"
  RMDir "$INSTDIR"
  Delete "${SHORTCUT}"

  !insertmacro GLIMRA_EXTENSIONS UNREGISTER_EXTENSION
  DeleteRegKey SHCTX "${APP_KEY}"
  DeleteRegKey SHCTX "${PROGID_KEY}"
  DeleteRegKey SHCTX "${UNINSTALL_KEY}"

  System::Call "${NOTIFY_ASSOCIATIONS}"
SectionEnd
