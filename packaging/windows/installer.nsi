; The Windows installer: one user, no administrator rights. Every name, the version, the icon and
; the files come from the build as defines (packaging/windows/CMakeLists.txt):
;   PRODUCT_NAME VERSION VERSION_QUAD IDENTIFIER PUBLISHER EXE_NAME PROGRAM ICON WIZARD_BITMAP
;   DOWNLOAD_URL OUTFILE, and SIGN_COMMAND when the build signs: a command that signs the file named after it.
Unicode true
Target amd64-unicode
RequestExecutionLevel user
ManifestDPIAware true
SetCompressor /SOLID lzma
; No file times in the installer, so that the same build gives the same installer; the files
; get the time they are installed.
SetDateSave off
; A file that cannot be written stops the installation; skipping it would leave an old program
; under the new version's uninstall entry.
AllowSkipFiles off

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
!define MUI_WELCOMEFINISHPAGE_BITMAP "${WIZARD_BITMAP}"
; Scaled to the picture's place by its height alone: the logo keeps its shape where the system's
; font makes the place wider or narrower than 164 by 314 pixels.
!define MUI_WELCOMEFINISHPAGE_BITMAP_STRETCH AspectFitHeight
!define MUI_WELCOMEPAGE_TEXT "Setup will install ${PRODUCT_NAME} ${VERSION} for your account, \
    without administrator rights.$\r$\n$\r$\nIf ${PRODUCT_NAME} is open, close it before you \
    go on.$\r$\n$\r$\n$_CLICK"
!insertmacro MUI_PAGE_WELCOME
!define MUI_COMPONENTSPAGE_NODESC
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
; The finish page offers to start the program; a silent install shows no pages and starts nothing.
!define MUI_FINISHPAGE_RUN "${PROGRAM_FILE}"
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

; The program running from the install folder holds its files: neither the installer nor the
; uninstaller writes or removes anything while it runs. Windows lists processes by file name;
; the full path of the image tells this install's program from a copy elsewhere.
!define TH32CS_SNAPPROCESS 2
!define PROCESS_QUERY_LIMITED_INFORMATION 0x1000
; PROCESSENTRY32W of 64-bit Windows: th32ProcessID at byte 8, szExeFile (260 characters) at 44.
!define PROCESS_ENTRY_SIZE 568
!define PROCESS_ENTRY_ID 8
!define PROCESS_ENTRY_FILE 44
; How a stop shows in the exit code: the user chose Cancel (1), or a silent run found the
; program running (2).
!define EXIT_CANCELLED 1
!define EXIT_PROGRAM_RUNNING 2

!macro RunningProgramFunctions UN WHAT
; Sets $0 to 1 when a process runs the program from the install folder, to 0 otherwise.
Function ${UN}FindRunningProgram
  Push $1
  Push $2
  Push $3
  Push $4
  Push $5
  StrCpy $0 0
  System::Call 'kernel32::CreateToolhelp32Snapshot(i ${TH32CS_SNAPPROCESS}, i 0) p .r1'
  ${If} $1 P<> -1
    System::Alloc ${PROCESS_ENTRY_SIZE}
    Pop $2
    System::Call '*$2(i ${PROCESS_ENTRY_SIZE})'
    System::Call 'kernel32::Process32FirstW(p r1, p r2) i .r3'
    ${DoWhile} $3 <> 0
      IntPtrOp $4 $2 + ${PROCESS_ENTRY_FILE}
      System::Call '*$4(&w260 .r5)'
      ${If} $5 == "${EXE_NAME}.exe"
        IntPtrOp $4 $2 + ${PROCESS_ENTRY_ID}
        System::Call '*$4(i .r4)'
        System::Call 'kernel32::OpenProcess(i ${PROCESS_QUERY_LIMITED_INFORMATION}, i 0, i r4) p .r4'
        ${If} $4 P<> 0
          System::Call 'kernel32::QueryFullProcessImageNameW(p r4, i 0, w .r5, *i ${NSIS_MAX_STRLEN}) i .r3'
          System::Call 'kernel32::CloseHandle(p r4)'
          ; Both sides are the paths Windows reports, compared regardless of case.
          ${If} $3 <> 0
          ${AndIf} $5 == "${PROGRAM_FILE}"
            StrCpy $0 1
            ${Break}
          ${EndIf}
        ${EndIf}
      ${EndIf}
      System::Call 'kernel32::Process32NextW(p r1, p r2) i .r3'
    ${Loop}
    System::Free $2
    System::Call 'kernel32::CloseHandle(p r1)'
  ${EndIf}
  Pop $5
  Pop $4
  Pop $3
  Pop $2
  Pop $1
FunctionEnd

; Returns once the program is not running. With pages, asks the user to close it (Retry) or to
; stop (Cancel); silent, stops at once. A stop leaves everything as it was.
Function ${UN}EnsureProgramClosed
  Push $0
  retry:
  Call ${UN}FindRunningProgram
  ${If} $0 = 1
    ${If} ${Silent}
      SetErrorLevel ${EXIT_PROGRAM_RUNNING}
      Quit
    ${EndIf}
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "${PRODUCT_NAME} is running. Close \
        ${PRODUCT_NAME}, then choose Retry to go on ${WHAT}.$\n$\nChoose Cancel to stop; \
        nothing has been changed." IDRETRY retry
    SetErrorLevel ${EXIT_CANCELLED}
    Quit
  ${EndIf}
  Pop $0
FunctionEnd
!macroend
!insertmacro RunningProgramFunctions "" "installing"
!insertmacro RunningProgramFunctions "un." "removing it"

Section "-${PRODUCT_NAME}"
  Call EnsureProgramClosed
  SetOutPath "$INSTDIR"
  File "/oname=${EXE_NAME}.exe" "${PROGRAM}"
  ; Earlier installs could carry one; the program no longer looks at it.
  Delete "$INSTDIR\WebView2Loader.dll"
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
  ; The day of this install, local time, as Windows writes it: yyyymmdd.
  ${GetTime} "" "L" $0 $1 $2 $3 $4 $5 $6
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallDate" "$2$1$0"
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
  Call un.EnsureProgramClosed
  Delete "${PROGRAM_FILE}"
  Delete "$INSTDIR\WebView2Loader.dll"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "${START_MENU_SHORTCUT}"
  Delete "${DESKTOP_SHORTCUT}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
