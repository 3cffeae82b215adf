@echo off
rem Self-check of patch500 on this Windows: runs patch500.exe beside this
rem script, and x64\patch500.exe if present, through a set of rows in a
rem fresh folder under %TEMP%, which it removes. One PASS or FAIL line a
rem row, then the total; exit status 0 when every row passed, else 1.
rem Only what every Windows since XP has: cmd, copy, echo, fc.
setlocal EnableExtensions DisableDelayedExpansion
set "here=%~dp0"
set passed=0
set failed=0

:newfolder
set "work=%TEMP%\patch500-selftest-%RANDOM%"
if exist "%work%" goto newfolder
md "%work%"
if errorlevel 1 goto nofolder
pushd "%work%"

rem The files, from echo lines of 98 characters plus CR LF, 100 bytes each:
rem src.bin the 500-byte source, tgt.bin an 800-byte target, exp.bin that
rem target patched (the source, then the target's own bytes past 500),
rem half.bin 500 bytes, tail.bin 300.
set "body=0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcdefghijklmnopqrstuvwx"
for %%n in (1 2 3 4 5) do >>src.bin echo s%%n%body%
for %%n in (1 2 3 4 5) do >>half.bin echo h%%n%body%
for %%n in (6 7 8) do >>tail.bin echo t%%n%body%
copy /b half.bin+tail.bin tgt.bin >nul
copy /b src.bin+tail.bin exp.bin >nul

rem The non-ASCII name: "n", the bytes E0 A1 twice, ".bin". cmd reads
rem this file in the console's OEM code page, where these bytes are two
rem letters (437 alpha, i acute; 850 O acute, i acute; 866 er, be; 737
rem omega, kappa) or, in 932, 936, 949 and 950, one ideograph. Whatever
rem they become, the file is made and the program is given the same
rem UTF-16 name. No chcp: it needs a console and changes the user's.
set "wide=nà¡à¡.bin"
rem A name of t.bin 260 UTF-16 units long, one over the limit: x\..\,
rem then .\ 125 times, then t.bin.
set "dots=.\.\.\.\.\"
set "dots=%dots%%dots%%dots%%dots%%dots%"
set "dots=%dots%%dots%%dots%%dots%%dots%"
set "long=x\..\%dots%t.bin"
md x

set "label=patch500.exe"
set "prog=%here%patch500.exe"
if exist "%prog%" call :program
set "label=x64\patch500.exe"
set "prog=%here%x64\patch500.exe"
if exist "%prog%" call :program
set "label=selftest:"
set /a all=passed+failed
if %all%==0 call :fail "no patch500.exe beside this script"

popd
rd /s /q "%work%"
echo %passed% passed, %failed% failed
if %failed%==0 exit /b 0
exit /b 1

:nofolder
echo FAIL cannot make the folder %work%
echo 0 passed, 1 failed
exit /b 1

rem Every row of one program, %label% at %prog%.
:program
call :row "patch" "Ok" exp.bin "s.bin t.bin"
call :row "one argument" "Need 2 parameters" tgt.bin "s.bin"
call :row "1st missing" "can't find 1st file" tgt.bin "none.bin t.bin"
call :row "2nd missing" "can't find 2nd file" tgt.bin "s.bin none.bin"
call :row "no 500-byte file" "Size of a file must be 500 bytes" tgt.bin "t.bin u.bin"
call :row "both 500 bytes" "Both of files are 500 bytes length" tgt.bin "s.bin v.bin"
call :row "same file twice" "can't find 2nd file" tgt.bin "t.bin t.bin"
set hold=1
call :row "target held by cmd" "can't find 2nd file" tgt.bin "s.bin t.bin"
set hold=
call :row "device NUL" "can't find 2nd file" tgt.bin "s.bin NUL"
call :row "non-ASCII name" "Ok" exp.bin "s.bin %wide%" "%wide%"
call :row "name of 260 units" "can't find 2nd file" tgt.bin "s.bin %long%"
exit /b 0

rem :row NAME LINE WANT ARGS [TARGET]
rem Runs the program with ARGS on fresh copies: s.bin the source, t.bin
rem (or TARGET) the target, u.bin 300 bytes, v.bin 500. Passes when it
rem printed exactly LINE with exit status 0, the target then equals WANT,
rem and s.bin is unchanged.
:row
set "target=%~5"
if not defined target set "target=t.bin"
copy /y /b src.bin s.bin >nul
copy /y /b tgt.bin t.bin >nul
copy /y /b tgt.bin "%target%" >nul
copy /y /b tail.bin u.bin >nul
copy /y /b half.bin v.bin >nul
>line.txt echo %~2
rem Held: this cmd has the target open for writing, through the
rem redirection, while the program runs. The program's standard handles
rem are elsewhere, so to it the file is held by another program: it waits
rem its half second, then refuses.
if defined hold (call :run %4 2>>"%target%") else call :run %4
set status=%errorlevel%
set "said="
set /p said=<out.txt
call :same out.txt line.txt
if errorlevel 1 goto rowfail
if not "%status%"=="0" goto rowfail
call :same "%target%" %3
if errorlevel 1 goto rowfailbytes
call :same s.bin src.bin
if errorlevel 1 goto rowfailbytes
set /a passed+=1
echo PASS %label% %~1
exit /b 0
:rowfail
call :fail "%~1: printed [%said%], exit status %status%"
exit /b 0
:rowfailbytes
call :fail "%~1: printed [%said%], but a file's bytes are wrong"
exit /b 0

:run
"%prog%" %~1 >out.txt 2>nul
exit /b %errorlevel%

:fail
set /a failed+=1
echo FAIL %label% %~1
exit /b 0

rem :same A B fails unless files A and B hold the same bytes. fc /b is
rem exact; Wine's fc (8.0) is a stub that finds any two files equal, so
rem the sizes and the lines are compared too.
:same
fc /b %1 %2 >nul 2>nul
if errorlevel 1 exit /b 1
if not "%~z1"=="%~z2" exit /b 1
setlocal EnableDelayedExpansion
set "a="
set "b="
for /f "usebackq delims=" %%L in (%1) do set "a=!a!%%L/"
for /f "usebackq delims=" %%L in (%2) do set "b=!b!%%L/"
if "!a!"=="!b!" exit /b 0
exit /b 1
