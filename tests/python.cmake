# python: the Python package: its parameter table, sampler and refusals, its renders against
# tarnovelle-render's, and the dataset writer in one process, on LocalClusters and on real
# dask scheduler and worker processes on 127.0.0.1.
if(TARNOVELLE_PYTHON_PACKAGE STREQUAL "")
    if(TARNOVELLE_SANITIZER STREQUAL "")
        set(reason "the Python package was not built: pybind11 or Python's headers are missing (scripts/setup test installs them)")
    else()
        set(reason "the Python package is not built with sanitizers")
    endif()
    tarnovelle_add_skipped_test(python.module python "${reason}")
    tarnovelle_add_skipped_test(python.dataset python "${reason}")
    tarnovelle_add_skipped_test(python.match python "${reason}")
    tarnovelle_add_skipped_test(python.pip_install python "${reason}")
    return()
endif()

tarnovelle_add_test(python.module python
    ${CMAKE_COMMAND} -E env PYTHONPATH=${TARNOVELLE_PYTHON_PACKAGE}
        ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/python/test_module.py
            --render $<TARGET_FILE:tarnovelle-render> --data ${CMAKE_CURRENT_SOURCE_DIR}/data
            --midi ${CMAKE_SOURCE_DIR}/tools/demo/demo-phrase.mid)
tarnovelle_add_test(python.dataset python
    ${CMAKE_COMMAND} -E env PYTHONPATH=${TARNOVELLE_PYTHON_PACKAGE}
        ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/python/test_dataset.py)
tarnovelle_add_test(python.match python
    ${CMAKE_COMMAND} -E env PYTHONPATH=${TARNOVELLE_PYTHON_PACKAGE}
        ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/python/test_match.py)
set_tests_properties(python.module python.match PROPERTIES TIMEOUT 300)
# The dataset's tests start clusters of worker processes: alone, so that they have the cores.
set_tests_properties(python.dataset PROPERTIES TIMEOUT 600 RUN_SERIAL TRUE)
tarnovelle_label_needs(python tarnovelle-python tarnovelle-render)

# pip install . offline, into a virtual environment (its own CMake build of the module, in
# the build folder).
tarnovelle_add_test(python.pip_install python
    bash ${CMAKE_CURRENT_SOURCE_DIR}/python/pip_install.sh ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_BINARY_DIR}/pip
        ${TARNOVELLE_PYTHON_PACKAGE})
set_tests_properties(python.pip_install PROPERTIES TIMEOUT 1800 RUN_SERIAL TRUE)
