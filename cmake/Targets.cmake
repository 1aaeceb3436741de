# brisolette_module(Name [sources...]): a static library of our own code, every .cpp below
# Sources/Name unless sources are given. Includes are written from Sources/.
# Warnings fail the g++ builds; the clang fuzzing build only reports them, so a warning only clang gives
# cannot stop the fuzzing run.
option(BRISOLETTE_WERROR "Treat warnings as errors" ON)
set(BRISOLETTE_WARNINGS -Wall -Wextra -Wno-missing-field-initializers)
if(BRISOLETTE_WERROR)
  list(APPEND BRISOLETTE_WARNINGS -Werror)
endif()

# Compile cost, measured per object (gcc 12, the slowest test batches): the test programs' own code builds at
# -O1 -g1 (about half the time and 70 % of the memory of -O2 -g) while the libraries they test keep
# -O2 -g; the sanitizer builds keep only line tables (-g1), which their reports still name functions and lines
# from. Only RelWithDebInfo, the configuration every build of scripts/test uses.
set(BRISOLETTE_TEST_CODE_OPTIONS "$<$<CONFIG:RelWithDebInfo>:-O1;-g1>")
# The benchmarks keep -O2, so their timings stay those of the shipped code, and drop the debug information
# their link strips anyway (a fifth of the time and a quarter of the memory of a benchmark's compile).
set(BRISOLETTE_BENCHMARK_CODE_OPTIONS "$<$<CONFIG:RelWithDebInfo>:-g0>")
if(BRISOLETTE_SANITIZER)
  add_compile_options("$<$<CONFIG:RelWithDebInfo>:-g1>")
endif()
# gcc's address + undefined sanitizer build is the costliest of scripts/test (about twice the CPU of the normal
# build, two thirds of it the test programs' batches): there the libraries build at -O1 (a third less CPU for an
# app batch) and the test code at -O0 (a third less again for a test batch); ASan's reports need neither.
if(BRISOLETTE_SANITIZER STREQUAL "asan" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options("$<$<CONFIG:RelWithDebInfo>:-O1>")
  set(BRISOLETTE_TEST_CODE_OPTIONS "$<$<CONFIG:RelWithDebInfo>:-O0;-g1>")
endif()

# lld (Debian's lld 14, from scripts/setup) links the biggest test program in a fifth of the time of ld.bfd
# (7 s, not 37 s) for a tenth more memory.
find_program(BRISOLETTE_LLD ld.lld)
if(BRISOLETTE_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# Every compile and link runs through cmake/compile-peak, which records its peak memory when scripts/test asks
# for it (BRISOLETTE_PEAK_LOG) and else only starts the step.
set(CMAKE_C_COMPILER_LAUNCHER ${PROJECT_SOURCE_DIR}/cmake/compile-peak ${CMAKE_C_COMPILER_LAUNCHER})
set(CMAKE_CXX_COMPILER_LAUNCHER ${PROJECT_SOURCE_DIR}/cmake/compile-peak ${CMAKE_CXX_COMPILER_LAUNCHER})
set(CMAKE_C_LINKER_LAUNCHER ${PROJECT_SOURCE_DIR}/cmake/compile-peak)
set(CMAKE_CXX_LINKER_LAUNCHER ${PROJECT_SOURCE_DIR}/cmake/compile-peak)

# A test program's limit catches a hang, not a slow pace: under the sanitizers each of KorvelPodcastTests' three
# entries takes 3 to 5 minutes beside the other programs.
if(BRISOLETTE_SANITIZER)
  set(BRISOLETTE_TEST_TIMEOUT 2400)
else()
  set(BRISOLETTE_TEST_TIMEOUT 900)
endif()

# What Tests/Support/TestPaths.hpp reads when ctest starts a test program.
set(BRISOLETTE_TEST_ENVIRONMENT "BRISOLETTE_SOURCE_DIR=${PROJECT_SOURCE_DIR};BRISOLETTE_BUILD_DIR=${CMAKE_BINARY_DIR}")

# Unity builds: the .cpp files listed in cmake/UnityGroups.txt are compiled in batches of a few files of one
# folder; a file not listed there compiles alone, so a new or renamed file cannot break a batch it was never
# tried in. scripts/unity-groups adds new files to their folder's batches (cmake/README.md, "Unity
# builds", says when a file stays alone).
option(BRISOLETTE_UNITY "Compile the files of cmake/UnityGroups.txt in batches (unity build)" ON)
file(STRINGS ${PROJECT_SOURCE_DIR}/cmake/UnityGroups.txt unity_lines REGEX "^[A-Za-z0-9_-]+ ")
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${PROJECT_SOURCE_DIR}/cmake/UnityGroups.txt)
foreach(line IN LISTS unity_lines)
  string(REPLACE " " ";" parts "${line}")
  list(GET parts 0 group)
  list(GET parts 1 file)
  set("BRISOLETTE_UNITY_GROUP_${file}" ${group})
endforeach()
unset(unity_lines)

function(brisolette_unity_groups target)
  get_target_property(sources ${target} SOURCES)
  foreach(source IN LISTS sources)
    get_filename_component(file ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    file(RELATIVE_PATH name ${PROJECT_SOURCE_DIR} ${file})
    set(group "${BRISOLETTE_UNITY_GROUP_${name}}")
    if(group AND NOT group STREQUAL "-")
      set_source_files_properties(${file} TARGET_DIRECTORY ${target} PROPERTIES UNITY_GROUP ${group})
    endif()
  endforeach()
endfunction()

function(brisolette_unity target)
  if(NOT BRISOLETTE_UNITY)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  # A fixture in a file's anonymous namespace is not a header's: in a batch every file is an included one.
  target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  cmake_language(EVAL CODE "cmake_language(DEFER CALL brisolette_unity_groups [[${target}]])")
endfunction()

function(brisolette_module name)
  if(ARGN)
    set(sources ${ARGN})
  else()
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  if(NOT sources)
    # A module being started may have headers only.
    set(placeholder ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
    file(WRITE ${placeholder} "")
    set(sources ${placeholder})
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/Sources)
  target_compile_options(${name} PRIVATE ${BRISOLETTE_WARNINGS})
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  brisolette_unity(${name})
endfunction()

# brisolette_shim(Name source): a library that defines the functions of a library opened on first use
# (Base/LibraryOnDemand.hpp) and forwards them through dlopen. Its functions are hidden, so the real library
# (or a program that links it as well) never binds a call to them. The caller adds the real library's headers.
function(brisolette_shim name source)
  add_library(${name} STATIC ${source})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/Sources)
  target_compile_options(${name} PRIVATE ${BRISOLETTE_WARNINGS})
  target_link_libraries(${name} PRIVATE ${CMAKE_DL_LIBS})
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON CXX_VISIBILITY_PRESET hidden)
endfunction()

