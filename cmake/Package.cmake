# The packages, made by CPack from the install rules (scripts/package.sh runs it):
# vandrel_VERSION_amd64.deb on Linux, Vandrel-VERSION-win64.zip from the Windows build.
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Vandrel 開発者")
set(CPACK_PACKAGE_CONTACT "Vandrel developers <maintainers@users.noreply.c-seed-904bc8ee.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "folder mirroring tool with a Japanese window")
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_GENERATOR "")

if(WIN32)
    set(CPACK_GENERATOR ZIP)
    set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-win64)
    # Unpacked, the zip gives one folder named like itself.
    set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
    set(CPACK_GENERATOR DEB)
    set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
    set(CPACK_DEBIAN_PACKAGE_NAME vandrel)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_SECTION utils)
    set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
    # Depends comes from dpkg-shlibdeps on the program and its window module as built, run by
    # cpack through cmake/PackageOptions.cmake. Not CPACK_DEBIAN_PACKAGE_SHLIBDEPS: with it
    # CPack also gives every shared object in or below /usr/lib/<folder>/ an ldconfig call in
    # a postinst and a postrm of its own, the window module included, which is loaded by path
    # and never looked up by the dynamic linker. Lintian warns about both scripts
    # (maintscript-calls-ldconfig), and the postrm leaves a removed package behind in dpkg's
    # config-files state.
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
    set(elf_list ${PROJECT_BINARY_DIR}/package/elf-files.txt)
    set(elf_files "$<TARGET_FILE:vandrel>")
    if(TARGET vandrel_window_module)
        string(APPEND elf_files "\n$<TARGET_FILE:vandrel_window_module>")
    endif()
    file(GENERATE OUTPUT ${elf_list} CONTENT "${elf_files}\n")
    set(CPACK_VANDREL_ELF_LIST ${elf_list})
    set(CPACK_VANDREL_SHLIBDEPS_FOLDER ${PROJECT_BINARY_DIR}/package/shlibdeps)
    set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/PackageOptions.cmake)
    # Qt's platform plugins come with libqt6gui6; the window's texts need a Japanese font, and
    # the file dialog's buttons are Japanese only with Qt's own translations.
    set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
        "fonts-ipafont-gothic | fonts-noto-cjk, qt6-translations-l10n")
    # The extended description; the synopsis is CPACK_PACKAGE_DESCRIPTION_SUMMARY.
    set(CPACK_PACKAGE_DESCRIPTION
        "Vandrel makes a destination folder an exact copy of a source folder:
entries that exist only in the destination are deleted, missing folders
are created, and files that are missing or older are copied with their
time stamps. Nothing is ever copied back to the source. Every action can
be logged to Report.txt, and named profiles are kept in Vandrel.ini.
.
The window is in Japanese (Qt 6); the same engine runs from the command
line (vandrel --mirror SOURCE DESTINATION) for schedulers and scripts.")
    # No maintainer scripts at all: on Debian 12 and later the triggers of desktop-file-utils
    # and hicolor-icon-theme already update the menu's database and the icon cache when a
    # package puts files into /usr/share/applications and /usr/share/icons/hicolor; and with
    # no scripts and no configuration files, `apt-get remove` leaves nothing behind.
endif()

include(CPack)
