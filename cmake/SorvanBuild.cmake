# Build settings shared by every target of ours.

# A second build on the same machine recompiles only what changed.
# The precompiled headers need ccache's leave to trust them by their content. In depend mode
# ccache takes the headers a unit read from the compiler's own dependency file instead of
# running the preprocessor once more on every miss, which on a first build cost about a tenth
# of the compile. The base directory makes the paths ccache hashes relative to the source
# tree, so a clone in another folder builds from the same cache. Units built with debug
# information (the sanitizer build, the thread-sanitizer test, the profiling programs) name
# their folders relative to the source tree too: ccache then hashes that relative folder
# instead of the absolute one, and an object taken from another clone's entry says nothing
# about where that clone was.
find_program(SORVAN_CCACHE ccache)
if(SORVAN_CCACHE)
    foreach(lang C CXX)
        if(NOT CMAKE_${lang}_COMPILER_LAUNCHER)
            set(CMAKE_${lang}_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env
                CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
                CCACHE_DEPEND=1 CCACHE_BASEDIR=${CMAKE_SOURCE_DIR} ${SORVAN_CCACHE})
        endif()
    endforeach()
    add_compile_options(-fdebug-prefix-map=${CMAKE_SOURCE_DIR}=.)
endif()

# Sanitizers for our own code, e.g. -DSORVAN_SANITIZE=address,undefined. They apply to the
# targets created after sorvan_instrument_what_follows() is called.
set(SORVAN_SANITIZE "" CACHE STRING "Sanitizers for the project's own code (address,undefined), empty for none")

macro(sorvan_instrument_what_follows)
    if(SORVAN_SANITIZE)
        # A sanitizer build is for checking, not speed: -O1 keeps the stacks readable and
        # the compile short. The engine and the match core are built at -O2 (see below), so
        # the long renders of their tests stay quick.
        add_compile_options(-fsanitize=${SORVAN_SANITIZE} -fno-omit-frame-pointer -O1 -g1)
        add_link_options(-fsanitize=${SORVAN_SANITIZE})
    endif()
endmacro()

# The engine and the match core's optimisation. Under the sanitizers -O3 took twice as long
# to compile as -O2 (40 s for the eight-lane chunk alone) and made their tests no faster.
if(SORVAN_SANITIZE)
    set(SORVAN_HOT_OPTIMIZE -O2)
else()
    set(SORVAN_HOT_OPTIMIZE -O3)
endif()

# Code that goes into the plug-in's binaries exports nothing but their entry points.
function(sorvan_hide_symbols target)
    set_target_properties(${target} PROPERTIES
        C_VISIBILITY_PRESET hidden
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON)
endfunction()
