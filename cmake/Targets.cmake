# How the build is put together (the notes behind cmake/README.md).
#
# Unity builds:
# - `BRISOLETTE_UNITY` (on): the libraries, the test executables and NarrelleCore compile the files listed in
#   `UnityGroups.txt` in batches of up to eight files of one folder, so the standard library, Qt and
#   GoogleTest headers are read and their templates instantiated once per batch. A file that is not listed
#   compiles alone, so a new or renamed file never breaks a batch it was not built in.
# - `scripts/unity-groups` adds an unlisted file to the last batch of its folder that has room and whose files
#   all match it in reading `Store/StudioStore.hpp` or not (directly or through a header), else to a new
#   batch, and leaves every listed file where it is; `--check` prints nothing when every `.cpp` of a unity
#   target is listed; `--split BATCH` halves a batch that grows too heavy. The store's includers and the other
#   files of a folder are batched apart, so touching the store recompiles no file that does not read it.
# - In a batch the files share one translation unit, so two helpers of the same name in anonymous namespaces
#   (or `static`), a file-scope `using namespace` or a macro left defined (Qt's `emit`, `signals` and `slots`
#   among them) meet. Rename the new helper, or keep the file alone with "-" in `UnityGroups.txt`
#   (`scripts/unity-groups --alone LOG` does that for every file with an error in a failed batch of a `ninja
#   -k 0` log; or `set_source_files_properties(File.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)`) when it
#   must not share: it defines macros before its includes, replaces `operator new` or other global functions,
#   or is one huge file whose rebuild should not take its neighbours along. The libav shim (a target of its
#   own) is marked "-" too.
# - CMake leaves out files with their own compile options (the `-O3` engine files). GCC's `-Wsubobject-
#   linkage` is off here (in a batch every file counts as included). Each file still includes what it uses:
#   `-DBRISOLETTE_UNITY=OFF` compiles file by file, as the fuzzing build (clang) does for the libraries.
#
# One compiler cache for every clone:
# - One ccache serves every clone (`CCACHE_BASEDIR`, `CCACHE_NOHASHDIR`) as long as no object holds a path of
#   its clone: `-fmacro-prefix-map` makes `__FILE__` relative to the checkout, and tests and benchmarks find
#   the checkout and the build's programs at run time through `Tests/Support/TestPaths.hpp`. Its macros
#   (`BRISOLETTE_SOURCE_DIR`, `BRISOLETTE_TEST_DIR`, `BRISOLETTE_BIN_DIR`, `BRISOLETTE_TEST_PLUGINS`,
#   `BRISOLETTE_BENCHMARK_DIR`) are a `const char*` read at run time, not a literal: join them as
#   `std::string(BRISOLETTE_BIN_DIR) + "/media-probe"`.
# - ctest passes `BRISOLETTE_SOURCE_DIR` and `BRISOLETTE_BUILD_DIR`; a test program started by hand finds its
#   build folder above its own folder and the checkout in its `CMakeCache.txt`. Only relative folder names are
#   compiled in (`BRISOLETTE_TEST_FOLDER`, `BRISOLETTE_BENCHMARK_FOLDER`). The batches are found again across
#   clones in ccache's preprocessor mode (CMake's batch files name their sources by absolute path, so the
#   direct mode misses them).
#
# Flags, disk and memory:
# - `scripts/test` builds four configurations: normal (everything; benchmarks compiled, not run),
#   address+undefined sanitizer (no benchmarks, no `nosan` test programs), clang fuzzing (only `Fuzz/` and
#   what it links) and thread sanitizer (only `tsan` test programs, and of the large ones only their threaded
#   suites' files). No library is compiled twice with the same flags in one configuration (but
#   `AIProvidersTesting` and the allocation guard, with their own definitions). Precompiled headers are not
#   used: most time goes to code generation, and their header holds its build folder's and checkout's paths,
#   so another clone misses every object.
# - In RelWithDebInfo the test programs' own code builds at `-O1 -g1`, the libraries at `-O2 -g`; the
#   sanitizer builds keep only line tables (`-g1`); gcc's address-sanitizer build compiles the libraries at
#   `-O1` and the test code at `-O0` (its LeakSanitizer leaves GLib's caches alone: `scripts/lsan-glib.supp`
#   through `LSAN_OPTIONS`); the benchmarks keep `-O2` without debug information, so their figures stay those
#   of the shipped code.
# - Every program and shared library links with lld where `ld.lld` is found and `--compress-debug-
#   sections=zlib` (debuggers, profilers and the sanitizers' reports read it as it is). Before each later
#   build `scripts/test` drops the folders of builds whose tests have run when less space is free than that
#   build takes with some margin (`make_room`: 20 GB before the address sanitizer, 5 GB before fuzzing, 12 GB
#   before the thread sanitizer). ccache keeps 20 GB (`CCACHE_MAXSIZE`), enough for the four configurations of
#   several versions.
# - Each build takes its job count when it starts (printed with its sources): the cores, and `MemAvailable`
#   over the peak of that configuration's heaviest step and a quarter (`PEAK_MB`), less what other runs hold
#   (`$TMPDIR/brisolette-build-memory/<pid>`; a file of a process that is gone counts for nothing). Short of
#   memory for one compile or of disk for the build, it stops before the build. `scripts/test --job-count
#   CORES MEMAVAILABLE_KB PEAK_MB HELD_MB` prints the count for a made-up machine (`ScriptsBuildJobs`). The
#   tests run at that count; the builds run a step a core under `compile-peak`'s memory gate, each step
#   reserving its kind's peak (`STEP_MB`) within what the count holds (builds.md
#   (docs/measurements/builds.md#flags-disk-and-memory)); it logs each step's peak, seconds and output to
#   `BRISOLETTE_PEAK_LOG`, and `scripts/test` prints each phase's wall, CPU and free disk and the heaviest
#   compile and link (a ccache hit is the cache's own small process). Peaks past `PEAK_MB`: raise it there.
# - The tree also builds with clang 14 under address + undefined sanitizers and warnings as errors (not yet
#   what `scripts/test` uses): `-ffp-contract=off` (gcc's rounding in ISO mode), `-Wno-unknown-warning-option`
#   (the pragmas name gcc's warnings), `__SANITIZE_ADDRESS__` defined under asan (gcc's name, which the tests
#   look for) and no `-fsanitize=function`, which clang 14 cannot emit in coroutines; lambdas copy structured
#   bindings explicitly, since clang 14 cannot capture them; `gnu::optimize("fp-contract=off")` is for gcc
#   only.
#
# Installation:
# - `BuildVersion.cmake` (target `BrisoletteVersion`) rewrites `build/generated/StudioVersion.cpp`
#   (`studioVersion()`, `studioBuildDate()`) at every build from `git describe --always --dirty`, only when
#   the text changed. `Install.cmake` puts everything the app finds beside its executable into
#   `lib/brisolette/{bin,share/brisolette, Helpers}`, with a link in `bin/`, plus the desktop entry, icons and
#   mime types from `Resources/desktop/`. Helpers are looked for beside the program first
#   (`Base::programFolder`). `scripts/package` makes the `.deb` (CPack); ctest runs `EndToEndDesktopInstall`
#   (a private prefix; `--deb FILE` through dpkg) and `EndToEndSideBySideInstall` (two DESTDIR copies, the
#   second stamped with another version, each showing its own version and folders).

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
