# Installing and packaging: the program in bin/, its manual page gzipped in
# share/man/man1/, the copyright file and the package's changelog in
# share/doc/marquentis/, the bash completion in
# share/bash-completion/completions/, lintian's override of a false report in
# share/lintian/overrides/, and a Debian package built by CPack from the same
# install rules (cpack -G DEB in the build tree).

include(GNUInstallDirs)

# The manual page is installed compressed, as Debian and man-db expect. gzip -n
# leaves the name and time stamp out, so the same page gives the same bytes.
find_program(MARQUENTIS_GZIP gzip REQUIRED)
set(MARQUENTIS_MAN_PAGE ${CMAKE_SOURCE_DIR}/doc/marquentis.1)
set(MARQUENTIS_MAN_PAGE_GZ ${CMAKE_BINARY_DIR}/doc/marquentis.1.gz)
add_custom_command(
  OUTPUT ${MARQUENTIS_MAN_PAGE_GZ}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/doc
  COMMAND ${MARQUENTIS_GZIP} -9 -n -c ${MARQUENTIS_MAN_PAGE} > ${MARQUENTIS_MAN_PAGE_GZ}
  DEPENDS ${MARQUENTIS_MAN_PAGE}
  COMMENT "Compressing the manual page"
  VERBATIM)
add_custom_target(man_page ALL DEPENDS ${MARQUENTIS_MAN_PAGE_GZ})
install(FILES ${MARQUENTIS_MAN_PAGE_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# packaging/changelog is the Debian changelog of the package. Its latest entry
# names the version the package gets: the upstream part must be the project's
# version, and the part after the last hyphen is the package's revision, so a
# new version without a changelog entry stops at configure time.
set(MARQUENTIS_CHANGELOG ${CMAKE_SOURCE_DIR}/packaging/changelog)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${MARQUENTIS_CHANGELOG})
file(STRINGS ${MARQUENTIS_CHANGELOG} MARQUENTIS_CHANGELOG_HEAD LIMIT_COUNT 1)
if(NOT MARQUENTIS_CHANGELOG_HEAD MATCHES "^${PROJECT_NAME} \\(([^() ]+)-([0-9A-Za-z.+~]+)\\) ")
  message(FATAL_ERROR "packaging/changelog: the first line is not \"${PROJECT_NAME} (VERSION-REVISION) ...\": ${MARQUENTIS_CHANGELOG_HEAD}")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "packaging/changelog: the latest entry is for ${CMAKE_MATCH_1}, the project is ${PROJECT_VERSION}; add an entry for ${PROJECT_VERSION}")
endif()
set(MARQUENTIS_PACKAGE_REVISION ${CMAKE_MATCH_2})
set(MARQUENTIS_CHANGELOG_GZ ${CMAKE_BINARY_DIR}/doc/changelog.Debian.gz)
add_custom_command(
  OUTPUT ${MARQUENTIS_CHANGELOG_GZ}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/doc
  COMMAND ${MARQUENTIS_GZIP} -9 -n -c ${MARQUENTIS_CHANGELOG} > ${MARQUENTIS_CHANGELOG_GZ}
  DEPENDS ${MARQUENTIS_CHANGELOG}
  COMMENT "Compressing the package's changelog"
  VERBATIM)
add_custom_target(package_changelog ALL DEPENDS ${MARQUENTIS_CHANGELOG_GZ})
install(FILES ${MARQUENTIS_CHANGELOG_GZ} ${CMAKE_SOURCE_DIR}/packaging/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# bash-completion loads a command's completion from the file named after it
# the first time the command is completed.
install(FILES ${CMAKE_SOURCE_DIR}/packaging/completion.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME marquentis)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME marquentis)

set(CPACK_PACKAGE_NAME marquentis)
set(CPACK_PACKAGE_VENDOR "Marquentis")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${MARQUENTIS_PACKAGE_REVISION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "retirement savings planner for the terminal")
# Wrapped by hand: the control file keeps the lines as they are given here.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "Marquentis works out how much to save each month for a retirement\n"
  "income. The user types seven figures (interest, inflation and deposit\n"
  "growth rates, a lump sum, the yearly income wanted in today's money,\n"
  "the years until and the years of retirement) into a form on a blue\n"
  "80x25 text screen and gets the monthly deposits at the start and end\n"
  "of the saving years, the savings at retirement and the income at the\n"
  "start and end of the retirement, all with continuous growth.\n"
  "The report prints on a character device or through CUPS. Run from a\n"
  "pipe it writes a plain-text transcript, and with --csv it computes a\n"
  "file of plans at once.")
# The default names no one and reaches no one (.invalid is reserved for
# that); a build that is passed on sets who answers for it.
set(MARQUENTIS_PACKAGE_MAINTAINER "Marquentis developers <marquentis@localhost.invalid>"
  CACHE STRING "Maintainer field of the Debian package: NAME <ADDRESS>")
if(NOT MARQUENTIS_PACKAGE_MAINTAINER MATCHES "^[^<>@]*[^<>@ ] <[^<>@ ]+@[^<>@ ]+\\.[^<>@ ]+>$")
  message(FATAL_ERROR "MARQUENTIS_PACKAGE_MAINTAINER is \"${MARQUENTIS_PACKAGE_MAINTAINER}\", not \"NAME <user@host.domain>\"")
endif()
set(CPACK_PACKAGE_CONTACT "${MARQUENTIS_PACKAGE_MAINTAINER}")
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${MARQUENTIS_PACKAGE_MAINTAINER}")
# Depends as the linked shared libraries require them (dpkg-shlibdeps, from
# dpkg-dev), so a build without sound or CUPS does not ask for them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libcups and libasound are loaded only when a report is printed through
# CUPS and when a tone sounds, so the shared-library scan cannot see them:
# the package recommends them.
set(MARQUENTIS_RECOMMENDS "")
if(MARQUENTIS_CUPS)
  list(APPEND MARQUENTIS_RECOMMENDS "libcups2")
endif()
if(MARQUENTIS_SOUND)
  list(APPEND MARQUENTIS_RECOMMENDS "libasound2")
endif()
list(JOIN MARQUENTIS_RECOMMENDS ", " CPACK_DEBIAN_PACKAGE_RECOMMENDS)
# A source package is the tracked tree, not the build trees beside it.
set(CPACK_SOURCE_IGNORE_FILES "/\\.git/" "/build/" "/build-[^/]*/" "/out/")
# The values reach CPackConfig.cmake as they are written here (the regular
# expressions above keep their backslashes).
set(CPACK_VERBATIM_VARIABLES ON)
include(CPack)

if(MARQUENTIS_TESTS)
  # The page must read cleanly in both formatters that man may use, and an
  # install must put exactly the expected files in place.
  add_test(NAME man_page_lint
           COMMAND ${CMAKE_SOURCE_DIR}/scripts/package-check lint)
  add_test(NAME install_tree
           COMMAND ${CMAKE_SOURCE_DIR}/scripts/package-check install ${CMAKE_BINARY_DIR})
endif()
