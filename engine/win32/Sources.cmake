# The Win32 file-system layer, included by engine/CMakeLists.txt on Windows.
target_sources(vandrel_engine PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/ExtendedPath.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FileTimeConversion.cpp
    ${CMAKE_CURRENT_LIST_DIR}/NtFile.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RemoteVolume.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Win32FileSystem.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Win32Limits.cpp
)
