@ECHO OFF
REM ZIP_WORK.CMD: called by ZIP_CLN.CMD once for every suspect archive:
REM   %1  the reason: 1 length 0, 2 no files, 3 only folders, 4 broken
REM   %2  the archive's folder, ending in \ (in quotes: in \\)
REM   %3  the archive's name
REM Lists the suspect with its reason. Only when ZIP_WORK_QUARANTINE names a
REM folder, moves the archive there, below the folders of its full path
REM (C:\Arc\a\x.zip goes to %ZIP_WORK_QUARANTINE%\C\Arc\a\x.zip), so that
REM suspects of the same name from different folders do not meet. A broken
REM archive (reason 4) may still hold files: it is moved only when
REM ZIP_WORK_QUARANTINE_BROKEN is 1. Nothing is ever deleted, and a file
REM already in the quarantine is never overwritten (cmd.exe cannot move
REM without overwriting: the check comes just before the move).
REM No block in parentheses holds a name: a ")" in it would end the block.
SETLOCAL ENABLEEXTENSIONS DISABLEDELAYEDEXPANSION
IF "%~3"=="" GOTO usage
SET "why="
IF "%~1"=="1" SET "why=Dateilaenge 0"
IF "%~1"=="2" SET "why=keine Dateien"
IF "%~1"=="3" SET "why=nur Verzeichnisse"
IF "%~1"=="4" SET "why=Struktur defekt"
IF NOT DEFINED why GOTO usage
REM The full path, its drive, folders and name: %~f takes a doubled "\" for one.
FOR %%F IN ("%~2%~3") DO SET "archive=%%~fF"
FOR %%F IN ("%~2%~3") DO SET "drive=%%~dF"
FOR %%F IN ("%~2%~3") DO SET "folders=%%~pF"
FOR %%F IN ("%~2%~3") DO SET "name=%%~nxF"
ECHO %~1 (%why%): "%archive%"

IF NOT DEFINED ZIP_WORK_QUARANTINE EXIT /B 0
IF "%~1"=="4" IF NOT "%ZIP_WORK_QUARANTINE_BROKEN%"=="1" EXIT /B 0
REM The tree may have changed since the run wrote the line: move only a
REM file that is there, no folder and no link or junction.
IF NOT EXIST "%archive%" GOTO notfile
IF EXIST "%archive%\*" GOTO notfile
FOR %%F IN ("%archive%") DO SET "attributes=%%~aF"
IF NOT "%attributes:l=%"=="%attributes%" GOTO notfile
IF NOT EXIST "%ZIP_WORK_QUARANTINE%\*" GOTO noquarantine
REM C: becomes C, \\server\share\ becomes UNC\server\share\.
SET "top=%drive::=%"
IF "%top:~0,2%"=="\\" SET "top=UNC%top:~1%"
SET "below=%ZIP_WORK_QUARANTINE%\%top%%folders%"
IF NOT EXIST "%below%*" MKDIR "%below%" 2>NUL
IF NOT EXIST "%below%*" GOTO nobelow
REM The line may name the archive by its short name: the quarantine gets its
REM long one, found by a listing of its folder (never shown, so no code page
REM touches it).
FOR %%F IN ("%archive%") DO SET "short=%%~sF"
FOR %%F IN ("%drive%%folders%*") DO IF /I "%%~sF"=="%short%" SET "name=%%~nxF"
SET "target=%below%%name%"
IF EXIST "%target%" GOTO exists
MOVE "%archive%" "%target%" >NUL 2>NUL
IF EXIST "%archive%" GOTO notmoved
EXIT /B 0

:usage
ECHO ZIP_WORK: Grund 1-4, Verzeichnis und Name erwartet 1>&2
EXIT /B 2
:notfile
ECHO ZIP_WORK: "%archive%" ist keine Datei, bleibt 1>&2
EXIT /B 1
:noquarantine
ECHO ZIP_WORK: "%ZIP_WORK_QUARANTINE%" ist kein Verzeichnis 1>&2
EXIT /B 1
:nobelow
ECHO ZIP_WORK: "%below%" nicht angelegt, "%archive%" bleibt 1>&2
EXIT /B 1
:exists
ECHO ZIP_WORK: "%target%" gibt es schon, "%archive%" bleibt 1>&2
EXIT /B 1
:notmoved
ECHO ZIP_WORK: "%archive%" nicht verschoben 1>&2
EXIT /B 1
