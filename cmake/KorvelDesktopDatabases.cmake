# Runs at the end of `cmake --install`. Desktops learn of a file type, of the programs that open it and of new icons
# from databases compiled from the installed files, so an install straight into a prefix compiles them anew. A staged
# install (DESTDIR) leaves them to the hooks of the package that it is made into.
if(NOT "$ENV{DESTDIR}" STREQUAL "")
    return()
endif()

function(_korvel_refresh what tool)
    find_program(program_${tool} ${tool})
    set(program ${program_${tool}})
    if(NOT program)
        message(STATUS "Not updating ${what}: ${tool} is missing")
        return()
    endif()
    message(STATUS "Updating ${what}")
    # Quiet unless it fails: update-mime-database warns of any prefix that desktops do not search.
    execute_process(COMMAND ${program} ${ARGN} RESULT_VARIABLE failed OUTPUT_VARIABLE said ERROR_VARIABLE said)
    if(failed)
        message(WARNING "${tool} failed (${failed}): ${said}")
    endif()
endfunction()

_korvel_refresh("the file types" update-mime-database "${KORVEL_DATA_DIR}/mime")
_korvel_refresh("the programs that open each file type" update-desktop-database -q "${KORVEL_DATA_DIR}/applications")
# Where a theme has an icon cache, an icon that it does not list stays unseen.
if(EXISTS "${KORVEL_DATA_DIR}/icons/hicolor/icon-theme.cache")
    _korvel_refresh("the icon cache" gtk-update-icon-cache -q -t -f "${KORVEL_DATA_DIR}/icons/hicolor")
endif()
