# Installed documents and the Debian package (cpack -G DEB, see scripts/package).
include(GNUInstallDirs)

find_program(GZIP_PROGRAM gzip REQUIRED)
set(TARVELSEND_MANPAGE_GZ ${CMAKE_CURRENT_BINARY_DIR}/tarvelsend.1.gz)
# -n leaves out name and time stamp, so the same page always gives the same file.
add_custom_command(OUTPUT ${TARVELSEND_MANPAGE_GZ}
    COMMAND ${GZIP_PROGRAM} -9nc ${CMAKE_SOURCE_DIR}/docs/tarvelsend.1 > ${TARVELSEND_MANPAGE_GZ}
    DEPENDS ${CMAKE_SOURCE_DIR}/docs/tarvelsend.1
    COMMENT "Compressing the manual page")
add_custom_target(manpage ALL DEPENDS ${TARVELSEND_MANPAGE_GZ})

install(FILES ${TARVELSEND_MANPAGE_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/completion/tarvelsend
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/packaging/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(TARVELSEND_PACKAGE_MAINTAINER "Tarvel Ltd. <packages@tarvel.example>" CACHE STRING
    "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarvelsend)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "command-line mail sender for scripts and scheduled jobs")
set(CPACK_PACKAGE_DESCRIPTION
"tarvelsend composes one e-mail message from its command line and delivers it
to an SMTP server, saves it as an .EML file, or sends a saved .EML file.
Messages can carry plain text, HTML with embedded pictures, attachments,
custom headers, a priority and emoji.
.
Delivery uses SMTP with STARTTLS or implicit TLS (OpenSSL, certificates
verified) and LOGIN, PLAIN, CRAM-MD5 or NTLM authentication. Every input is
an option; the outcome is the exit status, so it fits shell scripts, cron
jobs and CI pipelines.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${TARVELSEND_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION mail)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libcurl may be loaded at run time instead of linked, which dpkg-shlibdeps cannot see.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcurl4")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
