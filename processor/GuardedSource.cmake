# Guarded copies of framework sources, made at configure time.
#
# Where the framework's code has a fault that we must not ship (a crash on
# damaged input, an allocation on the audio thread), a format target compiles
# a copy of the framework's file with a few exact replacements instead of the
# original. Each replacement names the text it replaces; configuring fails when
# that text does not occur exactly once in the framework's file, so a framework
# update that moves or changes the guarded code gets a review instead of
# silently shipping unguarded.
#
#   zarn_guard_replace (<copy> <original> <replacement>)
#       Adds one replacement to the named copy. Pass code as bracket arguments
#       ([=[ ... ]=]) so that quotes, semicolons and backslashes stay as written.
#
#   zarn_write_guarded_copy (<copy> <framework file> <output file>)
#       Writes the framework file with every replacement of <copy> applied, in
#       the order they were added. The output is rewritten only when it changes,
#       so reconfiguring does not rebuild it; a change of the framework file
#       reconfigures.

include_guard (GLOBAL)

function (zarn_guard_replace copy original replacement)
    get_property (count GLOBAL PROPERTY ZARN_GUARD_${copy}_COUNT)
    if (NOT count)
        set (count 0)
    endif()
    set_property (GLOBAL PROPERTY ZARN_GUARD_${copy}_ORIGINAL_${count} "${original}")
    set_property (GLOBAL PROPERTY ZARN_GUARD_${copy}_REPLACEMENT_${count} "${replacement}")
    math (EXPR count "${count} + 1")
    set_property (GLOBAL PROPERTY ZARN_GUARD_${copy}_COUNT ${count})
endfunction()

function (zarn_write_guarded_copy copy source output)
    if (NOT EXISTS "${source}")
        message (FATAL_ERROR "Guarded copy ${copy}: the framework's file ${source} was not found")
    endif()

    file (READ "${source}" code)
    get_property (count GLOBAL PROPERTY ZARN_GUARD_${copy}_COUNT)
    if (NOT count)
        message (FATAL_ERROR "Guarded copy ${copy}: no replacements were added")
    endif()

    math (EXPR last "${count} - 1")
    foreach (i RANGE ${last})
        get_property (original GLOBAL PROPERTY ZARN_GUARD_${copy}_ORIGINAL_${i})
        get_property (replacement GLOBAL PROPERTY ZARN_GUARD_${copy}_REPLACEMENT_${i})

        # Occurrences: how much shorter the code gets without the original.
        string (REPLACE "${original}" "" without "${code}")
        string (LENGTH "${code}" codeLength)
        string (LENGTH "${without}" withoutLength)
        string (LENGTH "${original}" originalLength)
        math (EXPR occurrences "(${codeLength} - ${withoutLength}) / ${originalLength}")

        if (NOT occurrences EQUAL 1)
            message (FATAL_ERROR "Guarded copy ${copy}: ${source} holds ${occurrences} instead of one occurrence of\n"
                                 "${original}\nThe framework changed: review the guard in ${CMAKE_CURRENT_LIST_DIR}.")
        endif()

        string (REPLACE "${original}" "${replacement}" code "${code}")
    endforeach()

    file (WRITE "${output}.new" "${code}")
    configure_file ("${output}.new" "${output}" COPYONLY)
    set_property (DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${source}")
endfunction()
