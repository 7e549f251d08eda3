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
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    # Qt's platform plugins come with libqt6gui6; the window's texts need a Japanese font.
    set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-ipafont-gothic | fonts-noto-cjk")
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
    # No maintainer scripts of our own: on Debian 12 and later the triggers of desktop-file-utils
    # and hicolor-icon-theme already update the menu's database and the icon cache when a
    # package puts files into /usr/share/applications and /usr/share/icons/hicolor. (CPack adds
    # an ldconfig call of its own for any shared object below /usr/lib, the private window
    # module included; lintian warns about it, and it does no harm.)
endif()

include(CPack)
