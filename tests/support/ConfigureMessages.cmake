# Configures the source tree into a scratch folder, without tests and then
# with them, where the corpus is not: only the build with tests speaks of the
# corpus (the second configure shows that the word looked for is the one
# CMake would print).
#
#   cmake -DSOURCE=... -DSCRATCH=... -P ConfigureMessages.cmake
foreach(tests OFF ON)
  set(dir "${SCRATCH}/tests-${tests}")
  file(REMOVE_RECURSE "${dir}")
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -S "${SOURCE}" -B "${dir}" -DKELVARO_BUILD_TESTS=${tests}
            -DKELVARO_BUILD_APP=OFF -DKELVARO_BUILD_BENCH=OFF "-DKELVARO_CORPUS_DIR=${dir}/no-corpus"
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "configure with KELVARO_BUILD_TESTS=${tests} failed:\n${out}${err}")
  endif()
  string(TOLOWER "${out}${err}" said)
  string(FIND "${said}" "corpus" at)
  if(tests STREQUAL "OFF" AND NOT at EQUAL -1)
    message(FATAL_ERROR "a build without tests speaks of test data:\n${out}${err}")
  elseif(tests STREQUAL "ON" AND at EQUAL -1)
    message(FATAL_ERROR "a build with tests says nothing of a missing corpus:\n${out}${err}")
  endif()
  file(REMOVE_RECURSE "${dir}")
endforeach()
