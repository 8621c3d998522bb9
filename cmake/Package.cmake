# The Debian package: cpack -G DEB (scripts/package) makes brisklet_<version>_amd64.deb of what
# cmake --install installs, under /usr.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME brisklet)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGE_CONTACT "The Brisklet developers <${BRISKLET_AUTHOR_EMAIL}>")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "http://${BRISKLET_HOME_PAGE_URL}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "batch download manager for HTTP and FTP")
# Lines as the package shows them (CPack indents them but does not wrap them).
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Brisklet collects a list of http:// and ftp:// URLs, typed, caught from the\n"
    "clipboard or read from list files, and fetches every pending entry one after\n"
    "the other into one folder. It resumes partly downloaded FTP files, asks what\n"
    "to do about files that already exist and for HTTP credentials, and keeps a\n"
    "status log that can be saved, printed or e-mailed.\n"
    "\n"
    "The package holds the desktop program brisklet and brisklet-batch, the same\n"
    "download manager for terminals, scripts and cron.")
# The library dependencies are read from the programs themselves, but for OpenSSL: the programs
# load it only when a TLS session starts, so dpkg-shlibdeps does not see it. Every function they
# call is in the first release of its major version.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libssl${OPENSSL_VERSION_MAJOR} (>= ${OPENSSL_VERSION_MAJOR}.0.0)")
set(CPACK_STRIP_FILES ON)
include(CPack)
