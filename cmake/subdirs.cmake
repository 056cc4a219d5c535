# tilvo_add_child_modules(): adds every folder beside the calling CMakeLists.txt that holds a
# CMakeLists.txt of its own (one module's tests or benchmarks each).
function(tilvo_add_child_modules)
  file(GLOB _children LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(child ${_children})
    if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()
