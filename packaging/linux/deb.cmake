# The Debian package of the Linux app, made by CPack's DEB generator from the install rules in
# CMakeLists.txt beside this file. scripts/package --deb configures a release build for it (no test
# hooks, no updater section: the package manager updates a system package) and runs cpack.
#
# Depends: what dpkg-shlibdeps finds for the program and the web-process extension, plus
# ca-certificates, without which no https page of the service can be trusted (the TLS stack under
# WebKitGTK only recommends it), and what the engine's sandbox runs, which the program switches on:
# bubblewrap and xdg-dbus-proxy (scripts/lib/deps.sh names the same in SANDBOX_PACKAGES).

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "quillmarch")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Quillmarch")
set(CPACK_PACKAGE_CONTACT "${QM_DEB_MAINTAINER}")
set(CPACK_PACKAGE_DIRECTORY "${CMAKE_BINARY_DIR}")
set(CPACK_PACKAGING_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QM_DEB_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION "web")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://${QM_APEX_DOMAIN_LOWER}/")
# The first line is the synopsis; lintian wants the lines of the rest within 80 columns.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "desktop app of the Quillmarch staff-scheduling service
The desktop app of Quillmarch, the service that schedules the shifts of
radiology staff. It opens the service's web apps in their own windows and adds
a menu bar with shortcuts, desktop notifications, an unread count, the last
location and zoom remembered across runs, a start page that reconnects by
itself, the small assistant window Orva, and quillmarch: links that open in the
running app.")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "ca-certificates, bubblewrap, xdg-dbus-proxy")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE "xz")

include(CPack)
