# The Debian package: `cpack -G DEB` in the build folder. Library dependencies
# come from dpkg-shlibdeps; what is only used at run time is named here.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarvane)
set(CPACK_PACKAGE_VENDOR "The Tarvane developers")
set(CPACK_PACKAGE_CONTACT "The Tarvane developers <dev@tarvane.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "writing assistant for the text highlighted in any application")
set(CPACK_PACKAGE_DESCRIPTION "Highlight text in any X11 application and press one shortcut: Tarvane
opens a popup of actions beside it (reply, rephrase, correct, translate,
summarise, explain), streams the answer of the claude command-line assistant
and writes it back where the text was. The claude CLI is the user's own install.")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The X11 platform plugin, the SVG icon engine, libXtst and libXi are loaded at
# run time, the accessibility bus and the desktop's opener are other programs.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, libqt6svg6, libxtst6, libxi6, at-spi2-core, xdg-utils")
# Qt's own texts in French; the program runs without them.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n")
include(CPack)
