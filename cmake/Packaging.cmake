# Install rules and the Debian package (scripts/package). The program and the recognition
# service go to /usr/lib/lumora; "package-install" beside them tells the program to keep its
# station in the user's home (~/.local/share/lumora), since /usr is read-only for it.
set(LUMORA_LIB_DIR lib/lumora)
# Packaging installs what scripts/package built, without building every test first.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY TRUE)

install(TARGETS tarkelin oculon_program tk-label-designer RUNTIME DESTINATION ${LUMORA_LIB_DIR})
file(WRITE ${CMAKE_BINARY_DIR}/package/package-install
     "Installed by the lumora package: the station lives in ~/.local/share/lumora.\n")
install(FILES ${CMAKE_BINARY_DIR}/package/package-install DESTINATION ${LUMORA_LIB_DIR})
# `lumora` starts the program with the input method for Chinese names (see data/package/lumora).
install(PROGRAMS ${CMAKE_SOURCE_DIR}/data/package/lumora DESTINATION bin)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/data/打印格式 DESTINATION share/lumora)
install(FILES ${CMAKE_SOURCE_DIR}/data/package/lumora.desktop DESTINATION share/applications)
# A log-in session that is only the station (see README, "For shops").
install(PROGRAMS ${CMAKE_SOURCE_DIR}/data/package/lumora-kiosk DESTINATION ${LUMORA_LIB_DIR})
install(FILES ${CMAKE_SOURCE_DIR}/data/package/lumora-kiosk.desktop DESTINATION share/xsessions)
install(FILES ${CMAKE_SOURCE_DIR}/data/package/lumora.svg DESTINATION share/icons/hicolor/scalable/apps)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/data/package/copyright
        DESTINATION share/doc/lumora)
# Debian wants the change log compressed, reproducibly (no name, no time stamp).
execute_process(COMMAND gzip -9nc ${CMAKE_SOURCE_DIR}/data/package/changelog
                OUTPUT_FILE ${CMAKE_BINARY_DIR}/package/changelog.gz)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/data/package/changelog)
install(FILES ${CMAKE_BINARY_DIR}/package/changelog.gz DESTINATION share/doc/lumora)
execute_process(COMMAND gzip -9nc ${CMAKE_SOURCE_DIR}/data/package/lumora.1
                OUTPUT_FILE ${CMAKE_BINARY_DIR}/package/lumora.1.gz)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/data/package/lumora.1)
install(FILES ${CMAKE_BINARY_DIR}/package/lumora.1.gz DESTINATION share/man/man1)
# The owner's report of a chain's head office (see README, "A chain's head office").
install(TARGETS lumora-hq RUNTIME DESTINATION bin)
execute_process(COMMAND gzip -9nc ${CMAKE_SOURCE_DIR}/data/package/lumora-hq.1
                OUTPUT_FILE ${CMAKE_BINARY_DIR}/package/lumora-hq.1.gz)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/data/package/lumora-hq.1)
install(FILES ${CMAKE_BINARY_DIR}/package/lumora-hq.1.gz DESTINATION share/man/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lumora)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Lumora")
set(CPACK_PACKAGE_CONTACT "Lumora <station@lumora.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Weighing and label-printing station for shops")
set(CPACK_PACKAGE_DESCRIPTION "Reads a price-computing scale, proposes the goods on the pan and prints
price labels with an in-store barcode. Runs full screen, in Chinese.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries come from dpkg-shlibdeps; these are loaded at run time or are data.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libqt6sql6-sqlite, qt6-qpa-plugins, qt6-translations-l10n, fonts-wqy-microhei")
# Printing labels needs CUPS; typing Chinese product names needs an input method with pinyin;
# sending the journal to a head office (and lumora-hq) needs Qt's PostgreSQL driver.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "cups, cups-client, fcitx5, fcitx5-chinese-addons, fcitx5-frontend-qt6, libqt6sql6-psql")
include(CPack)
