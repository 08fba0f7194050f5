# SPDX-License-Identifier: GPL-3.0-or-later
# kt5830_windows_resource(TARGET DESCRIPTION [ICON file.ico]): gives a
# Windows program the project's version resource, and the icon when named.
function(kt5830_windows_resource target description)
    cmake_parse_arguments(arg "" "ICON" "" ${ARGN})
    set(KT5830_RC_NAME ${target})
    set(KT5830_RC_DESCRIPTION "${description}")
    set(KT5830_RC_ICON "")
    if(arg_ICON)
        set(KT5830_RC_ICON "IDI_ICON1 ICON \"${arg_ICON}\"")
    endif()
    configure_file(${PROJECT_SOURCE_DIR}/data/windows/version.rc.in
                   ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc @ONLY)
    target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
endfunction()
