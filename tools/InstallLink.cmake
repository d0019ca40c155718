# Runs at install time (install(CODE)): places a link to a program of the
# system, such as /usr/bin/ffmpeg, at `name` below the install prefix. Inside
# the prefix's own tree (a package for /usr) the link is relative, as Debian
# wants links within one top-level folder; elsewhere it names the program's
# absolute path. DESTDIR is honoured and the link is recorded in the install
# manifest.
function(lumenkite_install_link target name)
  set(prefix "${CMAKE_INSTALL_PREFIX}")
  set(link "${prefix}/${name}")
  cmake_path(GET link PARENT_PATH folder)
  cmake_path(IS_PREFIX prefix "${target}" NORMALIZE inside)
  if(inside)
    cmake_path(RELATIVE_PATH target BASE_DIRECTORY "${folder}" OUTPUT_VARIABLE pointer)
  else()
    set(pointer "${target}")
  endif()
  set(staged "$ENV{DESTDIR}${link}")
  message(STATUS "Installing: ${staged} -> ${pointer}")
  cmake_path(GET staged PARENT_PATH staged_folder)
  file(MAKE_DIRECTORY "${staged_folder}")
  file(REMOVE "${staged}")
  file(CREATE_LINK "${pointer}" "${staged}" SYMBOLIC)
  set(CMAKE_INSTALL_MANIFEST_FILES ${CMAKE_INSTALL_MANIFEST_FILES} "${staged}" PARENT_SCOPE)
endfunction()
