# Run at install time (cmake --install, cpack), when the prefix is the one
# the files are installed under: writes the manual pages and the systemd
# units with the installed folders named in them, compresses the pages as
# Debian wants them, and installs them: the units kavd.service,
# kav-update.service and kav-update.timer in lib/systemd/system of the
# prefix (/usr/lib/systemd/system for the package), and the system user of
# both in lib/sysusers.d. Given by the build:
#   kav_source      the source folder
#   kav_stage       a folder of the build for the files written here
#   kav_pages       the manual pages (kav.1 ...)
#   kav_service     ON when kavd and kavupdate are installed, so their units are too
#   kav_bindir, kav_datadir, kav_mandir   the install folders, relative to
#                   the prefix or absolute
#   kav_gzip        the gzip program
function(kav_full_folder result folder)
  if(IS_ABSOLUTE "${folder}")
    set(${result} "${folder}" PARENT_SCOPE)
  else()
    set(${result} "${CMAKE_INSTALL_PREFIX}/${folder}" PARENT_SCOPE)
  endif()
endfunction()

kav_full_folder(full_bindir "${kav_bindir}")
kav_full_folder(full_datadir "${kav_datadir}")
kav_full_folder(full_mandir "${kav_mandir}")
set(data_folder "${full_datadir}/kav")
file(MAKE_DIRECTORY "${kav_stage}")

set(compressed_pages)
foreach(page IN LISTS kav_pages)
  file(READ "${kav_source}/man/${page}" text)
  string(REGEX REPLACE "\n\\.ds Kb [^\n]*" "\n.ds Kb ${full_bindir}" text "${text}")
  string(REGEX REPLACE "\n\\.ds Kd [^\n]*" "\n.ds Kd ${data_folder}" text "${text}")
  file(WRITE "${kav_stage}/${page}" "${text}")
  execute_process(COMMAND "${kav_gzip}" -9nf "${kav_stage}/${page}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "cannot compress the manual page ${page}")
  endif()
  list(APPEND compressed_pages "${kav_stage}/${page}.gz")
endforeach()
file(INSTALL DESTINATION "${full_mandir}/man1" TYPE FILE FILES ${compressed_pages})

if(kav_service)
  set(KAV_BINDIR "${full_bindir}")
  set(KAV_DATA_FOLDER "${data_folder}")
  configure_file("${kav_source}/data/kavd.service.in" "${kav_stage}/kavd.service" @ONLY)
  configure_file("${kav_source}/data/kav-update.service.in" "${kav_stage}/kav-update.service" @ONLY)
  configure_file("${kav_source}/data/kav.sysusers" "${kav_stage}/kav.conf" COPYONLY)
  file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/lib/systemd/system" TYPE FILE
       FILES "${kav_stage}/kavd.service" "${kav_stage}/kav-update.service"
             "${kav_source}/data/kav-update.timer")
  file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/lib/sysusers.d" TYPE FILE
       FILES "${kav_stage}/kav.conf")
endif()
