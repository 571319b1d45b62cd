# The layers of src/, each a static library of its folders' sources, linked
# as docs/architecture.md's table says: a layer links only the layers it
# may use, so that a use the table forbids fails to link where a layer is
# linked without what sits above it (the C library links the engine alone,
# the page the layers below the program and its own host), besides failing
# the tree.layers check. The host's build (src/CMakeLists.txt) and the
# page's (web/CMakeLists.txt) both make their layers here; FMDECK_SRC names
# src/.

# fmdeck_layer(NAME FOLDERS folder... [USES layer...] [EXCLUDE regex...]):
# the .cpp files of the folders (not their subfolders), but tests,
# benchmarks and fuzz targets. Position-independent with hidden
# visibility, so that the shared library can take them.
function(fmdeck_layer name)
    cmake_parse_arguments(PARSE_ARGV 1 layer "" "" "FOLDERS;USES;EXCLUDE")
    set(sources "")
    foreach(folder ${layer_FOLDERS})
        file(GLOB found CONFIGURE_DEPENDS "${FMDECK_SRC}/${folder}/*.cpp")
        list(APPEND sources ${found})
    endforeach()
    list(FILTER sources EXCLUDE REGEX "_(test|bench|fuzz)\\.cpp$")
    foreach(pattern ${layer_EXCLUDE})
        list(FILTER sources EXCLUDE REGEX "${pattern}")
    endforeach()
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC "${FMDECK_SRC}" "${PROJECT_SOURCE_DIR}/include")
    target_link_libraries(${name} PUBLIC ${layer_USES})
    set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON
                          CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
endfunction()

# The layers every build has, in plain C++: the emulated PC (with the data
# formats and the display's painter and pacer), the engine, the screen
# half, the DOS program, and the page's host units.
macro(fmdeck_core_layers)
    fmdeck_layer(fmdeck_platform FOLDERS platform/pc platform/opl3 platform/dos platform/formats
                 platform/display)
    target_compile_definitions(fmdeck_platform PUBLIC FMDECK_VERSION="${PROJECT_VERSION}")
    fmdeck_layer(fmdeck_engine FOLDERS engine engine/fm engine/song engine/playback
                 USES fmdeck_platform)
    fmdeck_layer(fmdeck_ui FOLDERS ui USES fmdeck_engine)
    fmdeck_layer(fmdeck_program FOLDERS program USES fmdeck_ui)
    fmdeck_layer(fmdeck_web FOLDERS web USES fmdeck_program EXCLUDE "/web/page_main\\.cpp$")
endmacro()
