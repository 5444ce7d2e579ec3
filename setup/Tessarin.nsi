; The Windows installer, made by makensis from the program folder of a build (setup/Windows.cmake passes
; the defines). Installs the folder under Program Files, registers the print service (stopped unless
; /START is given), adds the menu entry and the .prn and .prt file types; the uninstaller takes all of it
; away again. Silent: Tessarin-...-setup.exe /S [/START] [/D=folder]
Unicode true
RequestExecutionLevel admin
SetCompressor /SOLID lzma
!include "FileFunc.nsh"
!include "x64.nsh"

Name "Tessarin ${VERSION}"
OutFile "${OUTFILE}"
!if ${ARCH} == "x64"
InstallDir "$PROGRAMFILES64\Tessarin"
!else
InstallDir "$PROGRAMFILES\Tessarin"
!endif
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tessarin"
!define SERVICE "Tessarin"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Function .onInit
!if ${ARCH} == "x64"
  SetRegView 64
!endif
FunctionEnd

Section "Tessarin"
  SetOutPath "$INSTDIR"
  File /r "${PROGRAM_FOLDER}\*.*"
  WriteUninstaller "$INSTDIR\Uninstall.exe"

  ; The print service, started by hand or at boot once the site has set it up.
  nsExec::ExecToLog 'sc create ${SERVICE} binPath= "\"$INSTDIR\tessarind.exe\" --service" start= demand DisplayName= "Tessarin print service"'
  nsExec::ExecToLog 'sc description ${SERVICE} "Prints jobs that arrive over the network and in the hot folder."'
  ${GetParameters} $0
  ${GetOptions} $0 "/START" $1
  ${IfNot} ${Errors}
    nsExec::ExecToLog 'sc start ${SERVICE}'
  ${EndIf}

  CreateDirectory "$SMPROGRAMS\Tessarin"
  CreateShortCut "$SMPROGRAMS\Tessarin\Tessarin.lnk" "$INSTDIR\Tessarin.exe"
  CreateShortCut "$SMPROGRAMS\Tessarin\Uninstall Tessarin.lnk" "$INSTDIR\Uninstall.exe"

  WriteRegStr HKCR ".prn" "" "Tessarin.Job"
  WriteRegStr HKCR ".prt" "" "Tessarin.Job"
  WriteRegStr HKCR "Tessarin.Job" "" "Tessarin print job"
  WriteRegStr HKCR "Tessarin.Job\shell\open\command" "" '"$INSTDIR\Tessarin.exe" "%1"'

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Tessarin"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
SectionEnd

Function un.onInit
!if ${ARCH} == "x64"
  SetRegView 64
!endif
FunctionEnd

Section "Uninstall"
  nsExec::ExecToLog 'sc stop ${SERVICE}'
  nsExec::ExecToLog 'sc delete ${SERVICE}'
  DeleteRegKey HKCR "Tessarin.Job"
  ReadRegStr $0 HKCR ".prn" ""
  StrCmp $0 "Tessarin.Job" 0 +2
    DeleteRegKey HKCR ".prn"
  ReadRegStr $0 HKCR ".prt" ""
  StrCmp $0 "Tessarin.Job" 0 +2
    DeleteRegKey HKCR ".prt"
  Delete "$SMPROGRAMS\Tessarin\Tessarin.lnk"
  Delete "$SMPROGRAMS\Tessarin\Uninstall Tessarin.lnk"
  RMDir "$SMPROGRAMS\Tessarin"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  RMDir /r "$INSTDIR"
SectionEnd
