# The Qt side of the update of yt-dlp (app/ToolUpdateSide.h): Qt Network and
# Qt's hashing, with the release key compiled in.
find_package(Qt6 REQUIRED COMPONENTS Core Network)
add_library(lk_update_qt STATIC "${CMAKE_CURRENT_LIST_DIR}/ToolUpdateSide.cpp")
target_include_directories(lk_update_qt PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(lk_update_qt PUBLIC lk_model Qt6::Core Qt6::Network PRIVATE lk_release_key)
