# Run by CPack on the staged files before it packs them: Debian wants the manual pages and the
# changelog compressed with gzip -9n (no name, no time stamp, so that the package is the same
# from one build to the next).
find_program(GZIP gzip REQUIRED)
set(share "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/share")
file(GLOB pages "${share}/man/man1/*.1")
foreach(file IN LISTS pages ITEMS "${share}/doc/tavrin/changelog")
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "CompressDocs: ${file} is not staged")
  endif()
  execute_process(COMMAND ${GZIP} -9nf "${file}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
