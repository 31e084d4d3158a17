# How the project builds JUCE. Every JUCE module is compiled once per configuration into a
# static library, and every target of ours links the libraries instead of compiling the
# modules again:
#   sorvan_juce          the product's configuration: the plug-in, the framework, the match
#                        file layer, the tests, the benchmarks and the snapshot tool;
#   sorvan_juce_hosting  the same, with juce_audio_processors compiled once more with plug-in
#                        hosting on, for the programs that load the built bundles as a host
#                        does (the plug-in itself must not carry hosting). The modules below
#                        juce_audio_processors do not depend on hosting and come from the
#                        product's build of them (sorvan_juce_base).
# Debian's JUCE ships the modules without their bundled codecs and image libraries, so the
# system's FLAC, Ogg, Vorbis, zlib, PNG and JPEG are linked instead.
find_package(PkgConfig REQUIRED)
pkg_check_modules(SORVAN_SYSTEM_CODECS REQUIRED IMPORTED_TARGET
    flac vorbis vorbisfile vorbisenc ogg zlib libpng libjpeg)

# The module settings every translation unit that sees a JUCE header must agree on.
set(SORVAN_JUCE_DEFINITIONS
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_USE_FLAC=1
    JUCE_USE_OGGVORBIS=1
    JUCE_USE_MP3AUDIOFORMAT=1
    JUCE_INCLUDE_FLAC_CODE=0
    JUCE_INCLUDE_OGGVORBIS_CODE=0
    JUCE_INCLUDE_ZLIB_CODE=0
    JUCE_INCLUDE_PNGLIB_CODE=0
    JUCE_INCLUDE_JPEGLIB_CODE=0
    JUCE_MODAL_LOOPS_PERMITTED=0
    JUCE_SILENCE_XCODE_15_LINKER_WARNING=1)

# The modules that juce_audio_processors builds on, and the product's others.
set(SORVAN_JUCE_BASE_MODULES
    juce_core juce_events juce_data_structures juce_graphics juce_gui_basics juce_gui_extra
    juce_audio_basics)
set(SORVAN_JUCE_PRODUCT_MODULES
    juce_audio_processors juce_audio_formats juce_audio_devices juce_audio_utils juce_dsp
    juce_opengl)

# A JUCE module target carries its sources as usage requirements, so every target linking it
# would compile the module again. Take the sources off the module targets once; only the
# libraries below compile them, and the module targets keep passing on their include paths,
# definitions and system libraries.
foreach(module IN LISTS SORVAN_JUCE_BASE_MODULES SORVAN_JUCE_PRODUCT_MODULES)
    get_target_property(sources ${module} INTERFACE_SOURCES)
    set(SORVAN_${module}_SOURCES ${sources})
    set_property(TARGET ${module} PROPERTY INTERFACE_SOURCES "")
endforeach()

# Builds one module library from the modules named after BUILDS, on top of the libraries
# named after ON. The modules are not instrumented by a sanitizer build: they are created
# before the sanitizer options apply (see the top-level CMakeLists.txt), so a sanitizer build
# reuses the release build's compiled modules through the compiler cache.
function(sorvan_add_juce_library target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "BUILDS;ON")
    set(sources)
    set(modules)
    foreach(module IN LISTS arg_BUILDS)
        list(APPEND sources ${SORVAN_${module}_SOURCES})
        list(APPEND modules juce::${module})
    endforeach()
    add_library(${target} STATIC ${sources})
    target_link_libraries(${target}
        PUBLIC ${arg_ON} ${modules} PkgConfig::SORVAN_SYSTEM_CODECS
        PRIVATE juce::juce_recommended_config_flags)
    target_compile_definitions(${target} PUBLIC ${SORVAN_JUCE_DEFINITIONS})
    # The plug-in's binaries export only their entry points, as JUCE's own wrappers expect:
    # two plug-ins built on different JUCE versions must not bind to each other's symbols.
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    sorvan_hide_symbols(${target})
endfunction()

sorvan_add_juce_library(sorvan_juce_base BUILDS ${SORVAN_JUCE_BASE_MODULES})
sorvan_add_juce_library(sorvan_juce BUILDS ${SORVAN_JUCE_PRODUCT_MODULES} ON sorvan_juce_base)
sorvan_add_juce_library(sorvan_juce_hosting BUILDS juce_audio_processors ON sorvan_juce_base)
target_compile_definitions(sorvan_juce_hosting PUBLIC
    JUCE_PLUGINHOST_VST3=1
    JUCE_PLUGINHOST_LV2=1)
# Only test and measuring programs host: frame pointers let a sanitizer's report walk up
# through the bundled LV2 host to the call that leaked, which its suppressions name.
target_compile_options(sorvan_juce_hosting PRIVATE -fno-omit-frame-pointer)

# No precompiled JUCE header: one of all the modules' headers is about 290 MB, and every
# unit that maps it pays for the pages it touches, which on the machines here cost as much
# as parsing the few headers the unit includes (bench/ci-cost.md has the figures).

# A program that loads the built VST3 and LV2 bundles through JUCE's own plug-in hosting,
# and learns where the bundles are.
function(sorvan_host_built_bundles target)
    target_link_libraries(${target} PRIVATE sorvan_juce_hosting)
    target_compile_definitions(${target} PRIVATE
        SORVAN_VST3_BUNDLE="$<GENEX_EVAL:$<TARGET_PROPERTY:SorvanPlugin_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>"
        SORVAN_LV2_BUNDLE="$<GENEX_EVAL:$<TARGET_PROPERTY:SorvanPlugin_LV2,JUCE_PLUGIN_ARTEFACT_FILE>>"
        SORVAN_LV2_URI="$<TARGET_PROPERTY:SorvanPlugin,JUCE_LV2URI>")
    add_dependencies(${target} SorvanPlugin_VST3 SorvanPlugin_LV2)
endfunction()
