; CELLVANE for Windows: installs per user (no administrator rights), so that the files the program writes
; beside itself (cellvane.INI, COMLIST.INI, DATA) stay writable. Made by scripts/build-windows.sh --package:
;   makensis -DVERSION=x.y.z -DSTAGE=<folder with the programs> -DOUTFILE=<setup.exe> installer.nsi
Target amd64-unicode
!include "MUI2.nsh"
!include "FileFunc.nsh"

Name "CELLVANE ${VERSION}"
OutFile "${OUTFILE}"
RequestExecutionLevel user
InstallDir "$LOCALAPPDATA\Programs\CELLVANE"
InstallDirRegKey HKCU "Software\CELLVANE" "InstallDir"
SetCompressor /SOLID lzma

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\CELLVANE"

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "SimpChinese"
!insertmacro MUI_LANGUAGE "English"

Section "CELLVANE"
    SetOutPath "$INSTDIR"
    ; The operator's settings survive an update: the shipped ones go in only where there are none.
    SetOverwrite off
    File "${STAGE}\cellvane.INI"
    SetOverwrite on
    File /r /x "cellvane.INI" "${STAGE}\*.*"
    CreateDirectory "$INSTDIR\DATA"
    WriteUninstaller "$INSTDIR\uninstall.exe"
    CreateDirectory "$SMPROGRAMS\CELLVANE"
    CreateShortcut "$SMPROGRAMS\CELLVANE\CELLVANE.lnk" "$INSTDIR\cellvane.exe"
    CreateShortcut "$SMPROGRAMS\CELLVANE\Uninstall CELLVANE.lnk" "$INSTDIR\uninstall.exe"
    CreateShortcut "$DESKTOP\CELLVANE.lnk" "$INSTDIR\cellvane.exe"
    WriteRegStr HKCU "Software\CELLVANE" "InstallDir" "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "CELLVANE"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\cellvane.exe"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
    ; The records and settings are the operator's: kept unless asked (never in a silent uninstall).
    StrCpy $0 "keep"
    IfSilent +3
    MessageBox MB_YESNO|MB_DEFBUTTON2 "Also delete the history (DATA), the settings and the device list?$\r$\n是否同时删除历史记录 (DATA)、设置和设备列表？" IDNO +2
    StrCpy $0 "delete"
    Delete "$INSTDIR\*.exe"
    Delete "$INSTDIR\*.dll"
    Delete "$INSTDIR\qt.conf"
    Delete "$INSTDIR\China.INI"
    Delete "$INSTDIR\English.INI"
    Delete "$INSTDIR\Parameters.INI"
    RMDir /r "$INSTDIR\GIF"
    RMDir /r "$INSTDIR\platforms"
    RMDir /r "$INSTDIR\sqldrivers"
    RMDir /r "$INSTDIR\styles"
    RMDir /r "$INSTDIR\imageformats"
    StrCmp $0 "delete" 0 +5
    RMDir /r "$INSTDIR\DATA"
    Delete "$INSTDIR\cellvane.INI"
    Delete "$INSTDIR\COMLIST.INI"
    Delete "$INSTDIR\*.rtf"
    RMDir "$INSTDIR"
    Delete "$SMPROGRAMS\CELLVANE\CELLVANE.lnk"
    Delete "$SMPROGRAMS\CELLVANE\Uninstall CELLVANE.lnk"
    RMDir "$SMPROGRAMS\CELLVANE"
    Delete "$DESKTOP\CELLVANE.lnk"
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
    DeleteRegKey HKCU "Software\CELLVANE"
SectionEnd
