@echo off
rem kav-update.cmd: an example of keeping a callbook current on Windows,
rem for a scheduled task (see README.txt). It fetches the weekly US licence
rem archive and the Canadian list with the curl.exe and tar.exe of Windows
rem 10 and later, each only when the server has a newer one, unpacks the
rem files that kavbuild.exe reads, and builds the database. A failed fetch
rem or build leaves the database as it was and ends with status 1.
rem Change DB to the folder of your database.
setlocal
set DB=C:\callbk
set CACHE=%~dp0cache
set CURL=curl.exe --fail --silent --show-error --location --proto =https --proto-redir =https --retry 3 --connect-timeout 30 --speed-limit 1 --speed-time 60
if not exist "%CACHE%" mkdir "%CACHE%"

call :fetch https://data.fcc.gov/download/pub/uls/complete/l_amat.zip l_amat.zip || exit /b 1
call :fetch https://apc-cap.ic.gc.ca/datafiles/amateur_delim.zip amateur_delim.zip || exit /b 1
if not exist "%CACHE%\uls" mkdir "%CACHE%\uls"
tar.exe -x -f "%CACHE%\l_amat.zip" -C "%CACHE%\uls" HD.dat EN.dat AM.dat || exit /b 1
tar.exe -x -f "%CACHE%\amateur_delim.zip" -C "%CACHE%" amateur_delim.txt || exit /b 1
"%~dp0kavbuild.exe" --uls "%CACHE%\uls" --ised "%CACHE%\amateur_delim.txt" -o "%DB%" || exit /b 1
exit /b 0

rem :fetch URL NAME - the archive into the cache, written beside its place
rem and moved there only when whole; nothing when the cached one is current.
:fetch
if exist "%CACHE%\%2.part" del "%CACHE%\%2.part"
if exist "%CACHE%\%2" (
  %CURL% --time-cond "%CACHE%\%2" --output "%CACHE%\%2.part" %1 || exit /b 1
) else (
  %CURL% --output "%CACHE%\%2.part" %1 || exit /b 1
)
if exist "%CACHE%\%2.part" (
  tar.exe -t -f "%CACHE%\%2.part" >nul || (echo %2 is not a sound archive & exit /b 1)
  move /y "%CACHE%\%2.part" "%CACHE%\%2" >nul
)
exit /b 0
