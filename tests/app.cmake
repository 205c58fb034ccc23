# app: the standalone app and editor windows under a private virtual display.

# The real standalone app under a virtual display; its screenshot lands in the build folder.
tarnovelle_add_test(app.standalone_window app
    bash ${CMAKE_CURRENT_SOURCE_DIR}/app/standalone_window.sh
        $<TARGET_FILE:Tarnovelle_Standalone> ${CMAKE_BINARY_DIR}/standalone-window.png)
set_tests_properties(app.standalone_window PROPERTIES ENVIRONMENT "TARNOVELLE_SLOWNESS=${TARNOVELLE_SLOWNESS}" TIMEOUT 120)

# Editors opened in real windows, 200 times, while audio runs.
tarnovelle_add_test(app.editor_windows app
    bash ${CMAKE_CURRENT_SOURCE_DIR}/app/with_display.sh
        $<TARGET_FILE:editor_tests> --gtest_filter=Concurrency.EditorOpenedAndClosedWhileAudioRuns)
set_tests_properties(app.editor_windows PROPERTIES TIMEOUT 300)
tarnovelle_add_test(app.editor_accessibility app
    bash ${CMAKE_CURRENT_SOURCE_DIR}/app/with_display.sh
        $<TARGET_FILE:editor_tests> --gtest_filter=EditorAccessibility.*)
set_tests_properties(app.editor_accessibility PROPERTIES TIMEOUT 120)

tarnovelle_add_test(app.vst3_editor_windows app
    bash ${CMAKE_CURRENT_SOURCE_DIR}/app/with_display.sh
        $<TARGET_FILE:vst3_host_tests> --gtest_filter=Vst3Host.Editor*)
set_tests_properties(app.vst3_editor_windows PROPERTIES TIMEOUT 300)

tarnovelle_add_test(app.clap_panel_windows app
    bash ${CMAKE_CURRENT_SOURCE_DIR}/app/with_display.sh
        $<TARGET_FILE:clap_host_tests> --gtest_filter=ClapHostPanel.*)
set_tests_properties(app.clap_panel_windows PROPERTIES TIMEOUT 300)

# Helpers of the app-level tests: a JACK recorder and a settings-file tool.
add_executable(jack_probe app/JackProbe.cpp)
target_link_libraries(jack_probe PRIVATE jack pthread)
add_executable(settings_tool app/SettingsTool.cpp)
tarnovelle_use_shared_code(settings_tool)

tarnovelle_add_test(app.standalone_on_jack app
    bash ${CMAKE_CURRENT_SOURCE_DIR}/app/standalone_jack.sh
        $<TARGET_FILE:Tarnovelle_Standalone> $<TARGET_FILE:jack_probe> $<TARGET_FILE:settings_tool>)
set_tests_properties(app.standalone_on_jack PROPERTIES ENVIRONMENT "TARNOVELLE_SLOWNESS=${TARNOVELLE_SLOWNESS}" TIMEOUT ${TARNOVELLE_APP_TEST_TIMEOUT} RUN_SERIAL TRUE)
# The app tests that need the settings-file tool beside the app.
foreach(name bad_settings quit_paths screens midi_learn presets undo)
    tarnovelle_add_test(app.standalone_${name} app
        bash ${CMAKE_CURRENT_SOURCE_DIR}/app/standalone_${name}.sh
            $<TARGET_FILE:Tarnovelle_Standalone> $<TARGET_FILE:settings_tool>)
    set_tests_properties(app.standalone_${name} PROPERTIES
        ENVIRONMENT "TARNOVELLE_SLOWNESS=${TARNOVELLE_SLOWNESS}" TIMEOUT ${TARNOVELLE_APP_TEST_TIMEOUT})
endforeach()

# Screen readers (tests/accessibility/): the app's tree as one walks it, then Orca itself.
tarnovelle_add_test(app.standalone_screen_reader app
    bash ${CMAKE_CURRENT_SOURCE_DIR}/accessibility/standalone_screen_reader.sh
        $<TARGET_FILE:Tarnovelle_Standalone> $<TARGET_FILE:settings_tool>)
set_tests_properties(app.standalone_screen_reader PROPERTIES
    ENVIRONMENT "TARNOVELLE_SLOWNESS=${TARNOVELLE_SLOWNESS}" TIMEOUT ${TARNOVELLE_APP_TEST_TIMEOUT})
tarnovelle_add_test(app.standalone_orca app
    bash ${CMAKE_CURRENT_SOURCE_DIR}/accessibility/standalone_orca.sh $<TARGET_FILE:Tarnovelle_Standalone>)
# Orca allows one of itself per user: the two tests that start it take turns.
set_tests_properties(app.standalone_orca PROPERTIES
    ENVIRONMENT "TARNOVELLE_SLOWNESS=${TARNOVELLE_SLOWNESS}" TIMEOUT ${TARNOVELLE_APP_TEST_TIMEOUT}
    RESOURCE_LOCK orca)

# The plug-in's panels heard in hosts: two VST3 instances in the JUCE-made host, the LV2
# panel in jalv.
tarnovelle_add_test(app.plugin_screen_reader app
    bash ${CMAKE_CURRENT_SOURCE_DIR}/accessibility/plugin_screen_reader.sh $<TARGET_FILE:vst3_host_tests>
        "$<GENEX_EVAL:$<TARGET_PROPERTY:Tarnovelle_LV2,JUCE_PLUGIN_ARTEFACT_FILE>>")
set_tests_properties(app.plugin_screen_reader PROPERTIES
    ENVIRONMENT "TARNOVELLE_SLOWNESS=${TARNOVELLE_SLOWNESS};TARNOVELLE_SANITIZER=${TARNOVELLE_SANITIZER}"
    TIMEOUT ${TARNOVELLE_APP_TEST_TIMEOUT} RESOURCE_LOCK orca)

tarnovelle_label_needs(app Tarnovelle_Standalone Tarnovelle_LV2 editor_tests vst3_host_tests clap_host_tests jack_probe
    settings_tool)
