; The Windows installer: one user, no administrator rights. Every name, the version, the icon and
; the files come from the build as defines (packaging/windows/CMakeLists.txt):
;   PRODUCT_NAME VERSION VERSION_QUAD IDENTIFIER PUBLISHER EXE_NAME PROGRAM ICON DOWNLOAD_URL
;   OUTFILE, LOADER_DLL when the installer carries WebView2Loader.dll, and SIGN_COMMAND when the
;   build signs: a command that signs the file named after it.
Unicode true
Target amd64-unicode
RequestExecutionLevel user
ManifestDPIAware true
SetCompressor /SOLID lzma
; No file times in the installer, so that the same build gives the same installer; the files
; get the time they are installed.
SetDateSave off

!ifdef SIGN_COMMAND
  ; The uninstaller is signed before it goes into the installer, the installer once it is written.
  !uninstfinalize '${SIGN_COMMAND} "%1"' = 0
  !finalize '${SIGN_COMMAND} "%1"' = 0
!endif

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include Sections.nsh

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${IDENTIFIER}"
; The stable WebView2 runtime's keys, in HKCU for a per-user and in HKLM (32-bit view) for a
; per-machine install: its version, and the folder that holds its client DLL.
!define RUNTIME_CLIENT_KEY \
    "Software\Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
!define RUNTIME_STATE_KEY \
    "Software\Microsoft\EdgeUpdate\ClientState\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
!define RUNTIME_CLIENT_DLL "EBWebView\x64\EmbeddedBrowserWebView.dll"
!define PROGRAM_FILE "$INSTDIR\${EXE_NAME}.exe"
!define START_MENU_SHORTCUT "$SMPROGRAMS\${PRODUCT_NAME}.lnk"
!define DESKTOP_SHORTCUT "$DESKTOP\${PRODUCT_NAME}.lnk"

Name "${PRODUCT_NAME}"
OutFile "${OUTFILE}"
; An earlier install is replaced where it is.
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT_NAME}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT_NAME} ${VERSION}"

VIProductVersion "${VERSION_QUAD}"
VIFileVersion "${VERSION_QUAD}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_COMPONENTSPAGE_NODESC
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

VIAddVersionKey /LANG=${LANG_ENGLISH} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileDescription" "${PRODUCT_NAME} Setup"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "LegalCopyright" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductName" "${PRODUCT_NAME}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductVersion" "${VERSION}"

Section "-${PRODUCT_NAME}"
  SetOutPath "$INSTDIR"
  File "/oname=${EXE_NAME}.exe" "${PROGRAM}"
!ifdef LOADER_DLL
  File "/oname=WebView2Loader.dll" "${LOADER_DLL}"
!else
  ; An earlier install may have carried one; beside the program it would be used.
  Delete "$INSTDIR\WebView2Loader.dll"
!endif
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "${START_MENU_SHORTCUT}" "${PROGRAM_FILE}"
  ; The desktop section below puts it back when it is chosen.
  Delete "${DESKTOP_SHORTCUT}"
SectionEnd

Section /o "Desktop shortcut" SECTION_DESKTOP_SHORTCUT
  CreateShortcut "${DESKTOP_SHORTCUT}" "${PROGRAM_FILE}"
SectionEnd

Section "-Uninstall entry"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT_NAME}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "${PROGRAM_FILE},0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; Sets $0 to the version of the runtime registered under ROOT, or to "" when the program would
; not use it: an empty version or 0.0.0.0, a folder that is not a drive-letter path, or no client
; DLL in that folder. (The program also refuses versions it cannot read and overlong paths.)
!macro FindWebView2RuntimeIn ROOT
  ReadRegStr $0 ${ROOT} "${RUNTIME_CLIENT_KEY}" "pv"
  ReadRegStr $1 ${ROOT} "${RUNTIME_STATE_KEY}" "EBWebView"
  StrCpy $2 $1 2 1
  ${If} $2 == ":/"
    StrCpy $2 ":\"
  ${EndIf}
  ${If} $0 == "0.0.0.0"
  ${OrIf} $2 != ":\"
  ${OrIfNot} ${FileExists} "$1\${RUNTIME_CLIENT_DLL}"
    StrCpy $0 ""
  ${EndIf}
!macroend

; Sets $0 to the installed WebView2 runtime's version, or to "" when there is none: per user
; first, then per machine, as the program looks for it.
Function FindWebView2Runtime
  !insertmacro FindWebView2RuntimeIn HKCU
  ${If} $0 == ""
    SetRegView 32
    !insertmacro FindWebView2RuntimeIn HKLM
    SetRegView default
  ${EndIf}
FunctionEnd

; The program cannot run without the runtime; say so and offer its download page, but neither
; fetch nor start anything here.
Section "-WebView2 runtime"
  IfSilent done
  Call FindWebView2Runtime
  ${If} $0 == ""
    MessageBox MB_YESNO|MB_ICONINFORMATION "Could not find the WebView2 Runtime, which \
        ${PRODUCT_NAME} needs to run.$\n$\nOpen its download page now? ${PRODUCT_NAME} is \
        installed either way." IDNO done
    ExecShell "open" "${DOWNLOAD_URL}"
  ${EndIf}
  done:
SectionEnd

Function .onInit
  ; Reinstalling keeps a desktop shortcut that is there.
  ${If} ${FileExists} "${DESKTOP_SHORTCUT}"
    !insertmacro SelectSection ${SECTION_DESKTOP_SHORTCUT}
  ${EndIf}
FunctionEnd

Section "Uninstall"
  Delete "${PROGRAM_FILE}"
  Delete "$INSTDIR\WebView2Loader.dll"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "${START_MENU_SHORTCUT}"
  Delete "${DESKTOP_SHORTCUT}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
