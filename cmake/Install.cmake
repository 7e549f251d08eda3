# What `cmake --install` puts where. The layout is fixed rather than taken from GNUInstallDirs:
# the program finds its window module at ../lib/vandrel/ from its own folder (see
# profiles/FileLocations.h), and a multiarch library folder would break that.
if(WIN32)
    # The zip: Vandrel.exe and its read-me, side by side, as a portable program.
    install(TARGETS vandrel RUNTIME DESTINATION .)
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/windows/お読みください.txt DESTINATION .)
    return()
endif()

install(TARGETS vandrel RUNTIME DESTINATION bin)
if(TARGET vandrel_window_module)
    # A module is not run: no execute bits, as Debian's policy wants for shared objects.
    install(TARGETS vandrel_window_module LIBRARY DESTINATION lib/vandrel
            PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endif()

install(FILES ${PROJECT_SOURCE_DIR}/packaging/linux/vandrel.desktop DESTINATION share/applications)
foreach(size 16 32 48 256)
    install(FILES ${PROJECT_SOURCE_DIR}/ui/icons/vandrel-${size}.png
            DESTINATION share/icons/hicolor/${size}x${size}/apps RENAME vandrel.png)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/ui/icons/vandrel.svg DESTINATION share/icons/hicolor/scalable/apps)

# The manual page and the changelog compressed the way Debian ships them (gzip -9n: no name or
# time inside, so the same input gives the same bytes); man and zless read them as they are.
find_program(VANDREL_GZIP gzip REQUIRED)
set(compressed ${PROJECT_BINARY_DIR}/compressed)
configure_file(docs/vandrel.1.in ${compressed}/vandrel.1 @ONLY)
foreach(source ${compressed}/vandrel.1 ${PROJECT_SOURCE_DIR}/packaging/debian/changelog)
    get_filename_component(name ${source} NAME)
    add_custom_command(OUTPUT ${compressed}/${name}.gz
                       COMMAND ${VANDREL_GZIP} -9nc ${source} > ${compressed}/${name}.gz
                       DEPENDS ${source})
    list(APPEND compressed_files ${compressed}/${name}.gz)
endforeach()
add_custom_target(vandrel_compressed_docs ALL DEPENDS ${compressed_files})
install(FILES ${compressed}/vandrel.1.gz DESTINATION share/man/man1)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/packaging/debian/copyright
              ${compressed}/changelog.gz
        DESTINATION share/doc/vandrel)