# brisolette_tests(Name LIBS... [LABELS...] [ENTRIES filter...]): one GoogleTest executable from every .cpp
# below the current test folder, registered as one CTest test. Test labels let scripts/test pick the
# thread-sanitizer set. ENTRIES runs a program that outlasts the others as entries side by side: Name runs the
# first gtest filter, Name.2 the next, and the last entry every test the filters do not name, so a new test
# runs exactly once. The filter is GTEST_FILTER in the entry's environment (see KorvelPodcastTests).
# TSAN_SOURCES (files of the test folder): the thread-sanitizer build compiles only these, the files of the few
# suites that build runs of a large program, instead of every test file.
function(brisolette_tests name)
  cmake_parse_arguments(T "" "" "LIBS;LABELS;ENTRIES;TSAN_SOURCES" ${ARGN})
  # A program whose tests the sanitizer builds skip (nosan) is not built there either.
  if(BRISOLETTE_SANITIZER AND "nosan" IN_LIST T_LABELS)
    return()
  endif()
  if(T_TSAN_SOURCES AND BRISOLETTE_SANITIZER STREQUAL "tsan")
    list(TRANSFORM T_TSAN_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/ OUTPUT_VARIABLE sources)
  else()
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/Sources ${PROJECT_SOURCE_DIR}/Tests)
  target_compile_options(${name} PRIVATE ${BRISOLETTE_WARNINGS} ${BRISOLETTE_TEST_CODE_OPTIONS})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  # Only relative paths are compiled in (Support/TestPaths.hpp finds the rest at run time), so every clone
  # compiles the same objects and shares the compiler cache.
  file(RELATIVE_PATH test_folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_definitions(${name} PRIVATE BRISOLETTE_TEST_FOLDER="${test_folder}")
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${BRISOLETTE_TEST_OUTPUT_DIRECTORY})
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  set_tests_properties(${name} PROPERTIES TIMEOUT ${BRISOLETTE_TEST_TIMEOUT} LABELS "${T_LABELS}" ENVIRONMENT "${BRISOLETTE_TEST_ENVIRONMENT}")
  if(T_ENTRIES)
    list(JOIN T_ENTRIES ":" named)
    set(entry ${name})
    set(number 1)
    foreach(filter IN LISTS T_ENTRIES ITEMS "-${named}")
      if(number GREATER 1)
        set(entry ${name}.${number})
        add_test(NAME ${entry} COMMAND ${name} --gtest_brief=1)
      endif()
      # COST starts the entries first in a new build folder, before ctest has timings of its own.
      set_tests_properties(${entry} PROPERTIES TIMEOUT ${BRISOLETTE_TEST_TIMEOUT} LABELS "${T_LABELS}" COST 200
                           ENVIRONMENT "${BRISOLETTE_TEST_ENVIRONMENT};GTEST_FILTER=${filter}")
      math(EXPR number "${number} + 1")
    endforeach()
  endif()
  brisolette_unity(${name})
endfunction()
