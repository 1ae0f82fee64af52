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
#   zarn_guard_entry_point (<copy> <declaration> <body start> <arguments> <failure>)
#       Makes the framework's member function that a host calls answer <failure>
#       when its work throws, instead of letting the exception reach the host.
#       <declaration> is the function's declaration from its return type to
#       "override" and <body start> the text after it up to some of its body
#       (enough to tell apart functions of one name in different classes), both
#       exactly as written; <arguments> is the call's argument list. The
#       function becomes a call of zarn::answerOnException (ExceptionBoundary.h)
#       on a copy of itself named unguarded<Name>, which is not virtual and keeps
#       the original body. A <failure> of "void" makes a function that answers
#       nothing end the exception (zarn::ignoreExceptions).
#
#   zarn_write_guarded_copy (<copy> <framework file> <output file>)
#       Writes the framework file with every replacement of <copy> applied, in
#       the order they were added. The output is rewritten only when it changes,
#       so reconfiguring does not rebuild it; a change of the framework file
#       reconfigures.
#
#   zarn_compile_guarded_source (<interface target> <framework file> <guarded file>)
#       Makes the targets that use the framework's interface library (a format
#       wrapper's, such as juce_audio_plugin_client_LV2) compile the guarded file
#       in place of the framework's; fails configuring when the framework file is
#       not among the library's sources.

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

function (zarn_guard_entry_point copy declaration bodyStart arguments failure)
    if (NOT declaration MATCHES " override$" OR NOT declaration MATCHES "([A-Za-z_][A-Za-z0-9_]*) ?\\(")
        message (FATAL_ERROR "Guarded copy ${copy}: not the declaration of an overriding member function:\n${declaration}")
    endif()
    set (name "${CMAKE_MATCH_1}")
    string (SUBSTRING "${name}" 0 1 initial)
    string (TOUPPER "${initial}" initial)
    string (SUBSTRING "${name}" 1 -1 rest)
    set (unguarded "unguarded${initial}${rest}")

    # The copy that keeps the body: neither an entry point nor virtual.
    string (REPLACE "PLUGIN_API " "" body "${declaration}")
    string (REGEX REPLACE " override$" "" body "${body}")
    string (REGEX REPLACE "${name}( ?\\()" "${unguarded}\\1" body "${body}")

    if (NOT bodyStart MATCHES "^\n *")
        message (FATAL_ERROR "Guarded copy ${copy}: the body of ${name} must start on a line of its own")
    endif()
    set (indent "${CMAKE_MATCH_0}")

    if (failure STREQUAL "void")
        set (call "{ zarn::ignoreExceptions ([&] { ${unguarded} (${arguments}); }); }")
    else()
        set (call "{ return zarn::answerOnException (${failure}, [&] { return ${unguarded} (${arguments}); }); }")
    endif()

    zarn_guard_replace (${copy} "${declaration}${bodyStart}" "${declaration} ${call}${indent}${body}${bodyStart}")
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

function (zarn_compile_guarded_source target original guarded)
    if (NOT TARGET ${target})
        message (FATAL_ERROR "The framework's target ${target} was not found")
    endif()

    get_target_property (sources ${target} INTERFACE_SOURCES)
    list (FIND sources "${original}" entry)
    if (entry EQUAL -1)
        message (FATAL_ERROR "The sources of ${target} changed (${original} is not among them): "
                             "review the guard in ${CMAKE_CURRENT_LIST_DIR}")
    endif()
    list (REMOVE_AT sources ${entry})
    list (INSERT sources ${entry} "${guarded}")
    set_property (TARGET ${target} PROPERTY INTERFACE_SOURCES "${sources}")
endfunction()
