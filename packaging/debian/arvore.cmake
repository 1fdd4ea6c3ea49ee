# Run by cpack (CPACK_PRE_BUILD_SCRIPTS) on the staged tree of the Debian
# package, before it is packed: the binary stripped of its symbols and of
# the sections nothing reads (as dh_strip does; the debug symbols are
# dropped), the man page compressed, the changelog (compressed) and the
# copyright file where Debian has them, and the LICENSE file dropped (the
# copyright file holds the licence). gzip -9n: the best compression, without
# the name and time that would make two builds differ.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
set(raiz "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(doc "${raiz}/${CPACK_CREDIARIO_DOCDIR}")
set(man "${raiz}/${CPACK_CREDIARIO_MANDIR}/man1/crediario.1")
if(NOT EXISTS "${man}" OR NOT IS_DIRECTORY "${doc}")
  message(FATAL_ERROR "the staged package has no ${man} or no ${doc}")
endif()
set(binario "${raiz}/${CPACK_CREDIARIO_BINDIR}/crediario")
execute_process(COMMAND "${CPACK_CREDIARIO_STRIP}" --remove-section=.comment --remove-section=.note
  "${binario}" RESULT_VARIABLE estado)
if(NOT estado EQUAL 0)
  message(FATAL_ERROR "${CPACK_CREDIARIO_STRIP} ${binario}: ${estado}")
endif()
file(REMOVE "${doc}/LICENSE")
file(COPY_FILE "${CPACK_CREDIARIO_EMPACOTAMENTO}/changelog" "${doc}/changelog")
file(COPY_FILE "${CPACK_CREDIARIO_EMPACOTAMENTO}/copyright" "${doc}/copyright")
foreach(arquivo "${man}" "${doc}/changelog")
  execute_process(COMMAND gzip -9nf "${arquivo}" RESULT_VARIABLE estado)
  if(NOT estado EQUAL 0)
    message(FATAL_ERROR "gzip -9n ${arquivo}: ${estado}")
  endif()
endforeach()
