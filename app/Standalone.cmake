# The plug-in target: one shared-code library (processor, engine, editor and the JUCE
# modules, compiled once) wrapped as JUCE's standalone application, VST3 and LV2.
#
# The standalone application (app/StandaloneApp.cpp) is JUCE's standalone window with
# the application name "Tarnovelle", which names the main window and the settings file
# "Tarnovelle.settings", and takes the processor's own bus layout.

set(TARNOVELLE_LV2_URI "https://orvanel.audio/plugins/tarnovelle")

# The Windows build (cross-compiled with MinGW-w64, scripts/build-windows) is the
# standalone app and the VST3; its programs carry the icon and version information that
# Explorer and the task bar show (the same artwork as the Linux menu entry).
if(WIN32)
    set(TARNOVELLE_FORMATS Standalone VST3)
    set(TARNOVELLE_ICON ICON_BIG ${CMAKE_SOURCE_DIR}/packaging/linux/icons/tarnovelle-256.png)
else()
    set(TARNOVELLE_FORMATS Standalone VST3 LV2)
    set(TARNOVELLE_ICON)
endif()

juce_add_plugin(Tarnovelle
    PRODUCT_NAME "Tarnovelle"
    COMPANY_NAME "Orvanel"
    COMPANY_WEBSITE "https://orvanel.audio"
    BUNDLE_ID "audio.orvanel.tarnovelle"
    VERSION 1.0.0
    IS_SYNTH TRUE
    NEEDS_MIDI_INPUT TRUE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS FALSE
    COPY_PLUGIN_AFTER_BUILD FALSE
    PLUGIN_MANUFACTURER_CODE Orvn
    PLUGIN_CODE Trnv
    VST3_CATEGORIES Instrument Synth
    LV2URI "${TARNOVELLE_LV2_URI}"
    ${TARNOVELLE_ICON}
    FORMATS ${TARNOVELLE_FORMATS})

target_sources(Tarnovelle PRIVATE
    processor/PluginProcessor.cpp
    processor/Parameters.cpp
    engine/SynthEngine.cpp
    editor/PluginEditor.cpp
    editor/Presets.cpp)

target_include_directories(Tarnovelle PUBLIC ${CMAKE_SOURCE_DIR})

target_compile_definitions(Tarnovelle PUBLIC
    # Debian's packaging replaces the LV2URI argument with the product name; the
    # generated defines header only sets this when it is not defined yet.
    JucePlugin_LV2URI="${TARNOVELLE_LV2_URI}"
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0
    JUCE_USE_MP3AUDIOFORMAT=0
    JUCE_USE_LAME_AUDIO_FORMAT=0
    JUCE_USE_WINDOWS_MEDIA_FORMAT=0
    $<$<PLATFORM_ID:Linux>:JUCE_JACK=1>
    $<$<PLATFORM_ID:Linux>:JUCE_ALSA=1>
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_MODAL_LOOPS_PERMITTED=1)

target_link_libraries(Tarnovelle
    PRIVATE
        juce::juce_audio_utils
        juce::juce_audio_formats
    PUBLIC
        juce::juce_recommended_config_flags
        juce::juce_recommended_warning_flags)

target_sources(Tarnovelle_Standalone PRIVATE ${CMAKE_CURRENT_LIST_DIR}/StandaloneApp.cpp)
target_compile_definitions(Tarnovelle_Standalone PRIVATE JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP=1)

# The app's own icon for its window and task bar entry (the same artwork as the desktop's
# menu entry), set on the window at start-up.
juce_add_binary_data(TarnovelleIcon
    HEADER_NAME TarnovelleIcon.h
    NAMESPACE TarnovelleIcon
    SOURCES ${CMAKE_SOURCE_DIR}/packaging/linux/icons/tarnovelle-256.png)
target_link_libraries(Tarnovelle_Standalone PRIVATE TarnovelleIcon)

if(WIN32)
    # Debian's JUCE has no bundled zlib, libpng or libjpeg: link the target's own, and
    # link everything statically so that no MinGW DLL has to ship beside the programs.
    find_package(ZLIB REQUIRED)
    find_package(PNG REQUIRED)
    find_package(JPEG REQUIRED)
    target_link_libraries(Tarnovelle PUBLIC PNG::PNG JPEG::JPEG ZLIB::ZLIB)
    target_link_options(Tarnovelle INTERFACE -static -static-libgcc -static-libstdc++)
endif()

if(TARGET Tarnovelle_LV2)
    # Make the generated LV2 bundle validate against the LV2 schemas (see the script).
    add_custom_command(TARGET Tarnovelle_LV2 POST_BUILD
        COMMAND ${CMAKE_COMMAND}
            "-DBUNDLE=$<GENEX_EVAL:$<TARGET_PROPERTY:Tarnovelle_LV2,JUCE_PLUGIN_ARTEFACT_FILE>>"
            -P ${CMAKE_CURRENT_LIST_DIR}/FixLv2Bundle.cmake
        VERBATIM)
endif()

# Properties that anything built on the shared code (tests, tools, benchmark) needs to
# compile against the same JUCE configuration without compiling the modules again.
function(tarnovelle_use_shared_code target)
    target_include_directories(${target} PRIVATE
        $<TARGET_PROPERTY:Tarnovelle,INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} PRIVATE
        $<TARGET_PROPERTY:Tarnovelle,COMPILE_DEFINITIONS>)
    target_link_libraries(${target} PRIVATE Tarnovelle)
endfunction()

# cmake --install: the plug-ins into the user's standard folders, the app into <prefix>/bin.
if(TARGET Tarnovelle_VST3)
    set(TARNOVELLE_VST3_INSTALL_DIR "$ENV{HOME}/.vst3" CACHE PATH "Where cmake --install puts the VST3 bundle")
    install(DIRECTORY "$<GENEX_EVAL:$<TARGET_PROPERTY:Tarnovelle_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>"
            DESTINATION "${TARNOVELLE_VST3_INSTALL_DIR}" USE_SOURCE_PERMISSIONS)
endif()
if(TARGET Tarnovelle_LV2)
    set(TARNOVELLE_LV2_INSTALL_DIR "$ENV{HOME}/.lv2" CACHE PATH "Where cmake --install puts the LV2 bundle")
    install(DIRECTORY "$<GENEX_EVAL:$<TARGET_PROPERTY:Tarnovelle_LV2,JUCE_PLUGIN_ARTEFACT_FILE>>"
            DESTINATION "${TARNOVELLE_LV2_INSTALL_DIR}" USE_SOURCE_PERMISSIONS)
endif()
install(PROGRAMS "$<TARGET_FILE:Tarnovelle_Standalone>" DESTINATION bin)
