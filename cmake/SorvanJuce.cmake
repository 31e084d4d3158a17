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
