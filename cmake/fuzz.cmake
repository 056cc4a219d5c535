# libFuzzer targets, compiled by clang directly whatever compiler builds the rest, since only
# clang has libFuzzer. Each becomes a bounded ctest run: a crash or sanitizer report fails it.
#   tilvo_clang_fuzzer(NAME name SOURCES ... [INCLUDE_DIRS ...] [PKG_MODULES ...]
#                      [SECONDS n] [RUN_ARGS ...])
function(tilvo_clang_fuzzer)
  cmake_parse_arguments(F "" "NAME;SECONDS" "SOURCES;INCLUDE_DIRS;PKG_MODULES;RUN_ARGS" ${ARGN})
  # clang 16 is the first that reads Debian 12's <expected>; it announces an older concepts
  # level than the header asks for, so the final one is announced by hand.
  find_program(TILVO_CLANGXX_16 NAMES clang++-16 REQUIRED)
  if(NOT F_SECONDS)
    set(F_SECONDS 20)
  endif()
  set(_cflags "")
  set(_ldflags "")
  if(F_PKG_MODULES)
    pkg_check_modules(_FZ_${F_NAME} REQUIRED ${F_PKG_MODULES})
    set(_cflags ${_FZ_${F_NAME}_CFLAGS})
    set(_ldflags ${_FZ_${F_NAME}_LDFLAGS})
  endif()
  set(_includes "")
  foreach(dir ${F_INCLUDE_DIRS})
    list(APPEND _includes -I${dir})
  endforeach()
  set(_out ${CMAKE_CURRENT_BINARY_DIR}/${F_NAME})
  add_custom_command(
    OUTPUT ${_out}
    COMMAND ${TILVO_CLANGXX_16} -std=c++2b -O1 -g -Wall -Wextra -Werror
            -Wno-macro-redefined -D__cpp_concepts=202002L
            -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all
            ${_includes} ${_cflags} ${F_SOURCES} ${_ldflags} -o ${_out}
    DEPENDS ${F_SOURCES}
    COMMENT "Building the fuzzer ${F_NAME} with clang"
    COMMAND_EXPAND_LISTS VERBATIM)
  add_custom_target(${F_NAME}_build ALL DEPENDS ${_out})
  file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/${F_NAME}_corpus)
  add_test(NAME ${F_NAME}
           COMMAND ${_out} -max_total_time=${F_SECONDS} -timeout=10 -rss_limit_mb=2048
                   -artifact_prefix=${CMAKE_CURRENT_BINARY_DIR}/
                   ${F_RUN_ARGS} ${CMAKE_CURRENT_BINARY_DIR}/${F_NAME}_corpus)
  set_tests_properties(${F_NAME} PROPERTIES TIMEOUT 600)
endfunction()
