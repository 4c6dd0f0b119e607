# Installs the build in BUILD_DIR into a temporary prefix, runs the installed binary, checks that
# it carries no symbols or debug information, and checks its compressed manual page for
# warnings. Run as: cmake -DBUILD_DIR=... -DVERSION=... -DREADELF=... -P InstallTest.cmake
string(RANDOM LENGTH 8 suffix)
set(prefix "${BUILD_DIR}/install-test-${suffix}")

function(fail message)
  file(REMOVE_RECURSE "${prefix}")
  message(FATAL_ERROR "${message}")
endfunction()

execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}"
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  fail("cmake --install failed (${status}): ${out}${err}")
endif()

foreach(installed bin/cvnvf share/man/man1/cvnvf.1.gz)
  if(NOT EXISTS "${prefix}/${installed}")
    fail("${installed} was not installed")
  endif()
endforeach()
if(EXISTS "${prefix}/share/man/man1/cvnvf.1")
  fail("the manual page was installed uncompressed as well")
endif()

execute_process(COMMAND "${prefix}/bin/cvnvf" --version
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT out STREQUAL "cvnvf ${VERSION}\n" OR NOT err STREQUAL "")
  fail("the installed cvnvf --version gave status ${status}, output '${out}', errors '${err}'")
endif()

# A stripped binary has neither a symbol table nor debug sections.
if(NOT READELF)
  fail("readelf is needed to check that the installed binary is stripped")
endif()
execute_process(COMMAND ${READELF} -S -W "${prefix}/bin/cvnvf"
  RESULT_VARIABLE status OUTPUT_VARIABLE sections ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  fail("readelf -S failed on the installed binary (${status}): ${err}")
endif()
string(REGEX MATCHALL "\\.(symtab|debug_[a-z_]+)" unstripped "${sections}")
if(unstripped)
  list(JOIN unstripped " " unstripped)
  fail("the installed binary is not stripped; it has ${unstripped}")
endif()

# The page is compressed with gzip -n: no file name and no time in its header (bytes 3 to 7),
# so that every build gives the same bytes.
file(READ "${prefix}/share/man/man1/cvnvf.1.gz" header LIMIT 8 HEX)
if(NOT header STREQUAL "1f8b080000000000")
  fail("the manual page is not a gzip stream without name and time: ${header}")
endif()
set(page "${prefix}/cvnvf.1")
execute_process(COMMAND gzip -dc "${prefix}/share/man/man1/cvnvf.1.gz" OUTPUT_FILE "${page}"
  RESULT_VARIABLE status ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  fail("gzip -dc could not read the installed manual page (${status}): ${err}")
endif()

# groff reports every warning on the standard error stream; there must be none.
find_program(GROFF groff)
if(NOT GROFF)
  fail("groff is needed to check the manual page (scripts/install-deps.sh installs it)")
endif()
execute_process(COMMAND ${GROFF} -man -ww -z "${page}"
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT err STREQUAL "")
  fail("groff -man -ww -z warns about the manual page (${status}): ${err}")
endif()
file(STRINGS "${page}" title REGEX "^\\.TH ")
if(NOT title MATCHES "\"cvnvf ${VERSION}\"")
  fail("the manual page does not carry the version ${VERSION}: ${title}")
endif()

# man finds the compressed page under the prefix's manual tree.
find_program(MAN man)
if(MAN)
  execute_process(COMMAND ${MAN} -M "${prefix}/share/man" -w cvnvf
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0 OR NOT out STREQUAL "${prefix}/share/man/man1/cvnvf.1.gz\n")
    fail("man -w cvnvf did not find the installed page (${status}): ${out}${err}")
  endif()
endif()

file(REMOVE_RECURSE "${prefix}")
