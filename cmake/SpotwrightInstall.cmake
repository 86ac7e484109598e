# Installing the program as a desktop program, by `cmake --install` and in the .deb that CPack makes
# from the same rules (`cpack -G DEB` in the build folder, or the `package` target).
#
# <prefix>/lib/spotwright/bin/       the program folder: the executable, its stream module and the
#                                    assets it loads from beside itself (QML, fonts, built-in
#                                    fixtures, the window icon)
# <prefix>/lib/spotwright/resources/ the widget theme's icons, beside the program folder
# <prefix>/bin/spotwright            a link to the executable, which finds its folder through the
#                                    link, so the program runs from any folder
# <prefix>/share/applications/       the desktop entry, which opens .spw files
# <prefix>/share/mime/packages/      the project file's own MIME type, application/x-spotwright-project
# <prefix>/share/icons/hicolor/      the program's and the project file's icon
#
# The package's dependencies are the packages of scripts/deps marked "# run".

set(SW_INSTALL_ROOT lib/spotwright)
set(SW_INSTALL_PROGRAM_DIR ${SW_INSTALL_ROOT}/bin)
set(SW_MIME_TYPE application/x-spotwright-project)

install(TARGETS spotwright RUNTIME DESTINATION ${SW_INSTALL_PROGRAM_DIR})
install(TARGETS spotwright_stream LIBRARY DESTINATION ${SW_INSTALL_PROGRAM_DIR})
# The assets the build puts beside the executable: those of the sources, and the fonts it took from
# Debian's font packages.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/assets/ DESTINATION ${SW_INSTALL_PROGRAM_DIR}/assets
  PATTERN CMakeLists.txt EXCLUDE)
install(DIRECTORY ${SPOTWRIGHT_OUTPUT_DIR}/assets/qml/fonts DESTINATION ${SW_INSTALL_PROGRAM_DIR}/assets/qml)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/icons DESTINATION ${SW_INSTALL_ROOT}/resources)

install(FILES ${PROJECT_SOURCE_DIR}/assets/spotwright_icon.png
  DESTINATION share/icons/hicolor/256x256/apps RENAME spotwright.png)
install(FILES ${PROJECT_SOURCE_DIR}/assets/spotwright_icon.png
  DESTINATION share/icons/hicolor/256x256/mimetypes RENAME application-x-spotwright-project.png)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/linux/spotwright-mime.xml
  DESTINATION share/mime/packages RENAME spotwright.xml)

# The link and the desktop entry name the prefix of this install (a temporary prefix, /usr in the
# package), so they are made when installing, not when configuring.
install(CODE "
  set(sw_dest \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
  file(MAKE_DIRECTORY \"\${sw_dest}/bin\")
  message(STATUS \"Installing: \${sw_dest}/bin/spotwright\")
  file(CREATE_LINK ../${SW_INSTALL_PROGRAM_DIR}/spotwright \"\${sw_dest}/bin/spotwright\" SYMBOLIC)
  set(SW_INSTALLED_PROGRAM \"\${CMAKE_INSTALL_PREFIX}/bin/spotwright\")
  message(STATUS \"Installing: \${sw_dest}/share/applications/spotwright.desktop\")
  configure_file(\"${PROJECT_SOURCE_DIR}/packaging/linux/spotwright.desktop.in\"
    \"\${sw_dest}/share/applications/spotwright.desktop\" @ONLY)
")

# The packages scripts/deps marks as needed at run time: "<package>  # run ...".
file(STRINGS ${PROJECT_SOURCE_DIR}/scripts/deps sw_dep_lines REGEX "^[a-z0-9][a-z0-9.+-]*[ \t]+#[ \t]*run")
set(sw_run_packages)
foreach(line ${sw_dep_lines})
  string(REGEX REPLACE "^([a-z0-9][a-z0-9.+-]*).*$" "\\1" package "${line}")
  list(APPEND sw_run_packages ${package})
endforeach()
list(JOIN sw_run_packages ", " SW_DEB_DEPENDS)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME spotwright)
set(CPACK_PACKAGE_VENDOR Spotwright)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Camera-based follow-spot control of stage moving lights")
set(CPACK_PACKAGE_DESCRIPTION
  "A desktop server that aims moving lights at trackers placed on live camera pictures of the stage and sends the result over Art-Net or sACN.")
set(CPACK_PACKAGE_CONTACT "Spotwright <support@spotwright.invalid>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${SW_DEB_DEPENDS}")
include(CPack)
