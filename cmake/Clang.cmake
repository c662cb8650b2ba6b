# clang builds (scripts/fuzz, the fuzz check of CI): what clang needs to
# compile the same sources as GCC.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  # GCC has sized deallocation on by default from C++14; clang before 19
  # leaves it off, so the sized, aligned operator delete that returns the
  # large tables' memory would not be declared.
  add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:-fsized-deallocation>")
  # clang before 15 lacks std::source_location (the UI-thread guard's
  # reports take it): a stand-in is forced into every file.
  if(CMAKE_CXX_COMPILER_VERSION VERSION_LESS 15)
    add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:-include${CMAKE_CURRENT_LIST_DIR}/compat/source_location.h>")
  endif()
endif()
