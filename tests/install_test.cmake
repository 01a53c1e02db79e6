# Installs the build into a fresh prefix and converts the bundled example
# with the installed program, as a user would after `cmake --install`.
#
#   cmake -DBUILD_DIR=<build> -DSOURCE_DIR=<source> -DWORK_DIR=<scratch>
#         -DPROGRAM=<bin/qel2txt or qel2txt.exe> [-DEMULATOR=<command|arg|...>]
#         -P install_test.cmake
#
# PROGRAM is the program's path in the prefix; qel2txt.exe means the
# Windows layout, with README.txt and LICENSE.txt beside the program, and
# otherwise the manual page and the copyright file are where Debian wants
# them. EMULATOR runs the program of a cross build (wine, qemu); its words
# are separated by "|".

foreach(var BUILD_DIR SOURCE_DIR WORK_DIR PROGRAM)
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

set(program "${prefix}/${PROGRAM}")
string(REPLACE "|" ";" run "${EMULATOR}")
list(APPEND run "${program}")
if(PROGRAM STREQUAL "qel2txt.exe")
  set(documents README.txt LICENSE.txt)
else()
  set(documents share/man/man1/qel2txt.1.gz share/doc/qel2txt/copyright
                share/doc/qel2txt/changelog.gz)
endif()
foreach(file "${PROGRAM}" ${documents})
  if(NOT EXISTS "${prefix}/${file}")
    message(FATAL_ERROR "not installed: ${file}\n${log}")
  endif()
endforeach()

file(READ "${SOURCE_DIR}/LICENSE" licence)
# The bytes of a file as hex pairs, each followed by a blank, so that a
# pattern of whole pairs cannot match across a byte boundary (file(READ)
# without HEX would drop the CRs).
function(read_bytes path out)
  file(READ "${path}" hex HEX)
  string(REGEX REPLACE "(..)" "\\1 " hex "${hex}")
  set(${out} "${hex}" PARENT_SCOPE)
endfunction()
if(PROGRAM STREQUAL "qel2txt.exe")
  # Notepad's line ends: CR LF on every line, no LF alone.
  foreach(file README.txt LICENSE.txt)
    read_bytes("${prefix}/${file}" bytes)
    string(REPLACE "0d 0a " "" bare "${bytes}")
    string(FIND "${bare}" "0a " bare_lf)
    if(bare_lf GREATER_EQUAL 0 OR NOT bytes MATCHES "0d 0a $")
      message(FATAL_ERROR "${file} has lines that do not end with CR LF")
    endif()
  endforeach()
  read_bytes("${prefix}/LICENSE.txt" installed)
  read_bytes("${SOURCE_DIR}/LICENSE" shipped)
  string(REPLACE "0a " "0d 0a " shipped "${shipped}")
  if(NOT installed STREQUAL shipped)
    message(FATAL_ERROR "LICENSE.txt is not LICENSE with CR LF line ends")
  endif()
  file(READ "${prefix}/README.txt" readme)
  foreach(phrase "cmd.exe" "PowerShell" "qel2txt.exe run1" "LICENSE.txt")
    string(FIND "${readme}" "${phrase}" at)
    if(at LESS 0)
      message(FATAL_ERROR "README.txt does not mention ${phrase}")
    endif()
  endforeach()
else()
  # The manual page is docs/qel2txt.1, compressed.
  find_program(gzip gzip REQUIRED)
  execute_process(COMMAND "${gzip}" -dc "${prefix}/share/man/man1/qel2txt.1.gz"
                  OUTPUT_VARIABLE installed RESULT_VARIABLE status)
  file(READ "${SOURCE_DIR}/docs/qel2txt.1" shipped)
  if(NOT status EQUAL 0 OR NOT installed STREQUAL shipped)
    message(FATAL_ERROR "the installed manual page is not docs/qel2txt.1")
  endif()
  # The copyright file holds the licence line for line, indented.
  file(READ "${prefix}/share/doc/qel2txt/copyright" copyright)
  string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" holder_line "${licence}")
  string(FIND "${copyright}" "\nCopyright: ${CMAKE_MATCH_1}\nLicense: Expat\n" at)
  string(REGEX REPLACE "\n\n" "\n.\n" indented "${licence}")
  string(REPLACE "\n" "\n " indented "${indented}")
  string(REGEX REPLACE "^.*\n (Permission is hereby granted)" " \\1" indented "${indented}")
  string(STRIP "${indented}" indented)
  string(FIND "${copyright}" "${indented}" text_at)
  if(at LESS 0 OR text_at LESS 0)
    message(FATAL_ERROR "the copyright file does not hold LICENSE:\n${copyright}")
  endif()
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
