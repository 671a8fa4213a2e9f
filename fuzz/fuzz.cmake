# Included by the top level when VORN_FUZZ is ON, before any library is added,
# so that every object of the project is instrumented for coverage and built
# with AddressSanitizer and UndefinedBehaviorSanitizer. A finding stops the run.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "VORN_FUZZ needs clang: configure with -DCMAKE_CXX_COMPILER=clang++")
endif()
set(VORN_FUZZ_FLAGS -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
    -fno-omit-frame-pointer -g)
add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:${VORN_FUZZ_FLAGS}>")
add_link_options(-fsanitize=address,undefined)
