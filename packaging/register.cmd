@echo off
rem Registers the KA Audio Writer filter from this folder: x64\NorvAudioWriter.ax
rem with the 64-bit regsvr32, x86\NorvAudioWriter.ax with the 32-bit one.
rem "register.cmd /u" removes the registration again (unregister.cmd does that).
rem Run it from an elevated command prompt: registration writes to HKLM.
rem Messages avoid parentheses: they end a block in some command processors.
setlocal
set "NORV_HERE=%~dp0"
set "NORV_FLAG="
set "NORV_DONE=registered"
set "NORV_VERB=register"
set "NORV_ENTRY=DllRegisterServer"
if /i "%~1"=="/u" set "NORV_FLAG=/u"
if /i "%~1"=="/u" set "NORV_DONE=unregistered"
if /i "%~1"=="/u" set "NORV_VERB=unregister"
if /i "%~1"=="/u" set "NORV_ENTRY=DllUnregisterServer"
set "NORV_FAILED=0"
set "NORV_FOUND=0"

rem Which regsvr32 is which. A 64-bit prompt on 64-bit Windows: System32 holds
rem the 64-bit one, SysWOW64 the 32-bit one. A 32-bit prompt on 64-bit Windows
rem sees the 32-bit one in System32 and reaches the 64-bit one as Sysnative.
rem 32-bit Windows has only the 32-bit one, in System32.
set "NORV_RS64="
set "NORV_RS32=%SystemRoot%\System32\regsvr32.exe"
if defined PROCESSOR_ARCHITEW6432 goto wow_prompt
if exist "%SystemRoot%\SysWOW64\regsvr32.exe" goto native_prompt
goto chosen
:wow_prompt
set "NORV_RS64=%SystemRoot%\Sysnative\regsvr32.exe"
goto chosen
:native_prompt
set "NORV_RS64=%SystemRoot%\System32\regsvr32.exe"
set "NORV_RS32=%SystemRoot%\SysWOW64\regsvr32.exe"
:chosen

call :one x64 "%NORV_RS64%"
call :one x86 "%NORV_RS32%"

if "%NORV_FOUND%"=="0" echo No NorvAudioWriter.ax in "%NORV_HERE%x64" or "%NORV_HERE%x86": run this from the unpacked package.
if "%NORV_FOUND%"=="0" exit /b 1
if not "%NORV_FAILED%"=="0" echo Not everything could be %NORV_DONE%; see the lines above.
if not "%NORV_FAILED%"=="0" exit /b 1
exit /b 0

rem :one <x64|x86> <regsvr32 path>
:one
set "NORV_AX=%NORV_HERE%%~1\NorvAudioWriter.ax"
if not exist "%NORV_AX%" goto :eof
set /a NORV_FOUND+=1
if "%~2"=="" goto one_no64
"%~2" /s %NORV_FLAG% "%NORV_AX%"
set "NORV_RC=%ERRORLEVEL%"
if "%NORV_RC%"=="0" echo %~1: %NORV_DONE% %NORV_AX%
if "%NORV_RC%"=="0" goto :eof
set /a NORV_FAILED+=1
if "%NORV_RC%"=="3" echo %~1: FAILED: regsvr32 could not load %NORV_AX%: the file is damaged or blocked, or a DLL it needs is missing.
if "%NORV_RC%"=="4" echo %~1: FAILED: %NORV_AX% has no %NORV_ENTRY% entry point: it is not a NorvAudioWriter module.
if "%NORV_RC%"=="5" goto one_refused
if not "%NORV_RC%"=="3" if not "%NORV_RC%"=="4" echo %~1: FAILED: regsvr32 ended with code %NORV_RC% for %NORV_AX%.
goto :eof
:one_refused
rem Only an elevated prompt may write the machine's class registrations, and
rem only an elevated one can read the LocalService hive.
reg query "HKU\S-1-5-19" >nul 2>&1
if errorlevel 1 echo %~1: FAILED: this command prompt is not elevated. Open it with "Run as administrator" and run %~nx0 again.
if not errorlevel 1 echo %~1: FAILED: %NORV_ENTRY% of %NORV_AX% reported an error: registry access denied, or a damaged registration.
goto :eof
:one_no64
echo %~1: skipped: this is 32-bit Windows, which runs only the x86 build.
goto :eof
