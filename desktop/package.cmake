# The Debian package (cpack -G DEB, see scripts/package.sh): exactly what `cmake --install`
# puts in place, under /usr, with its dependencies read from the program's shared libraries.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VENDOR dovrane)
set(CPACK_PACKAGE_CONTACT "dovrane <${OSTREL_CONTACT}>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "owner's desktop app for a ZELK Core")
set(CPACK_PACKAGE_DESCRIPTION
  "Ostrel pairs with one ZELK Core on the local network over QUIC and shows its
state in one window: the protection state, the asks of the coding agents that
wait for the owner, the hosts, the events and the Core's signed log heads.
Every order of the owner is signed with the owner's key, kept on this machine.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# Folders as dpkg wants them (0755), whatever the umask of the one who packages.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(OSTREL_HOMEPAGE)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${OSTREL_HOMEPAGE})
endif()
include(CPack)
