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

# The sendmail links: callers such as cron, git send-email and mail(1) run
# /usr/sbin/sendmail. Only the package installs them (EXCLUDE_FROM_ALL), so that
# `cmake --install` never takes the place of a system's mail transport.
set(TARVELSEND_LINKS_DIR ${CMAKE_CURRENT_BINARY_DIR}/sendmail-links)
file(MAKE_DIRECTORY ${TARVELSEND_LINKS_DIR}/sbin ${TARVELSEND_LINKS_DIR}/lib)
file(CREATE_LINK ../bin/tarvelsend ${TARVELSEND_LINKS_DIR}/sbin/sendmail SYMBOLIC)
file(CREATE_LINK ../sbin/sendmail ${TARVELSEND_LINKS_DIR}/lib/sendmail SYMBOLIC)
install(FILES ${TARVELSEND_LINKS_DIR}/sbin/sendmail DESTINATION sbin
        COMPONENT sendmail EXCLUDE_FROM_ALL)
install(FILES ${TARVELSEND_LINKS_DIR}/lib/sendmail DESTINATION lib
        COMPONENT sendmail EXCLUDE_FROM_ALL)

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

# Two binary packages: the program, and the sendmail links that make it the system's
# mail transport (mutually exclusive with every other one, as Debian's MTAs are).
set(CPACK_DEB_COMPONENT_INSTALL ON)
# Each package writes its own summary as the first line of its description.
set(TARVELSEND_SUMMARY "${CPACK_PACKAGE_DESCRIPTION_SUMMARY}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY IGNORE)
set(CPACK_COMPONENTS_ALL tarvelsend sendmail)
set(CPACK_DEBIAN_TARVELSEND_PACKAGE_NAME tarvelsend)
set(CPACK_DEBIAN_SENDMAIL_PACKAGE_NAME tarvelsend-sendmail)
set(CPACK_DEBIAN_TARVELSEND_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_SENDMAIL_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_SENDMAIL_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_SENDMAIL_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_SENDMAIL_PACKAGE_DEPENDS "tarvelsend (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_SENDMAIL_PACKAGE_PROVIDES "mail-transport-agent")
set(CPACK_DEBIAN_SENDMAIL_PACKAGE_CONFLICTS "mail-transport-agent")
set(CPACK_DEBIAN_SENDMAIL_PACKAGE_REPLACES "mail-transport-agent")
set(CPACK_DEBIAN_TARVELSEND_DESCRIPTION "${TARVELSEND_SUMMARY}\n${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_DEBIAN_SENDMAIL_DESCRIPTION
"tarvelsend as the system's sendmail
This package makes tarvelsend the system's mail transport: it installs
/usr/sbin/sendmail and /usr/lib/sendmail as links to tarvelsend, which then
takes the sendmail command line of cron, git send-email, mail(1) and
unattended-upgrades and relays each message to the server named in
/etc/tarvelsend.conf.
.
It replaces any other mail transport agent, such as a local Postfix.")
include(CPack)
