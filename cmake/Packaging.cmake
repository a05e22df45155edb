# Installation layout and the Debian package (cpack -G DEB, run by scripts/package).
# Installs the window and the command line, the desktop entry, the icon in the hicolor theme,
# the AppStream metadata, the manual pages and the package's copyright and changelog.

include(GNUInstallDirs)
set(APP_ID org.transmuto.Transmuto)
set(LINUX_DIR ${CMAKE_SOURCE_DIR}/packaging/linux)
set(GENERATED_DIR ${CMAKE_BINARY_DIR}/packaging)

# PNG icons rendered from the SVG, and the manual pages and changelog compressed the way Debian
# wants them (gzip -9n: no name or time stamp, so the package is reproducible).
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
find_program(GZIP gzip REQUIRED)
set(PACKAGED_FILES)
foreach(size 48 128 256)
  set(png ${GENERATED_DIR}/icons/${size}/${APP_ID}.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${GENERATED_DIR}/icons/${size}
    COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} ${LINUX_DIR}/${APP_ID}.svg -o ${png}
    DEPENDS ${LINUX_DIR}/${APP_ID}.svg
    COMMENT "Rendering the ${size} px icon")
  list(APPEND PACKAGED_FILES ${png})
  install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
foreach(page transmuto.1 transmuto-cli.1 changelog)
  set(gz ${GENERATED_DIR}/${page}.gz)
  add_custom_command(OUTPUT ${gz}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${GENERATED_DIR}
    COMMAND ${GZIP} -9nc ${LINUX_DIR}/${page} > ${gz}
    DEPENDS ${LINUX_DIR}/${page}
    COMMENT "Compressing ${page}")
  list(APPEND PACKAGED_FILES ${gz})
endforeach()
add_custom_target(packaging_files ALL DEPENDS ${PACKAGED_FILES})

install(TARGETS transmuto transmuto-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${LINUX_DIR}/${APP_ID}.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${LINUX_DIR}/${APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${LINUX_DIR}/${APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${GENERATED_DIR}/transmuto.1.gz ${GENERATED_DIR}/transmuto-cli.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${LINUX_DIR}/copyright ${GENERATED_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/transmuto)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME transmuto)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_CONTACT "The Transmuto developers <dev@transmuto.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop converter for data, image, document, media and ebook files")
set(CPACK_PACKAGE_DESCRIPTION
  "Transmuto converts batches of files between formats of six kinds: data
(JSON, CSV, YAML, text encodings), images, documents (Markdown to HTML and
DOCX), audio, video and ebooks. Its window shows live progress and a history
of finished tasks; transmuto-cli runs the same conversions from scripts.
Audio and video are converted with FFmpeg and most ebook formats with
Calibre, which are recommended.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The SVG icon loader, a plugin that nothing links to (the web engine's helper process comes in
# through the libraries' own dependencies).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6svg6")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "ffmpeg, calibre, fonts-noto-cjk")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)
