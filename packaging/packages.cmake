# Read by the top folder's CMakeLists.txt in its own scope, after the
# programs are defined.
#
# Packages: `cpack` in build/native makes a Debian package and an RPM
# (program, man page, copyright and changelog), in build/win32 a zip of the
# 32-bit and the 64-bit program with the users' README.txt, the licence
# and the self-check selftest.cmd, and SHA256SUMS beside them. All are
# reproducible: file times, and the RPM's build time, are SOURCE_DATE_EPOCH,
# by default the last commit's time, without git the newest changelog
# entry's (packaging/cpack-options.cmake).
set(CPACK_PACKAGE_NAME patch500)
set(CPACK_PACKAGE_VENDOR "the patch500 authors")
set(CPACK_PACKAGE_CONTACT "patch500 authors <patch500@users.noreply.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Overwrites the first 500 bytes of a file with a 500-byte file, in place")
set(CPACK_PACKAGE_DESCRIPTION_FILE ${CMAKE_CURRENT_SOURCE_DIR}/packaging/description)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_SOURCE_DIR}/packaging/cpack-options.cmake)
set(CPACK_P5_SOURCE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
set(CPACK_STRIP_FILES ON)
# SHA256SUMS beside the packages.
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/packaging/checksums.cmake)
if(WIN32)
    # The MinGW-w64 strip stamps the PE header with SOURCE_DATE_EPOCH, or
    # else the time; 0 keeps the linker's "no time stamp".
    install(CODE [[
        set(p5_epoch_was_set FALSE)
        if(DEFINED ENV{SOURCE_DATE_EPOCH})
            set(p5_epoch_was_set TRUE)
            set(p5_epoch "$ENV{SOURCE_DATE_EPOCH}")
        endif()
        set(ENV{SOURCE_DATE_EPOCH} 0)
    ]])
    # The zip holds the 32-bit program at its top and the 64-bit one in
    # x64/; it is made in the win32 tree, from both trees' installs.
    if(CMAKE_SIZEOF_VOID_P EQUAL 8)
        install(TARGETS patch500 RUNTIME DESTINATION x64)
    else()
        install(TARGETS patch500 RUNTIME DESTINATION .)
    endif()
    install(CODE [[
        if(p5_epoch_was_set)
            set(ENV{SOURCE_DATE_EPOCH} "${p5_epoch}")
        else()
            unset(ENV{SOURCE_DATE_EPOCH})
        endif()
    ]])
    if(CMAKE_SIZEOF_VOID_P EQUAL 4)
        # The users' README, not the developers': CR LF, as Notepad wants.
        configure_file(packaging/README.txt README.txt @ONLY NEWLINE_STYLE CRLF)
        install(FILES ${CMAKE_CURRENT_BINARY_DIR}/README.txt packaging/selftest.cmd DESTINATION .)
        install(FILES LICENSE DESTINATION . RENAME LICENSE.txt)
        set(P5_WIN64_BUILD_DIR "${PROJECT_SOURCE_DIR}/build/win64" CACHE PATH
            "Build folder of the win64 preset, whose program the zip carries in x64/")
        set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};patch500;ALL;/")
        if(EXISTS "${P5_WIN64_BUILD_DIR}/cmake_install.cmake")
            list(APPEND CPACK_INSTALL_CMAKE_PROJECTS "${P5_WIN64_BUILD_DIR};patch500;ALL;/")
        else()
            message(WARNING "No win64 build in ${P5_WIN64_BUILD_DIR}: the zip will hold the "
                            "32-bit program only. Configure and build the win64 preset first.")
        endif()
    endif()
    set(CPACK_GENERATOR ZIP)
    set(CPACK_SYSTEM_NAME win32)
    if(CMAKE_SIZEOF_VOID_P EQUAL 8)
        set(CPACK_SYSTEM_NAME win64)  # the 64-bit program alone, in x64/
    endif()
    set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
    install(TARGETS patch500 RUNTIME DESTINATION bin)
    # The newest changelog entry is the version being built; the man page
    # takes the version and that entry's month, the RPM its changelog.
    include(packaging/changelog.cmake)
    p5_read_changelog(${CMAKE_CURRENT_SOURCE_DIR}/packaging/changelog)
    if(NOT P5_CHANGELOG_VERSION STREQUAL PROJECT_VERSION)
        message(FATAL_ERROR "packaging/changelog: the newest entry is not version ${PROJECT_VERSION}")
    endif()
    configure_file(docs/patch500.1.in patch500.1 @ONLY)
    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/rpm-changelog "${P5_CHANGELOG_RPM}")
    set(P5_MAN_PAGE ${CMAKE_CURRENT_BINARY_DIR}/patch500.1.gz)
    set(P5_CHANGELOG ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
    add_custom_command(OUTPUT ${P5_MAN_PAGE}
                       COMMAND gzip -9n -c ${CMAKE_CURRENT_BINARY_DIR}/patch500.1 > ${P5_MAN_PAGE}
                       DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/patch500.1 VERBATIM)
    add_custom_command(OUTPUT ${P5_CHANGELOG}
                       COMMAND gzip -9n -c ${CMAKE_CURRENT_SOURCE_DIR}/packaging/changelog > ${P5_CHANGELOG}
                       DEPENDS packaging/changelog VERBATIM)
    add_custom_target(man_page ALL DEPENDS ${P5_MAN_PAGE})
    add_custom_target(changelog ALL DEPENDS ${P5_CHANGELOG})
    install(FILES ${P5_MAN_PAGE} DESTINATION share/man/man1)
    install(FILES packaging/copyright ${P5_CHANGELOG} DESTINATION share/doc/patch500)
    # The RPM needs rpmbuild; without it the .deb alone is made.
    find_program(P5_RPMBUILD rpmbuild)
    set(CPACK_GENERATOR DEB)
    if(P5_RPMBUILD)
        list(APPEND CPACK_GENERATOR RPM)
    endif()
    set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_SECTION utils)
    set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
    set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
    set(CPACK_RPM_PACKAGE_LICENSE MIT)
    set(CPACK_RPM_PACKAGE_GROUP "Applications/File")
    set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION /usr/share/man /usr/share/man/man1)
    set(CPACK_RPM_CHANGELOG_FILE ${CMAKE_CURRENT_BINARY_DIR}/rpm-changelog)
endif()
include(CPack)
