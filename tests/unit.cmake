# unit: the engine, processor, editor and renderer, headless, in seconds.

# The engine's tests: the engine library on JUCE's core and audio basics alone, with no
# GUI runtime, no message loop and no X11.
add_executable(engine_tests
    engine/BlockTests.cpp
    engine/MidiTests.cpp
    engine/RenderTests.cpp
    engine/OutputStageTests.cpp
    engine/ReferenceRenderTests.cpp
    engine/PlayingTests.cpp
    engine/CleanOscillatorTests.cpp)
target_compile_definitions(engine_tests PRIVATE TARNOVELLE_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data")
target_link_libraries(engine_tests PRIVATE tarnovelle_engine tarnovelle_juce_basics GTest::gtest GTest::gtest_main)
gtest_discover_tests(engine_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS unit)
tarnovelle_label_needs(unit engine_tests)

# The voices' maths replicas against the C library: here every 4099th float of each
# domain, the known-answer check and the library's build (every float: tests/maths.cmake).
# The reference renders once more through the library's own calls, as where no replica runs.
add_executable(maths_tests maths/LibraryMathsTests.cpp)
target_link_libraries(maths_tests PRIVATE tarnovelle_engine tarnovelle_juce_basics GTest::gtest GTest::gtest_main)
gtest_discover_tests(maths_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS unit)
tarnovelle_label_needs(unit maths_tests)
tarnovelle_add_test(engine.reference_renders_by_library_calls unit
    $<TARGET_FILE:engine_tests> --gtest_filter=ReferenceRenders.*)
set_tests_properties(engine.reference_renders_by_library_calls PROPERTIES ENVIRONMENT TARNOVELLE_MATHS=library)

tarnovelle_add_test_executable(processor_tests
    processor/HostContractTests.cpp
    processor/StateTests.cpp
    processor/BlockDriverTests.cpp
    processor/AllocationTests.cpp
    processor/ParameterGridTests.cpp
    processor/TuningTests.cpp
    support/AllocationCounter.cpp)

tarnovelle_add_test_executable(library_tests
    library/LibraryTests.cpp)
target_link_libraries(library_tests PRIVATE tarnovelle-library-measure)
target_compile_definitions(library_tests PRIVATE TARNOVELLE_LIBRARY_DIR="${TARNOVELLE_LIBRARY_DIR}")
add_dependencies(library_tests tarnovelle-library)

tarnovelle_add_test_executable(tools_tests
    tools/RendererTests.cpp)
target_compile_definitions(tools_tests PRIVATE
    TARNOVELLE_RENDER_PATH="$<TARGET_FILE:tarnovelle-render>"
    TARNOVELLE_README_PATH="${CMAKE_SOURCE_DIR}/README.md")
add_dependencies(tools_tests tarnovelle-render)
tarnovelle_add_test(tools.render_interrupted unit
    bash ${CMAKE_CURRENT_SOURCE_DIR}/tools/render_interrupt.sh
        $<TARGET_FILE:tarnovelle-render> ${CMAKE_SOURCE_DIR}/tools/demo/demo-phrase.mid)
set_tests_properties(tools.render_interrupted PROPERTIES TIMEOUT 120)

# The app's own parts that run headless: MIDI learn, against the table of its rules that
# the web page's test runs too (data/midi-learn-cases.tsv).
tarnovelle_add_test_executable(app_tests
    app/MidiLearnTests.cpp
    ${CMAKE_SOURCE_DIR}/app/MidiLearn.cpp)

tarnovelle_add_test_executable(editor_tests
    ${CMAKE_SOURCE_DIR}/app/MidiLearn.cpp
    editor/EditorTests.cpp
    accessibility/AccessibilityTests.cpp
    editor/ConcurrencyTests.cpp
    editor/UndoTests.cpp
    accessibility/AtspiBridgeTests.cpp
    FILTER -EditorAccessibility.*)

# Fuzz targets. In a fuzzer build they are libFuzzer programs (scripts/fuzz); in every
# other build a small replay main runs them over their committed seed corpora.
foreach(kind State Block)
    string(TOLOWER ${kind} target)
    set(name ${target}_fuzzer)
    if(TARNOVELLE_SANITIZER STREQUAL "fuzzer")
        add_executable(${name} fuzz/${kind}Fuzzer.cpp)
        target_link_options(${name} PRIVATE -fsanitize=fuzzer)
        set(replay_args -runs=0)
    else()
        add_executable(${name} fuzz/${kind}Fuzzer.cpp fuzz/ReplayMain.cpp)
        set(replay_args)
    endif()
    tarnovelle_use_shared_code(${name})
    if(target STREQUAL "block")
        target_sources(${name} PRIVATE support/AllocationCounter.cpp)
    endif()
    tarnovelle_add_test(fuzz.${target}.seeds unit
        ${name} ${replay_args} ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/${target})
    set_tests_properties(fuzz.${target}.seeds PROPERTIES ENVIRONMENT "${TARNOVELLE_HEADLESS_ENV}")
    tarnovelle_label_needs(unit ${name})
endforeach()

# The record mode of the reference renders: for a change of sound that is meant, one
# command writes the new digests into tests/data/render-digests.tsv, and its diff is
# reviewed like any other change.
add_custom_target(tarnovelle-record-digests
    COMMAND ${CMAKE_COMMAND} -E env TARNOVELLE_RECORD_DIGESTS=1
        $<TARGET_FILE:engine_tests> --gtest_filter=ReferenceRenders.EveryRenderKeepsItsRecordedBits
    DEPENDS engine_tests
    COMMENT "Recording the reference renders' digests into tests/data/render-digests.tsv"
    VERBATIM)

# The documentation against the tree: the labels above in both READMEs, and every top
# folder in the README's layout table.
tarnovelle_add_test(docs.labels_and_layout unit
    ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/docs/docs_test.py
        --source ${CMAKE_SOURCE_DIR} --labels ${CMAKE_CURRENT_BINARY_DIR}/labels.txt)
