# The Win32 platform layer, included by engine/CMakeLists.txt on Windows.
target_sources(vandrel_fileio PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/AnsiCodePage.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WideText.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Win32FileIo.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Win32SettingsFiles.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Win32StoredTextFile.cpp
)
target_sources(vandrel_engine PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/FileTimeConversion.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Win32FileSystem.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Win32Platform.cpp
)
# SHGetKnownFolderPath and CoTaskMemFree for the per-user settings folder.
target_link_libraries(vandrel_fileio PUBLIC shell32 ole32)
