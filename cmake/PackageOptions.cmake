# Read by cpack before it makes each package (CPACK_PROJECT_CONFIG_FILE). For the .deb: its
# Depends, from dpkg-shlibdeps on the program and its window module as built (the packaged
# copies are the same files, stripped).
if(NOT CPACK_GENERATOR STREQUAL "DEB")
    return()
endif()
find_program(VANDREL_SHLIBDEPS dpkg-shlibdeps)
if(NOT VANDREL_SHLIBDEPS)
    message(FATAL_ERROR "dpkg-shlibdeps (package dpkg-dev) finds the package's dependencies")
endif()
file(STRINGS "${CPACK_VANDREL_ELF_LIST}" elf_files)
# It insists on a debian/control in the folder it runs in, though -O reads nothing from it.
file(MAKE_DIRECTORY "${CPACK_VANDREL_SHLIBDEPS_FOLDER}/debian")
file(TOUCH "${CPACK_VANDREL_SHLIBDEPS_FOLDER}/debian/control")
execute_process(COMMAND ${VANDREL_SHLIBDEPS} -O ${elf_files}
                WORKING_DIRECTORY "${CPACK_VANDREL_SHLIBDEPS_FOLDER}"
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT status EQUAL 0 OR NOT output MATCHES "shlibs:Depends=([^\n]+)")
    message(FATAL_ERROR "dpkg-shlibdeps ${elf_files} failed (${status}): ${errors}")
endif()
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${CMAKE_MATCH_1}")
