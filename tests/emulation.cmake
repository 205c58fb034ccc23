# emulation: the engine's reference renders on an emulated x86-64 processor.

# The engine's rendering is built twice on x86-64 (a baseline build and one for x86-64-v2
# processors), chosen as the program loads. This machine runs the second; here the first
# renders the references on an emulated processor without SSE4.1 (nor FMA, so the C
# library's maths takes its baseline paths too).
if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64" AND NOT CMAKE_CROSSCOMPILING AND TARNOVELLE_SANITIZER STREQUAL "")
    tarnovelle_add_test(engine.baseline_processor emulation
        sh ${CMAKE_CURRENT_SOURCE_DIR}/engine/baseline_processor.sh $<TARGET_FILE:engine_tests>)
    set_tests_properties(engine.baseline_processor PROPERTIES ENVIRONMENT TARNOVELLE_REFERENCE_RATE=44100 TIMEOUT 300)
endif()

tarnovelle_label_needs(emulation engine_tests)
