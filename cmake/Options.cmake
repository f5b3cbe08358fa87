# Build options shared by every target.
#   test build:    -DCMAKE_BUILD_TYPE=Debug -DKM_SANITIZE=ON   (AddressSanitizer + UBSan)
#   thread build:  -DCMAKE_BUILD_TYPE=Debug -DKM_TSAN=ON       (ThreadSanitizer; scripts/test --tsan)
#   release build: -DCMAKE_BUILD_TYPE=RelWithDebInfo
option(KM_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(KM_TSAN "Build with ThreadSanitizer" OFF)
option(KM_BUILD_BENCH "Build the benchmarks under bench/" OFF)

if(NOT CMAKE_BUILD_TYPE)
  set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "" FORCE)
endif()
set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O2 -g -DNDEBUG")

add_compile_options(-Wall -Wextra)
# Only what a library exports on purpose is visible.
set(CMAKE_CXX_VISIBILITY_PRESET hidden)
set(CMAKE_C_VISIBILITY_PRESET hidden)
set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)

if(KM_SANITIZE AND KM_TSAN)
  message(FATAL_ERROR "KM_SANITIZE and KM_TSAN exclude each other")
endif()
if(KM_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(KM_TSAN)
  # -O1: the thread checks slow every access; unoptimised code makes that several times worse.
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -O1)
  add_link_options(-fsanitize=thread)
  # Every program's child processes are started as the checker can follow (see the file).
  add_library(km_tsan_clone OBJECT ${CMAKE_CURRENT_LIST_DIR}/TsanCloneShim.cpp)
  # Not checked itself, so that the build tools without the checks link it too.
  target_compile_options(km_tsan_clone PRIVATE -fno-sanitize=all)
  link_libraries("$<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:km_tsan_clone>")
endif()

# A compiler cache, where one is installed, shares objects between builds of several checkouts.
find_program(KM_CCACHE ccache)
if(KM_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER ${KM_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${KM_CCACHE})
endif()
