; Tarnovelle's Windows installer (NSIS 3, built by scripts/build-windows with makensis):
; the app and the offline renderer into Program Files\Tarnovelle, the VST3 bundle into
; Common Files\VST3 and the CLAP plug-in into Common Files\CLAP, where every host of each
; format looks, a Start-menu shortcut and an entry in
; Add/Remove Programs. Per machine, so it asks for administrator rights. Supports /S
; (silent) and /D=FOLDER. The uninstaller removes exactly what was installed and never
; the user's settings (%APPDATA%\Tarnovelle\Tarnovelle.settings).
;
; makensis -DVERSION=<version> -DAPP=... -DRENDER=... -DVST3=<bundle folder> -DCLAP=<.clap file> -DLICENSE_FILE=...
;          -DICON=... -DOUTFILE=... tarnovelle.nsi

; A 64-bit installer: it runs where the 64-bit programs it installs run, and writes the
; 64-bit registry and folders.
Target amd64-unicode
!include "MUI2.nsh"
!include "x64.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"

!define PRODUCT "Tarnovelle"
!define PUBLISHER "Orvanel"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tarnovelle"
!define VST3_BUNDLE "$COMMONFILES64\VST3\Tarnovelle.vst3"
!define CLAP_FILE "$COMMONFILES64\CLAP\Tarnovelle.clap"
; Where VST3 hosts look for factory presets: ProgramData\VST3 Presets\<maker>\<plug-in>.
!define VST3_PRESETS "$APPDATA\VST3 Presets\Orvanel\Tarnovelle"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
; A reinstall or an upgrade goes where the first install went.
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
RequestExecutionLevel admin
CRCCheck force
SetCompressor /SOLID lzma
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "${PRODUCT} ${VERSION} Setup"
VIAddVersionKey "LegalCopyright" "GNU General Public License, version 3 or later"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_LICENSE "${LICENSE_FILE}"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; Files of a running app cannot be replaced or removed: say so and stop, rather than
; leave half a copy behind. The app's window is titled "Tarnovelle"; a running program
; also cannot be opened for writing.
!macro REFUSE_WHILE_RUNNING UN ACTION
Function ${UN}RefuseWhileRunning
    FindWindow $0 "" "${PRODUCT}"
    ${If} $0 == 0
    ${AndIf} ${FileExists} "$INSTDIR\Tarnovelle.exe"
        ClearErrors
        FileOpen $1 "$INSTDIR\Tarnovelle.exe" a
        ${If} ${Errors}
            StrCpy $0 1
        ${Else}
            FileClose $1
        ${EndIf}
    ${EndIf}
    ${If} $0 != 0
        MessageBox MB_OK|MB_ICONEXCLAMATION "${PRODUCT} is running. Close it, then ${ACTION} again." /SD IDOK
        SetErrorLevel 3
        Abort
    ${EndIf}
FunctionEnd
!macroend
!insertmacro REFUSE_WHILE_RUNNING "" "run the installer"
!insertmacro REFUSE_WHILE_RUNNING "un." "run the uninstaller"

Function .onInit
    ${IfNot} ${RunningX64}
        MessageBox MB_OK|MB_ICONSTOP "${PRODUCT} needs 64-bit Windows." /SD IDOK
        SetErrorLevel 4
        Quit
    ${EndIf}
    SetRegView 64
    SetShellVarContext all
FunctionEnd

Function un.onInit
    SetRegView 64
    SetShellVarContext all
    Call un.RefuseWhileRunning
FunctionEnd

Section "${PRODUCT}" Main
    SectionIn RO
    Call RefuseWhileRunning

    SetOutPath "$INSTDIR"
    File "/oname=Tarnovelle.exe" "${APP}"
    File "/oname=tarnovelle-render.exe" "${RENDER}"
    File "/oname=LICENSE.txt" "${LICENSE_FILE}"
    WriteUninstaller "$INSTDIR\Uninstall.exe"

    ; The bundle as it was built, replacing any older one whole.
    RMDir /r "${VST3_BUNDLE}"
    SetOutPath "${VST3_BUNDLE}"
    File /r "${VST3}\*"
    ; Explorer shows the bundle with its icon (desktop.ini) when the folder is a system one.
    SetFileAttributes "${VST3_BUNDLE}\desktop.ini" SYSTEM|HIDDEN
    SetFileAttributes "${VST3_BUNDLE}" SYSTEM
    SetOutPath "$COMMONFILES64\CLAP"
    File "/oname=Tarnovelle.clap" "${CLAP}"

    ; The factory library: state files beside the app, presets for every VST3 host (the
    ; machine's ProgramData). The user's own sounds live in Documents and are not touched.
    RMDir /r "$INSTDIR\Presets"
    SetOutPath "$INSTDIR\Presets"
    File /r "${LIBRARY}\presets\*"
    RMDir /r "${VST3_PRESETS}"
    SetOutPath "${VST3_PRESETS}"
    File /r "${LIBRARY}\vst3-presets\*"

    SetOutPath "$INSTDIR"
    CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\Tarnovelle.exe" "" "$INSTDIR\Tarnovelle.exe" 0

    ; One entry in Add/Remove Programs, the same key on every reinstall.
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "URLInfoAbout" "https://orvanel.audio"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Tarnovelle.exe,0"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    ${GetSize} "${VST3_BUNDLE}" "/S=0K" $3 $1 $2
    IntOp $0 $0 + $3
    ${GetSize} "$COMMONFILES64\CLAP" "/M=Tarnovelle.clap /S=0K" $3 $1 $2
    IntOp $0 $0 + $3
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section "Uninstall"
    Delete "$INSTDIR\Tarnovelle.exe"
    Delete "$INSTDIR\tarnovelle-render.exe"
    Delete "$INSTDIR\LICENSE.txt"
    Delete "$INSTDIR\Uninstall.exe"
    RMDir /r "$INSTDIR\Presets"
    RMDir "$INSTDIR"
    RMDir /r "${VST3_PRESETS}"
    RMDir "$APPDATA\VST3 Presets\Orvanel"
    RMDir "$APPDATA\VST3 Presets"
    RMDir /r "${VST3_BUNDLE}"
    RMDir "$COMMONFILES64\VST3"
    Delete "${CLAP_FILE}"
    RMDir "$COMMONFILES64\CLAP"
    Delete "$SMPROGRAMS\${PRODUCT}.lnk"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
