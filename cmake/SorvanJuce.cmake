# How every JUCE-based target of the project is configured. Debian's JUCE ships the
# modules without their bundled codecs and image libraries, so the system's FLAC, Ogg,
# Vorbis, zlib, PNG and JPEG are linked instead.
find_package(PkgConfig REQUIRED)
pkg_check_modules(SORVAN_SYSTEM_CODECS REQUIRED IMPORTED_TARGET
    flac vorbis vorbisfile vorbisenc ogg zlib libpng libjpeg)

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
    JUCE_SILENCE_XCODE_15_LINKER_WARNING=1)

set(SORVAN_JUCE_MODULES
    juce::juce_core juce::juce_events juce::juce_data_structures juce::juce_graphics
    juce::juce_gui_basics juce::juce_gui_extra juce::juce_audio_basics juce::juce_audio_processors
    juce::juce_audio_formats juce::juce_audio_devices juce::juce_audio_utils juce::juce_dsp juce::juce_opengl)

# Applies the project's JUCE settings to a target that compiles the modules itself.
function(sorvan_use_juce target)
    target_compile_definitions(${target} PUBLIC ${SORVAN_JUCE_DEFINITIONS})
    target_link_libraries(${target} PUBLIC PkgConfig::SORVAN_SYSTEM_CODECS)
endfunction()

# A program that loads the built VST3 and LV2 bundles through JUCE's own plug-in hosting:
# it compiles the modules once more with hosting on (the plug-in itself must not carry it)
# and learns where the bundles are.
function(sorvan_host_built_bundles target)
    target_link_libraries(${target} PRIVATE juce::juce_audio_processors juce::juce_recommended_config_flags)
    sorvan_use_juce(${target})
    target_compile_definitions(${target} PRIVATE
        JUCE_PLUGINHOST_VST3=1
        JUCE_PLUGINHOST_LV2=1
        JUCE_STANDALONE_APPLICATION=0
        JUCE_MODAL_LOOPS_PERMITTED=0
        SORVAN_VST3_BUNDLE="$<GENEX_EVAL:$<TARGET_PROPERTY:SorvanPlugin_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>"
        SORVAN_LV2_BUNDLE="$<GENEX_EVAL:$<TARGET_PROPERTY:SorvanPlugin_LV2,JUCE_PLUGIN_ARTEFACT_FILE>>"
        SORVAN_LV2_URI="$<TARGET_PROPERTY:SorvanPlugin,JUCE_LV2URI>")
    add_dependencies(${target} SorvanPlugin_VST3 SorvanPlugin_LV2)
endfunction()
