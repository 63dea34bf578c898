# The fuzz build: every library instrumented for libFuzzer's coverage and
# run under the address and undefined-behaviour sanitizers; the fuzz targets
# (fuzz/CMakeLists.txt) then link libFuzzer's own main. Clang only, and only
# when asked (the `fuzz` preset). Without it the same targets build as replay
# programs that CTest runs over the seed corpora.
option(VEX_FUZZ "Build the fuzz targets as libFuzzer programs (clang, address and undefined sanitizers)" OFF)
if(VEX_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "VEX_FUZZ needs clang: configure with -DCMAKE_CXX_COMPILER=clang++ (or the fuzz preset)")
  endif()
  if(VEX_SANITIZE)
    message(FATAL_ERROR "VEX_FUZZ brings its own sanitizers; leave VEX_SANITIZE off")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
