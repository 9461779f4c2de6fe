@echo off
rem Removes the registration of the KA Audio Writer filter of this folder, both
rem architectures, with the matching regsvr32 for each (see register.cmd). Run
rem it from an elevated command prompt.
call "%~dp0register.cmd" /u
exit /b %ERRORLEVEL%
