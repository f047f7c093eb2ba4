# Optimised builds (Release, RelWithDebInfo, MinSizeRel) are hardened and
# reproducible the way Debian builds its packages: stack protector, fortified
# C library calls, stack clash protection, full RELRO with immediate binding,
# a position-independent executable, and no trace of the build folder. These flags go before those of
# the environment (CXXFLAGS, LDFLAGS, as dpkg-buildflags sets them), so what
# the environment asks for wins. Sanitizer and fuzzer builds stay unhardened:
# the fortified calls bypass the sanitizers' checks.
option(SQLCON_HARDEN "Harden the optimised builds" ON)

set(CMAKE_POSITION_INDEPENDENT_CODE ON)
include(CheckPIESupported)
check_pie_supported()
# The static core is linked into the executable alone: its thread-local
# variables take the executable's model. Built with -fPIC they would take the
# dynamic one, whose __tls_get_addr makes ld.so a needed library.
add_compile_options(-ftls-model=initial-exec)

if(CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
  set(release_cxx_flags
      "-ffile-prefix-map=${PROJECT_SOURCE_DIR}=. -ffile-prefix-map=${PROJECT_BINARY_DIR}=.")
  if(SQLCON_HARDEN AND NOT SQLCON_SANITIZE AND NOT SQLCON_FUZZ)
    string(APPEND release_cxx_flags " -fstack-protector-strong")
    # Where the compiler has it: a large stack frame probes page by page, so
    # it cannot jump over the guard page.
    include(CheckCXXCompilerFlag)
    check_cxx_compiler_flag(-fstack-clash-protection have_stack_clash_protection)
    if(have_stack_clash_protection)
      string(APPEND release_cxx_flags " -fstack-clash-protection")
    endif()
    # An environment that sets its own level keeps it, without a redefinition.
    if(NOT CMAKE_CXX_FLAGS MATCHES "_FORTIFY_SOURCE")
      string(APPEND release_cxx_flags " -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2")
    endif()
    set(CMAKE_EXE_LINKER_FLAGS "-Wl,-z,relro,-z,now ${CMAKE_EXE_LINKER_FLAGS}")
  endif()
  set(CMAKE_CXX_FLAGS "${release_cxx_flags} ${CMAKE_CXX_FLAGS}")
endif()

# The time stamp of the package's files: SOURCE_DATE_EPOCH when set, else the
# last commit's time, else the time of the changelog (a tree unpacked from an
# archive keeps it), so two builds of the same tree give the same package.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(SQLCON_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
elseif(EXISTS "${PROJECT_SOURCE_DIR}/.git")
  execute_process(COMMAND git -C "${PROJECT_SOURCE_DIR}" log -1 --format=%ct
                  OUTPUT_VARIABLE SQLCON_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE git_status ERROR_QUIET)
endif()
if(NOT SQLCON_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
  file(TIMESTAMP "${PROJECT_SOURCE_DIR}/changelog" SQLCON_SOURCE_DATE_EPOCH "%s" UTC)
endif()
