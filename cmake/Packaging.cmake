# Installation as a desktop program, and the Debian package made by CPack.
# Every desktop file carries one reverse-DNS name: the .desktop file, the
# AppStream metainfo and the icons.
include(GNUInstallDirs)

set(KELVARO_APP_ID "org.example.Kelvaro" CACHE STRING "Reverse-DNS name of the desktop files")
set(KELVARO_ICON_SIZES 16 32 48 64 128 256)
set(_data "${CMAKE_SOURCE_DIR}/data")
set(_out "${CMAKE_BINARY_DIR}/data")

# Programs. They find every library in the system's folders: no run path
# (Qt's project set-up would add $ORIGIN ones).
set(_programs kelvaro-batch)
if(TARGET kelvaro)
  list(APPEND _programs kelvaro)
endif()
set_target_properties(${_programs} PROPERTIES INSTALL_RPATH "")
install(TARGETS ${_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# kelvaro-batch's natural order, which it loads when it sorts folder names.
install(TARGETS kelvaro-natural-order LIBRARY DESTINATION "${KELVARO_MODULE_DIR}")
# A stripped install (cpack, cmake --install --strip) also drops the sections
# that only name the compiler, as Debian's own packaging does.
find_program(KELVARO_OBJCOPY NAMES objcopy ${CMAKE_OBJCOPY})
set(_binaries)
foreach(program IN LISTS _programs)
  list(APPEND _binaries "${CMAKE_INSTALL_BINDIR}/${program}")
endforeach()
list(APPEND _binaries "${KELVARO_MODULE_DIR}/kelvaro-natural-order.so")
if(KELVARO_OBJCOPY)
  foreach(binary IN LISTS _binaries)
    install(CODE "
      if(CMAKE_INSTALL_DO_STRIP)
        execute_process(COMMAND \"${KELVARO_OBJCOPY}\" --remove-section=.comment --remove-section=.note
                        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${binary}\"
                        COMMAND_ERROR_IS_FATAL ANY)
      endif()")
  endforeach()
endif()

# File-manager actions (KDE's service menus): a helper script runs
# kelvaro-batch on the chosen files. Both name installed paths, so they are
# written at install time, for the prefix installed into.
install(CODE "
  set(KELVARO_APP_ID \"${KELVARO_APP_ID}\")
  set(_prefix \"\${CMAKE_INSTALL_PREFIX}\")
  set(KELVARO_BATCH_PROGRAM \"\${_prefix}/${CMAKE_INSTALL_BINDIR}/kelvaro-batch\")
  set(KELVARO_THUMBNAIL_ACTION \"\${_prefix}/${CMAKE_INSTALL_LIBEXECDIR}/kelvaro/thumbnail-action\")
  set(_action \"\$ENV{DESTDIR}\${KELVARO_THUMBNAIL_ACTION}\")
  set(_menu \"\$ENV{DESTDIR}\${_prefix}/${CMAKE_INSTALL_DATADIR}/kio/servicemenus/kelvaro-thumbnails.desktop\")
  message(STATUS \"Installing: \${_action}\")
  configure_file(\"${_data}/kio/thumbnail-action.in\" \"\${_action}\" @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                  WORLD_READ WORLD_EXECUTE)
  message(STATUS \"Installing: \${_menu}\")
  configure_file(\"${_data}/kio/kelvaro-thumbnails.desktop.in\" \"\${_menu}\" @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${_action}\" \"\${_menu}\")")

# Desktop entry and AppStream metainfo: they launch the window program, so
# only a build that has it installs them.
configure_file("${_data}/${KELVARO_APP_ID}.metainfo.xml.in" "${_out}/${KELVARO_APP_ID}.metainfo.xml" @ONLY)
if(TARGET kelvaro)
  install(FILES "${_data}/${KELVARO_APP_ID}.desktop" DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES "${_out}/${KELVARO_APP_ID}.metainfo.xml" DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
endif()

# Icons: the scalable one, and PNG renderings at the usual sizes, made at build
# time with Qt's SVG renderer (or rsvg-convert when Qt is not part of the build).
install(FILES "${_data}/icons/kelvaro.svg"
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME ${KELVARO_APP_ID}.svg)
set(_pngs)
set(_render_args)
foreach(size IN LISTS KELVARO_ICON_SIZES)
  set(_png "${_out}/icons/${size}x${size}/${KELVARO_APP_ID}.png")
  list(APPEND _pngs "${_png}")
  list(APPEND _render_args ${size} "${_png}")
endforeach()
find_program(KELVARO_RSVG_CONVERT rsvg-convert)
set(KELVARO_ICON_PNGS OFF)
if(TARGET Qt6::Svg)
  qt_add_executable(kelvaro-render-icon "${_data}/tools/RenderIcon.cpp")
  set_target_properties(kelvaro-render-icon PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${_out}/tools")
  target_link_libraries(kelvaro-render-icon PRIVATE Qt6::Gui Qt6::Svg)
  set(_make_dirs)
  foreach(size IN LISTS KELVARO_ICON_SIZES)
    list(APPEND _make_dirs COMMAND ${CMAKE_COMMAND} -E make_directory "${_out}/icons/${size}x${size}")
  endforeach()
  # A sanitizer build would report Qt's process-lifetime allocations as leaks.
  add_custom_command(OUTPUT ${_pngs}
    ${_make_dirs}
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0
            $<TARGET_FILE:kelvaro-render-icon> "${_data}/icons/kelvaro.svg" ${_render_args}
    DEPENDS kelvaro-render-icon "${_data}/icons/kelvaro.svg"
    COMMENT "Rendering the program icon to PNG"
    VERBATIM)
  set(KELVARO_ICON_PNGS ON)
elseif(KELVARO_RSVG_CONVERT)
  set(_commands)
  foreach(size IN LISTS KELVARO_ICON_SIZES)
    list(APPEND _commands
      COMMAND ${CMAKE_COMMAND} -E make_directory "${_out}/icons/${size}x${size}"
      COMMAND ${KELVARO_RSVG_CONVERT} -w ${size} -h ${size} -o
              "${_out}/icons/${size}x${size}/${KELVARO_APP_ID}.png" "${_data}/icons/kelvaro.svg")
  endforeach()
  add_custom_command(OUTPUT ${_pngs} ${_commands}
    DEPENDS "${_data}/icons/kelvaro.svg"
    COMMENT "Rendering the program icon to PNG"
    VERBATIM)
  set(KELVARO_ICON_PNGS ON)
else()
  message(STATUS "Neither Qt Svg nor rsvg-convert: only the scalable icon is installed")
endif()
if(KELVARO_ICON_PNGS)
  add_custom_target(kelvaro_icons ALL DEPENDS ${_pngs})
  foreach(size IN LISTS KELVARO_ICON_SIZES)
    install(FILES "${_out}/icons/${size}x${size}/${KELVARO_APP_ID}.png"
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
endif()

# Manual pages, compressed as Debian keeps them when gzip is at hand.
find_program(KELVARO_GZIP gzip)
set(_man_pages kelvaro-batch.1)
if(TARGET kelvaro)
  list(APPEND _man_pages kelvaro.1)
endif()
foreach(page IN LISTS _man_pages)
  if(KELVARO_GZIP)
    add_custom_command(OUTPUT "${_out}/man/${page}.gz"
      COMMAND ${CMAKE_COMMAND} -E make_directory "${_out}/man"
      COMMAND ${KELVARO_GZIP} -9 -n -c "${_data}/${page}" > "${_out}/man/${page}.gz"
      DEPENDS "${_data}/${page}"
      VERBATIM)
    list(APPEND _man_outputs "${_out}/man/${page}.gz")
    install(FILES "${_out}/man/${page}.gz" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  else()
    install(FILES "${_data}/${page}" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
endforeach()
if(_man_outputs)
  add_custom_target(kelvaro_man_pages ALL DEPENDS ${_man_outputs})
endif()

# Shell completion for kelvaro-batch, in each shell's folder for packages.
install(FILES "${_data}/completion/kelvaro-batch.bash"
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME kelvaro-batch)
install(FILES "${_data}/completion/_kelvaro-batch"
        DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
install(FILES "${_data}/completion/kelvaro-batch.fish"
        DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)

# The cluster example the man page points to.
install(PROGRAMS "${_data}/examples/slurm-thumbnails.sbatch"
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kelvaro/examples)

# The licence and the change log where Debian looks for them.
install(FILES "${CMAKE_SOURCE_DIR}/LICENSE" DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kelvaro
        RENAME copyright)
configure_file("${_data}/changelog.in" "${_out}/changelog" @ONLY)
if(KELVARO_GZIP)
  add_custom_command(OUTPUT "${_out}/changelog.gz"
    COMMAND ${KELVARO_GZIP} -9 -n -c "${_out}/changelog" > "${_out}/changelog.gz"
    DEPENDS "${_out}/changelog" "${_data}/changelog.in"
    VERBATIM)
  add_custom_target(kelvaro_changelog ALL DEPENDS "${_out}/changelog.gz")
  install(FILES "${_out}/changelog.gz" DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kelvaro)
else()
  install(FILES "${_out}/changelog" DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kelvaro)
endif()

# The Debian package: cpack -G DEB in the build folder.
set(CPACK_PACKAGE_NAME kelvaro)
set(CPACK_PACKAGE_VENDOR "The Kelvaro developers")
set(CPACK_PACKAGE_CONTACT "The Kelvaro developers <kelvaro@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "make thumbnails of JPEG photos")
# Lines of at most 80 characters, as Debian's control files want them.
set(CPACK_PACKAGE_DESCRIPTION
  "Kelvaro makes reduced copies of JPEG photographs, for one picture or for
every JPEG file of a folder, by one of five size rules (a rate, a height, a
width, an exact size, or the longer side fitted to a maximum), as new
baseline JPEG files of quality 90, beside the originals or in another folder.
It only shrinks.

The package holds the window program kelvaro, with its menu entry and
file-manager actions, and the command kelvaro-batch for scripts.")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://kelvaro.example.org/")
set(CPACK_RESOURCE_FILE_LICENSE "${CMAKE_SOURCE_DIR}/LICENSE")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Libraries come from dpkg-shlibdeps when dpkg-dev is installed, else from the
# list below; the Qt platform plugins and the fonts of the window's texts are
# loaded at run time, so no library scan finds them.
find_program(KELVARO_DPKG_SHLIBDEPS dpkg-shlibdeps)
set(_runtime_depends "qt6-qpa-plugins, fonts-noto-cjk, fonts-liberation2")
if(KELVARO_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${_runtime_depends}")
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
      "libc6, libstdc++6, libgcc-s1, libjpeg62-turbo, libqt6core6, libqt6gui6, libqt6widgets6, libqt6svg6, ${_runtime_depends}")
endif()
include(CPack)
