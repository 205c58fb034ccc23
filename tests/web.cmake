# web: the web edition in headless Chromium.

# The web edition in headless Chromium: the demo phrase rendered offline through the
# page's worklet against the native renderer, a parameter change landing on the next block
# boundary, and the page driven as a user would (presets, a computer key, state files both
# ways, the state cases of tests/data/state-cases.tsv).
tarnovelle_edition_reason(reason web tarnovelle-web "Emscripten is missing")
if(reason)
    tarnovelle_skip_edition_tests(web "${reason}" web.build web.render_in_chromium web.panel_in_chromium
        web.wam_in_chromium)
else()
    tarnovelle_add_edition_build(web.build web tarnovelle-web)
    tarnovelle_add_test(web.render_in_chromium web
        ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/web/web_render_test.py
            --web ${TARNOVELLE_WEB_SITE}
            --render $<TARGET_FILE:tarnovelle-render>
            --phrase ${CMAKE_SOURCE_DIR}/tools/demo/demo-phrase.mid
            --work ${CMAKE_CURRENT_BINARY_DIR}/web-render)
    tarnovelle_add_test(web.panel_in_chromium web
        ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/web/web_panel_test.py
            --web ${TARNOVELLE_WEB_SITE}
            --render $<TARGET_FILE:tarnovelle-render>
            --phrase ${CMAKE_SOURCE_DIR}/tools/demo/demo-phrase.mid
            --data ${CMAKE_CURRENT_SOURCE_DIR}/data
            --work ${CMAKE_CURRENT_BINARY_DIR}/web-panel)
    tarnovelle_add_test(web.wam_in_chromium web
        ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/web/web_wam_test.py
            --web ${TARNOVELLE_WEB_SITE}
            --render $<TARGET_FILE:tarnovelle-render>
            --phrase ${CMAKE_SOURCE_DIR}/tools/demo/demo-phrase.mid
            --library ${TARNOVELLE_LIBRARY_DIR}
            --work ${CMAKE_CURRENT_BINARY_DIR}/web-wam)
    set_tests_properties(web.render_in_chromium web.panel_in_chromium web.wam_in_chromium PROPERTIES
        TIMEOUT 600 FIXTURES_REQUIRED tarnovelle-web)
endif()

tarnovelle_label_needs(web tarnovelle-render tarnovelle-library)
