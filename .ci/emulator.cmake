# Prints the command that a toolchain file sets to run the host's programs
# (CMAKE_CROSSCOMPILING_EMULATOR), one word a line; nothing when it sets
# none, as for a host that this machine runs itself.
#
#   cmake -DTOOLCHAIN=FILE -P .ci/emulator.cmake
include(${TOOLCHAIN})
foreach(word IN LISTS CMAKE_CROSSCOMPILING_EMULATOR)
  execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${word}")
endforeach()
