# clap_probe (ClapProbe.cpp): the small CLAP host that every edition's checks run against
# its own plug-in (natively, under Wine, under qemu-aarch64), on the CLAP headers alone.
function(tarnovelle_add_clap_probe)
    add_executable(clap_probe ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/ClapProbe.cpp)
    target_include_directories(clap_probe SYSTEM PRIVATE ${TARNOVELLE_CLAP_HEADERS})
    if(WIN32)
        target_link_options(clap_probe PRIVATE -static -static-libgcc -static-libstdc++)
    else()
        target_link_libraries(clap_probe PRIVATE ${CMAKE_DL_LIBS})
    endif()
endfunction()
