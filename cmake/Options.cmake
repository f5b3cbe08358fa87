# Build options shared by every target.
#   test build:    -DCMAKE_BUILD_TYPE=Debug -DKM_SANITIZE=ON   (AddressSanitizer + UBSan)
#   release build: -DCMAKE_BUILD_TYPE=RelWithDebInfo
option(KM_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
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

if(KM_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# A compiler cache, where one is installed, shares objects between builds of several checkouts.
find_program(KM_CCACHE ccache)
if(KM_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER ${KM_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${KM_CCACHE})
endif()
