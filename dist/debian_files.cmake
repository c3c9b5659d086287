# SPDX-License-Identifier: GPL-3.0-or-later
# Run by cpack after the staging install, before the package is built: the
# manual pages compressed, and the changelog a native package holds, as gzip -9n makes
# them (no name, no time stamp, so the package is the same from run to run).
foreach(staged ${CPACK_TEMPORARY_INSTALL_DIRECTORY})
  set(root "${staged}${CPACK_PACKAGING_INSTALL_PREFIX}")
  if(NOT IS_DIRECTORY "${root}/${CPACK_TS440_MANDIR}")
    set(root "${staged}")
  endif()
  file(GLOB_RECURSE pages "${root}/${CPACK_TS440_MANDIR}/*.[1-9]")
  foreach(page ${pages})
    execute_process(COMMAND gzip -9nf "${page}" RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "gzip ${page} failed")
    endif()
  endforeach()
  file(COPY_FILE "${CPACK_TS440_CHANGELOG}" "${root}/${CPACK_TS440_DOCDIR}/changelog")
  execute_process(COMMAND gzip -9nf "${root}/${CPACK_TS440_DOCDIR}/changelog" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip changelog failed")
  endif()
endforeach()
