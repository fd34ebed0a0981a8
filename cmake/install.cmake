# Install rules and the Debian package (cpack -G DEB).
#   saver      <libexecdir>/xscreensaver/orrelun_122.scr (the screen-saver programs' folder)
#   installer  <bindir>/vksinst and the link <bindir>/setup_orrelun
#   hosts      <datadir>/xscreensaver/config/orrelun_122.scr.xml,
#              <datadir>/applications/screensavers/orrelun_122.desktop
#   menu       <datadir>/applications/orrelun_122-settings.desktop (the settings dialog)
#   icon       <datadir>/icons/hicolor/{32x32,64x64}/apps/orrelun_122.png
#   manuals    orrelun_122.scr(6), vksinst(1)
include(GNUInstallDirs)

set(ORRELUN_HACK_DIR "${CMAKE_INSTALL_LIBEXECDIR}/xscreensaver")
set(ORRELUN_HACK_PATH "${CMAKE_INSTALL_FULL_LIBEXECDIR}/xscreensaver/orrelun_122.scr")
set(ORRELUN_PACKAGING "${CMAKE_SOURCE_DIR}/packaging")
set(ORRELUN_GENERATED "${CMAKE_BINARY_DIR}/packaging")

install(TARGETS orrelun_122 RUNTIME DESTINATION ${ORRELUN_HACK_DIR})
if(TARGET vksinst)
  install(TARGETS vksinst RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(CODE "file(CREATE_LINK vksinst \"\$ENV{DESTDIR}${CMAKE_INSTALL_FULL_BINDIR}/setup_orrelun\" SYMBOLIC)
                message(STATUS \"Installing: \$ENV{DESTDIR}${CMAKE_INSTALL_FULL_BINDIR}/setup_orrelun\")")
endif()

# The host files name the program by its installed path; the committed ones
# are written for /usr (the installer writes the same for its own copies).
set(ORRELUN_STANDARD_PATH "/usr/libexec/xscreensaver/orrelun_122.scr")
foreach(f orrelun_122.scr.xml orrelun_122-screensaver.desktop orrelun_122-settings.desktop)
  file(READ "${ORRELUN_PACKAGING}/${f}" text)
  if(NOT ORRELUN_HACK_PATH STREQUAL ORRELUN_STANDARD_PATH)
    string(REPLACE "<command arg=\"--root\"/>" "<fullcommand arg=\"${ORRELUN_HACK_PATH} --root\"/>" text "${text}")
    string(REPLACE "${ORRELUN_STANDARD_PATH}" "${ORRELUN_HACK_PATH}" text "${text}")
  endif()
  file(GENERATE OUTPUT "${ORRELUN_GENERATED}/${f}" CONTENT "${text}")
endforeach()
install(FILES "${ORRELUN_GENERATED}/orrelun_122.scr.xml" DESTINATION ${CMAKE_INSTALL_DATADIR}/xscreensaver/config)
install(FILES "${ORRELUN_GENERATED}/orrelun_122-screensaver.desktop"
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications/screensavers RENAME orrelun_122.desktop)
install(FILES "${ORRELUN_GENERATED}/orrelun_122-settings.desktop" DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(size 32 64)
  install(FILES "${CMAKE_SOURCE_DIR}/saver/resources/icon100-${size}.png"
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME orrelun_122.png)
endforeach()
install(FILES "${ORRELUN_PACKAGING}/orrelun_122.scr.6" DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES "${ORRELUN_PACKAGING}/vksinst.1" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# Debian package: Depends from the shared libraries the programs link,
# Recommends what the saver uses when it is there.
set(CPACK_PACKAGE_NAME "orrelun")
set(CPACK_PACKAGE_VERSION "${ORRELUN_VERSION}")
set(CPACK_PACKAGE_CONTACT "VKS Laboratory <orrelune@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "photo-slideshow screen saver with 74 transition effects")
set(CPACK_PACKAGE_DESCRIPTION "Orrelune shows the pictures of a folder one after another with 74
transition effects, background music and a status overlay. It runs under
xscreensaver, xfce4-screensaver and MATE, and has its own settings dialog.
The package also holds vksinst, which installs the saver for one user.")
set(CPACK_PACKAGE_FILE_NAME "orrelun_${ORRELUN_VERSION}_amd64")
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE "amd64")
set(CPACK_DEBIAN_PACKAGE_SECTION "x11")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "xscreensaver, fonts-noto-cjk | fonts-ipafont-gothic, gstreamer1.0-plugins-base, gstreamer1.0-plugins-good, gstreamer1.0-plugins-bad, gstreamer1.0-plugins-ugly, gstreamer1.0-libav, gstreamer1.0-pulseaudio, fluid-soundfont-gm")
set(CPACK_GENERATOR "DEB")
include(CPack)
