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

# Our targets compile their files in batches: one translation unit includes up to
# SORVAN_BATCH_SIZE of a target's files, so JUCE's and GoogleTest's headers, which are most
# of what a unit of ours costs, are parsed once per batch instead of once per file. CMake's
# own UNITY_BUILD does the same, but includes the files by their absolute paths: every batch
# would then miss the compiler cache in a clone in another folder. These batches name their
# files relative to the source tree.
# A file that needs flags of its own, is generated, or lies outside the source tree is
# compiled alone, and so is one named to sorvan_compile_alone() or with
# SKIP_UNITY_BUILD_INCLUSION set: one that includes Xlib (its macros rename JUCE's
# identifiers), or one whose own names would meet another file's in a batch and rename or
# overload them. A target with the property SORVAN_FILE_BY_FILE is left as it is.
option(SORVAN_BATCH_BUILD "Compile our targets' files in batches: a whole build takes a fraction of the time, a rebuild after one edit recompiles its batch" ON)
set(SORVAN_BATCH_SIZE 8 CACHE STRING "Most files in one batch")

# Files (relative to the calling folder) that are never put in a batch.
function(sorvan_compile_alone)
    foreach(file IN LISTS ARGN)
        get_filename_component(path ${file} ABSOLUTE)
        set_property(GLOBAL APPEND PROPERTY SORVAN_COMPILED_ALONE ${path})
    endforeach()
endfunction()

# Files (relative to the calling folder) that share batches only with each other, in any
# target that compiles them.
function(sorvan_batch_apart)
    foreach(file IN LISTS ARGN)
        get_filename_component(path ${file} ABSOLUTE)
        set_property(GLOBAL PROPERTY SORVAN_BATCH_APART:${path} ON)
    endforeach()
endfunction()

function(sorvan_compile_in_batches target)
    get_target_property(kind ${target} TYPE)
    get_target_property(imported ${target} IMPORTED)
    get_target_property(alone ${target} SORVAN_FILE_BY_FILE)
    if(NOT kind MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$"
            OR imported OR alone)
        return()
    endif()
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    get_target_property(binary_dir ${target} BINARY_DIR)
    get_property(alone_files GLOBAL PROPERTY SORVAN_COMPILED_ALONE)
    set(kept)
    set(batched)
    foreach(source IN LISTS sources)
        set(batchable OFF)
        if(NOT source MATCHES "\\$<" AND source MATCHES "\\.(cpp|cc|cxx)$")
            get_filename_component(path ${source} ABSOLUTE BASE_DIR ${source_dir})
            cmake_path(IS_PREFIX CMAKE_SOURCE_DIR "${path}" NORMALIZE inside)
            cmake_path(IS_PREFIX CMAKE_BINARY_DIR "${path}" NORMALIZE built)
            if(inside AND NOT built)
                set(batchable ON)
            endif()
            if(path IN_LIST alone_files)
                set(batchable OFF)
            endif()
            foreach(property GENERATED HEADER_FILE_ONLY SKIP_UNITY_BUILD_INCLUSION
                    COMPILE_OPTIONS COMPILE_DEFINITIONS COMPILE_FLAGS INCLUDE_DIRECTORIES)
                get_source_file_property(value ${source} TARGET_DIRECTORY ${target} ${property})
                if(value)
                    set(batchable OFF)
                endif()
            endforeach()
        endif()
        if(batchable)
            list(APPEND batched ${path})
        else()
            list(APPEND kept ${source})
        endif()
    endforeach()
    # The files kept apart (sorvan_batch_apart) are batched among themselves.
    set(groups)
    foreach(path IN LISTS batched)
        get_property(apart GLOBAL PROPERTY SORVAN_BATCH_APART:${path})
        if(apart)
            list(APPEND groups apart)
        else()
            list(APPEND groups rest)
        endif()
    endforeach()
    set(number 0)
    foreach(wanted apart rest)
        set(files)
        foreach(path group IN ZIP_LISTS batched groups)
            if(group STREQUAL wanted)
                list(APPEND files ${path})
            endif()
        endforeach()
        list(LENGTH files count)
        if(count EQUAL 1)
            list(APPEND kept ${files})
        endif()
        if(count LESS 2)
            continue()
        endif()
        # Batches of even size, in the order the files are listed (a folder's files together).
        math(EXPR batches "(${count} + ${SORVAN_BATCH_SIZE} - 1) / ${SORVAN_BATCH_SIZE}")
        set(index 0)
        foreach(batch RANGE 1 ${batches})
            math(EXPR end "${count} * ${batch} / ${batches}")
            math(EXPR number "${number} + 1")
            set(content "// Generated by the build: a batch of ${target}'s files, compiled as one unit.\n")
            while(index LESS end)
                list(GET files ${index} path)
                file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR} ${path})
                string(APPEND content "#include \"${relative}\"\n")
                math(EXPR index "${index} + 1")
            endwhile()
            # Written only when it changes, so a new configure does not recompile every batch.
            set(unit ${binary_dir}/${target}_batches/batch${number}.cpp)
            file(CONFIGURE OUTPUT ${unit} CONTENT "${content}" @ONLY)
            list(APPEND kept ${unit})
        endforeach()
    endforeach()
    if(number EQUAL 0)
        return()
    endif()
    set_property(TARGET ${target} PROPERTY SOURCES ${kept})
    # The batches find the files through the source tree's root. GCC warns of a type with
    # internal linkage used by one with external linkage when they are declared in an
    # included file (a header would give each unit its own type); a batch's files are each
    # compiled once, as before.
    target_include_directories(${target} BEFORE PRIVATE ${CMAKE_SOURCE_DIR})
    target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
endfunction()

# Applies the batches to every target defined in a folder and the folders below it.
function(sorvan_compile_in_batches_under dir)
    if(NOT SORVAN_BATCH_BUILD)
        return()
    endif()
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
        sorvan_compile_in_batches(${target})
    endforeach()
    get_property(folders DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(folder IN LISTS folders)
        sorvan_compile_in_batches_under(${folder})
    endforeach()
endfunction()
