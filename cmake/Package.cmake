# The Debian packages: cpack -G DEB (scripts/package) makes two packages of what cmake --install
# installs under /usr, one for each install component: brisklet-batch (the terminal command, which
# needs only QtCore and OpenSSL, for servers without a desktop) and brisklet (the desktop program).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME brisklet)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL batch desktop)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGE_CONTACT "The Brisklet developers <${BRISKLET_AUTHOR_EMAIL}>")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "http://${BRISKLET_HOME_PAGE_URL}")
set(CPACK_DEBIAN_PACKAGE_SOURCE brisklet)

# Each description's first line is the package's summary; CPack indents the lines but does not wrap
# them.
set(CPACK_DEBIAN_BATCH_PACKAGE_NAME brisklet-batch)
string(CONCAT CPACK_DEBIAN_BATCH_DESCRIPTION
    "batch download manager for HTTP and FTP, for terminals\n"
    "brisklet-batch fetches a list of http://, https:// and ftp:// URLs, given on\n"
    "the command line or read from list files, into one directory, several at a\n"
    "time if asked. It resumes partial files, retries what may pass, keeps the\n"
    "list and every entry's status so that a second run fetches only what is\n"
    "missing, and prints one line for each file, as wget does.\n"
    "\n"
    "It needs no desktop: for servers, scripts and cron. The desktop program is\n"
    "in the package brisklet; both work on the same lists.")
set(CPACK_DEBIAN_DESKTOP_PACKAGE_NAME brisklet)
string(CONCAT CPACK_DEBIAN_DESKTOP_DESCRIPTION
    "batch download manager for HTTP and FTP\n"
    "Brisklet collects a list of http://, https:// and ftp:// URLs, typed, caught\n"
    "from the clipboard, dropped on its window or read from list files, and\n"
    "fetches every pending entry into one folder, several at a time if asked. It\n"
    "resumes partial files, asks what to do about files that already exist and\n"
    "for HTTP credentials, and keeps a status log that can be saved, printed or\n"
    "e-mailed.\n"
    "\n"
    "The terminal command brisklet-batch, the same download manager for servers,\n"
    "scripts and cron, is in a package of its own.")
set(CPACK_DEBIAN_DESKTOP_PACKAGE_RECOMMENDS brisklet-batch)

# The library dependencies are read from the programs themselves, but for OpenSSL: the programs
# load it only when a TLS session starts, so dpkg-shlibdeps does not see it. Every function they
# call is in the first release of its major version.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libssl${OPENSSL_VERSION_MAJOR} (>= ${OPENSSL_VERSION_MAJOR}.0.0)")
set(CPACK_STRIP_FILES ON)
include(CPack)
