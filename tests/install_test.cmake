# Installs the build into a fresh prefix and converts the bundled example
# with the installed program, as a user would after `cmake --install`.
#
#   cmake -DBUILD_DIR=<build> -DSOURCE_DIR=<source> -DWORK_DIR=<scratch>
#         -DPROGRAM_NAME=<qel2txt or qel2txt.exe> [-DEMULATOR=<command|arg|...>]
#         -P install_test.cmake
#
# EMULATOR runs the program of a cross build (wine, qemu); its words are
# separated by "|".

foreach(var BUILD_DIR SOURCE_DIR WORK_DIR PROGRAM_NAME)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()

set(prefix "${WORK_DIR}/prefix")
set(data "${WORK_DIR}/data")
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${data}")

execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}"
                RESULT_VARIABLE status OUTPUT_VARIABLE log ERROR_VARIABLE log)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${status}):\n${log}")
endif()

set(program "${prefix}/bin/${PROGRAM_NAME}")
string(REPLACE "|" ";" run "${EMULATOR}")
list(APPEND run "${program}")
set(manual "${prefix}/share/man/man1/qel2txt.1")
foreach(file "${program}" "${manual}")
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "not installed: ${file}\n${log}")
  endif()
endforeach()
file(READ "${SOURCE_DIR}/docs/qel2txt.1" shipped)
file(READ "${manual}" installed)
if(NOT installed STREQUAL shipped)
  message(FATAL_ERROR "the installed manual page differs from docs/qel2txt.1")
endif()

# Without an argument: the two usage lines, status 0.
# Captured in a file and compared as hex: OUTPUT_VARIABLE would turn CR LF
# into LF.
execute_process(COMMAND ${run} RESULT_VARIABLE status OUTPUT_FILE "${WORK_DIR}/usage.out")
file(READ "${WORK_DIR}/usage.out" usage HEX)
string(HEX "Usage: qel2txt srcfile[.qel]\r\nConverts .qel file to ascii .txt file\r\n"
       expected_usage)
if(NOT status EQUAL 0 OR NOT usage STREQUAL expected_usage)
  message(FATAL_ERROR "usage: status ${status}, output [${usage}]")
endif()

# The example, named without its extension as the README does.
file(COPY "${SOURCE_DIR}/examples/damped.qel" DESTINATION "${data}")
execute_process(COMMAND ${run} damped WORKING_DIRECTORY "${data}" RESULT_VARIABLE status
                OUTPUT_VARIABLE messages)
if(NOT status EQUAL 0 OR NOT messages STREQUAL "")
  message(FATAL_ERROR "converting the example: status ${status}, output [${messages}]")
endif()

# 400 samples of 49 bytes. Sample 0 is 16000000, which the scale 1.25E-7
# turns into exactly 2; its time is 0. The last line is sample 399, at 7.98 s.
file(SIZE "${data}/damped.txt" size)
if(NOT size EQUAL 19600)
  message(FATAL_ERROR "damped.txt holds ${size} bytes, not 400 lines of 49")
endif()
file(READ "${data}/damped.txt" first_line LIMIT 49 HEX)
string(HEX " 0.00000000000000E+0000, 2.00000000000000E+0000\r\n" expected_first)
if(NOT first_line STREQUAL expected_first)
  message(FATAL_ERROR "first line [${first_line}], expected [${expected_first}]")
endif()
file(READ "${data}/damped.txt" last_time OFFSET 19551 LIMIT 24 HEX)
string(HEX " 7.98000000000000E+0000," expected_last)
if(NOT last_time STREQUAL expected_last)
  message(FATAL_ERROR "last line starts [${last_time}]")
endif()

file(REMOVE_RECURSE "${WORK_DIR}")
