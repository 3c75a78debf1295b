; The Windows installer of Corvana, built on Debian by makensis (package nsis)
; through scripts/package.sh windows, which defines:
;   VERSION   the program's version ("5.1")
;   STAGE     the folder to install: corvana.exe, corvana.ico, web\ and ieee-data\
;   UNLIST    a file of Delete and RMDir lines, one per installed file and
;             folder (deepest first), written from STAGE
;   OUTFILE   the installer to write
; Silent: Corvana-VERSION-setup.exe /S [/D=FOLDER] and uninstall.exe /S.
; The uninstaller removes exactly what was installed; files that Corvana made
; itself in its folder (its database, when the folder was writable) are kept,
; and so is the folder then.
; A 64-bit installer for a 64-bit program (Debian's wine64 runs no 32-bit one).
Target amd64-unicode
ManifestDPIAware true
Name "Corvana ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Corvana"
RequestExecutionLevel admin
SetCompressor /SOLID lzma
Icon "${STAGE}/corvana.ico"
UninstallIcon "${STAGE}/corvana.ico"
BrandingText "Corvana ${VERSION}  -  Powered by Feldmark"
VIProductVersion "${VERSION}.0.0"
VIAddVersionKey /LANG=0 "ProductName" "Corvana"
VIAddVersionKey /LANG=0 "CompanyName" "Feldmark"
VIAddVersionKey /LANG=0 "FileDescription" "Corvana ${VERSION} setup"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "LegalCopyright" "Feldmark"

!define UNINST_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Corvana"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Function .onInit
  SetRegView 64
FunctionEnd

Function un.onInit
  SetRegView 64
FunctionEnd

Section "Corvana"
  SetOutPath "$INSTDIR"
  File "${STAGE}/corvana.exe"
  File "${STAGE}/corvana.ico"
  File /r "${STAGE}/web"
  File /r "${STAGE}/ieee-data"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; For every user of the computer, as the program folder is.
  SetShellVarContext all
  CreateShortCut "$SMPROGRAMS\Corvana.lnk" "$INSTDIR\corvana.exe" "" "$INSTDIR\corvana.ico" 0

  WriteRegStr HKLM "${UNINST_KEY}" "DisplayName" "Corvana ${VERSION}"
  WriteRegStr HKLM "${UNINST_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINST_KEY}" "Publisher" "Feldmark"
  WriteRegStr HKLM "${UNINST_KEY}" "DisplayIcon" "$INSTDIR\corvana.ico"
  WriteRegStr HKLM "${UNINST_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINST_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINST_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINST_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINST_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  SetShellVarContext all
  Delete "$SMPROGRAMS\Corvana.lnk"
  !include "${UNLIST}"
  Delete "$INSTDIR\uninstall.exe"
  ; Not /r: the folder goes only when nothing but what was installed was in it.
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINST_KEY}"
SectionEnd
