# SPDX-License-Identifier: GPL-3.0-or-later
# Install rules for the three programs and the Debian packages built from them
# (`cpack -G DEB` in the build directory; scripts/package-check.sh checks them).
#   tessaly           the window and tessaly-archive, with the desktop entry,
#                     AppStream metainfo, icons and manual pages
#   tessaly-zone-sim  the local service simulator, for trying the programs
#                     offline (the window's --demo needs no package of its own)
# Everything lands under the prefix; the packages use /usr.

if(TARGET tessaly)
  install(TARGETS tessaly RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tessaly)
endif()
if(TARGET tessaly-archive)
  install(TARGETS tessaly-archive RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tessaly)
endif()
if(TARGET tessaly-zone-sim)
  install(TARGETS tessaly-zone-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT simulator)
endif()

set(CPACK_PACKAGE_NAME tessaly)
set(CPACK_PACKAGE_VENDOR Quorvane)
set(CPACK_PACKAGE_CONTACT "Quorvane <quorvane@users.noreply.github.com>")
set(CPACK_PACKAGE_HOMEPAGE_URL https://quorvane.github.io/tessaly/)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_COMPONENTS_ALL tessaly simulator)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Library dependencies come from the libraries' own packages.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(CPACK_DEBIAN_TESSALY_PACKAGE_NAME tessaly)
# The QML modules the window imports are loaded at run time, so shlibdeps
# cannot see them.
set(CPACK_DEBIAN_TESSALY_PACKAGE_DEPENDS
  "qml6-module-qtquick, qml6-module-qtquick-controls, qml6-module-qtquick-templates, qml6-module-qtquick-layouts, qml6-module-qtquick-window, qml6-module-qtqml-workerscript")
set(CPACK_DEBIAN_TESSALY_PACKAGE_RECOMMENDS "fonts-noto-cjk | fonts-wqy-microhei")
set(CPACK_DEBIAN_TESSALY_DESCRIPTION "backup of your own QQ Zone feed
Tessaly keeps the history of your own QQ Zone space. Log in by scanning a QR
code with the QQ mobile app; Tessaly downloads your whole activity feed, sorts
it into lists (your posts, guest-book messages, forwards, other items and the
people you met), shows a dashboard and a picture wall, and exports every list
as JSON, XLSX, Markdown or HTML.

The package holds the window (tessaly, with a --demo mode that runs offline)
and tessaly-archive, which does the whole backup from a terminal.")

set(CPACK_DEBIAN_SIMULATOR_PACKAGE_NAME tessaly-zone-sim)
set(CPACK_DEBIAN_SIMULATOR_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_SIMULATOR_DESCRIPTION "local QQ Zone service simulator for Tessaly
tessaly-zone-sim stands in for the QQ Zone service (QR login, signature check,
nickname lookup, feed pages, pictures) on 127.0.0.1, serving a generated feed,
so that Tessaly's window and tessaly-archive can be tried and tested offline.
It can inject faults, delays and a self-signed TLS certificate.")

include(CPack)
