# Installs the build in BUILD_DIR into a temporary prefix, runs the installed binary and checks
# its manual page for warnings. Run as: cmake -DBUILD_DIR=... -DVERSION=... -P InstallTest.cmake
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

foreach(installed bin/cvnvf share/man/man1/cvnvf.1)
  if(NOT EXISTS "${prefix}/${installed}")
    fail("${installed} was not installed")
  endif()
endforeach()

execute_process(COMMAND "${prefix}/bin/cvnvf" --version
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT out STREQUAL "cvnvf ${VERSION}\n" OR NOT err STREQUAL "")
  fail("the installed cvnvf --version gave status ${status}, output '${out}', errors '${err}'")
endif()

# groff reports every warning on the standard error stream; there must be none.
find_program(GROFF groff)
if(NOT GROFF)
  fail("groff is needed to check the manual page (scripts/install-deps.sh installs it)")
endif()
execute_process(COMMAND ${GROFF} -man -ww -z "${prefix}/share/man/man1/cvnvf.1"
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT err STREQUAL "")
  fail("groff -man -ww -z warns about the manual page (${status}): ${err}")
endif()
file(STRINGS "${prefix}/share/man/man1/cvnvf.1" title REGEX "^\\.TH ")
if(NOT title MATCHES "\"cvnvf ${VERSION}\"")
  fail("the manual page does not carry the version ${VERSION}: ${title}")
endif()

file(REMOVE_RECURSE "${prefix}")
