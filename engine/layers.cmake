# The engine's layers, lowest first, and the layers each one may use:
#
#   model -> format -> formula -> edit, xlsx -> session
#
# Every layer is a library of its own folder's sources. A layer compiles
# against an include tree (in the build folder) that holds only itself and
# the layers below it, so an upward #include is a compile error ("No such
# file or directory"), and a layer links only what it names, so an upward
# call is a link error. Shared by the native build (engine/CMakeLists.txt)
# and the WebAssembly build (engine/wasm/CMakeLists.txt).
set(LL_LAYERS model format formula edit xlsx session)
set(LL_USES_model "")
set(LL_USES_format model)
set(LL_USES_formula format)
set(LL_USES_edit formula)
set(LL_USES_xlsx formula)
set(LL_USES_session xlsx edit)

# ll_engine_layers(PREFIX ENGINE_DIR)
# Makes ${PREFIX}_<layer> for every layer with sources. Before the call,
# LL_LIBS_<layer> may name what a layer links besides the layers below it
# (zlib, ICU, ...). Sets LL_LAYER_INCLUDE_<layer> (the layer's include tree)
# in the caller's scope, for test targets.
function(ll_engine_layers prefix engine_dir)
  foreach(layer ${LL_LAYERS})
    set(visible ${layer})
    foreach(dep ${LL_USES_${layer}})
      list(APPEND visible ${LL_VISIBLE_${dep}})
    endforeach()
    list(REMOVE_DUPLICATES visible)
    set(LL_VISIBLE_${layer} ${visible})

    set(tree "${CMAKE_BINARY_DIR}/engine-layers/${layer}")
    file(REMOVE_RECURSE "${tree}")
    file(MAKE_DIRECTORY "${tree}/engine")
    foreach(v ${visible})
      if(EXISTS "${engine_dir}/${v}")
        file(CREATE_LINK "${engine_dir}/${v}" "${tree}/engine/${v}" SYMBOLIC)
      endif()
    endforeach()
    set(LL_LAYER_INCLUDE_${layer} "${tree}" PARENT_SCOPE)

    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS "${engine_dir}/${layer}/*.cpp")
    list(FILTER srcs EXCLUDE REGEX "_test\\.cpp$")
    set(target ${prefix}_${layer})
    if(srcs)
      add_library(${target} STATIC ${srcs})
      target_include_directories(${target} PUBLIC "${tree}")
      foreach(dep ${LL_USES_${layer}})
        if(TARGET ${prefix}_${dep})
          target_link_libraries(${target} PUBLIC ${prefix}_${dep})
        endif()
      endforeach()
      target_link_libraries(${target} PUBLIC ${LL_LIBS_${layer}})
    else()
      add_library(${target} INTERFACE)
      target_include_directories(${target} INTERFACE "${tree}")
      foreach(dep ${LL_USES_${layer}})
        if(TARGET ${prefix}_${dep})
          target_link_libraries(${target} INTERFACE ${prefix}_${dep})
        endif()
      endforeach()
    endif()
  endforeach()
endfunction()
