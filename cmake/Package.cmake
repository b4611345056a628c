# The Debian package: "cpack -G DEB" in a Release build (scripts/package.sh
# builds, checks, installs and removes it). It holds what "cmake --install"
# puts below /usr; the dependencies are computed from the libraries the
# programs link (dpkg-shlibdeps).
set(CPACK_PACKAGE_NAME pelloquin)
set(CPACK_PACKAGE_VENDOR Quorvik)
set(CPACK_PACKAGE_CONTACT "Quorvik <support@quorvik.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "maintenance of Zarvell's mailboxes: compact, repair, back up, clean")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "MailBox Utility keeps the mailboxes of the Zarvell e-mail program in shape:\n"
       "it compacts, repairs, backs up and cleans them, and migrates an older\n"
       "version's mailboxes and templates, never losing a message. It comes as a\n"
       "wizard (WizardPelloquin) and a command line (pelloquin), with a weekly\n"
       "systemd user timer that compacts the mailboxes with space to reclaim.")
# The install rules see the final prefix (/usr), whatever the build's own,
# and write below DESTDIR, so that the service they write names
# /usr/bin/pelloquin, not the staging folder.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION mail)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The helper libraries live in the program folder, not on the search path:
# dpkg-shlibdeps must find them there, and they need no package of their own.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/bin)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${PELLOQUIN_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
