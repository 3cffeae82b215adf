# Run by cpack after each generator has made its package, before it is
# copied from cpack's work folder to the package folder: SHA256SUMS in the
# package folder lists the SHA-256 of every package there, in
# `sha256sum -c` form. Each package replaces its own line; lines of
# packages no longer there are dropped.
set(p5_folder "${CPACK_PACKAGE_DIRECTORY}")
foreach(p5_package IN LISTS CPACK_PACKAGE_FILES)
    get_filename_component(p5_name "${p5_package}" NAME)
    file(SHA256 "${p5_package}" p5_hash)
    set(p5_sums "${p5_folder}/SHA256SUMS")
    set(p5_lines "")
    if(EXISTS "${p5_sums}")
        file(STRINGS "${p5_sums}" p5_old)
        foreach(p5_line IN LISTS p5_old)
            if(p5_line MATCHES "^[0-9a-f]+  (.+)$" AND NOT CMAKE_MATCH_1 STREQUAL p5_name
               AND EXISTS "${p5_folder}/${CMAKE_MATCH_1}")
                list(APPEND p5_lines "${CMAKE_MATCH_1}|${p5_line}")
            endif()
        endforeach()
    endif()
    list(APPEND p5_lines "${p5_name}|${p5_hash}  ${p5_name}")
    list(SORT p5_lines)  # by name
    list(TRANSFORM p5_lines REPLACE "^[^|]*[|]" "")
    list(JOIN p5_lines "\n" p5_text)
    file(WRITE "${p5_sums}" "${p5_text}\n")
endforeach()
