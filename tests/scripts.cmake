# scripts: the commands the README names that no other test runs, in their quickest form.
# scripts/sanitize is chosen for CI in its --links form: linking the LV2 module under
# AddressSanitizer is what broke when the engine's objects were not position-independent,
# and, unoptimised, it costs about 3.5 minutes from nothing (seconds with a warm ccache),
# where the whole sanitizer suite (scripts/sanitize all) costs most of an hour and the same
# link of both modules in the suite's own build type 11 minutes; the other scripts are run
# by the tests of their own labels (package, windows, web) or are interactive (run, soak,
# fuzz).
if(TARNOVELLE_SANITIZER STREQUAL "")
    tarnovelle_add_test(scripts.sanitize_links scripts
        ${CMAKE_COMMAND} -E env TARNOVELLE_SKIP_SETUP=1 TARNOVELLE_SANITIZE_DIR=${CMAKE_CURRENT_BINARY_DIR}/sanitize
            bash ${CMAKE_SOURCE_DIR}/scripts/sanitize asan --links)
    set_tests_properties(scripts.sanitize_links PROPERTIES TIMEOUT 2400 RUN_SERIAL TRUE)
else()
    tarnovelle_add_skipped_test(scripts.sanitize_links scripts "a sanitizer build does not check the sanitizer scripts")
endif()
