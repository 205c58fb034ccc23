# daw: the plug-ins in Ardour.

# Both plug-ins in Ardour, headless (ardour7-lua): played from a MIDI region, set, saved,
# loaded, automated and exported, each export compared with the renderer's. A plug-in
# built with a sanitizer cannot load into a host that was built without one.
foreach(format LV2 VST3)
    string(TOLOWER ${format} name)
    if(NOT TARNOVELLE_SANITIZER STREQUAL "")
        tarnovelle_add_skipped_test(hosts.ardour_${name} daw "a sanitizer build cannot load into Ardour")
        continue()
    endif()
    tarnovelle_add_test(hosts.ardour_${name} daw
        ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/hosts/ardour/ardour_session_test.py
            --format ${name}
            --bundle "$<GENEX_EVAL:$<TARGET_PROPERTY:Tarnovelle_${format},JUCE_PLUGIN_ARTEFACT_FILE>>"
            --render $<TARGET_FILE:tarnovelle-render>
            --phrase ${CMAKE_SOURCE_DIR}/tools/demo/demo-phrase.mid
            --parameters ${CMAKE_CURRENT_SOURCE_DIR}/data/published-parameters-1.0.0.tsv
            --record ${CMAKE_CURRENT_SOURCE_DIR}/data/ardour-session-1.0.0-${name}
            --library ${TARNOVELLE_LIBRARY_DIR}
            --work ${CMAKE_CURRENT_BINARY_DIR}/ardour-${name})
    set_tests_properties(hosts.ardour_${name} PROPERTIES TIMEOUT 600)
endforeach()

tarnovelle_label_needs(daw Tarnovelle_LV2 Tarnovelle_VST3 tarnovelle-render tarnovelle-library)
