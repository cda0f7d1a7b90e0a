# What a release is made of, decided in one place: the launcher's version (the
# file VERSION), the public keys a release build embeds to check signed
# releases, and what makes a Release build reproducible.

# The version: the launcher's constant, the VERSIONINFO resource, the release
# archive's name and the change notes' first line all come from VERSION.
file(STRINGS "${CMAKE_SOURCE_DIR}/VERSION" CV_VERSION LIMIT_COUNT 1)
string(STRIP "${CV_VERSION}" CV_VERSION)
if(NOT CV_VERSION MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)(-[0-9A-Za-z.]+)?$")
  message(FATAL_ERROR "VERSION must hold a version such as 1.2.3 or 1.2.3-beta, not \"${CV_VERSION}\".")
endif()
set(CV_VERSION_MAJOR ${CMAKE_MATCH_1})
set(CV_VERSION_MINOR ${CMAKE_MATCH_2})
set(CV_VERSION_PATCH ${CMAKE_MATCH_3})
foreach(part MAJOR MINOR PATCH)
  if(CV_VERSION_${part} GREATER 65535)
    message(FATAL_ERROR "VERSION: each number must fit a Windows version field (at most 65535).")
  endif()
endforeach()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/VERSION")
# The copyright year: the commit's when SOURCE_DATE_EPOCH is set (a release),
# so that the same commit gives the same resource in any year.
string(TIMESTAMP CV_COPYRIGHT_YEAR "%Y" UTC)

# The release keys: PEM files of ECDSA P-256 public keys (a list: during a key
# rotation the launcher trusts the old and the new one). A launcher with keys
# takes a release only when its checksum list carries a valid signature by one
# of them; a development build has none and takes the checksum alone. Only
# public keys are read here: a private key given by mistake is refused.
set(CV_RELEASE_PUBKEY "" CACHE STRING "PEM public keys (ECDSA P-256) the launcher trusts for releases, ;-separated")
# The DER form of a P-256 public key: this header, then the point 04 || X || Y.
set(p256_spki_header "3059301306072a8648ce3d020106082a8648ce3d030107034200")
set(CV_RELEASE_KEY_ROWS "")
set(key_der "${CMAKE_BINARY_DIR}/release_key.der")
foreach(pem IN LISTS CV_RELEASE_PUBKEY)
  if(NOT IS_ABSOLUTE "${pem}" OR NOT EXISTS "${pem}")
    message(FATAL_ERROR "CV_RELEASE_PUBKEY: no key file at \"${pem}\" (give its full path).")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${pem}")
  execute_process(COMMAND openssl pkey -pubin -in "${pem}" -outform DER -out "${key_der}"
                  RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "CV_RELEASE_PUBKEY: \"${pem}\" is not a PEM public key.")
  endif()
  file(READ "${key_der}" der HEX)
  file(REMOVE "${key_der}")
  string(LENGTH "${der}" der_len)
  string(FIND "${der}" "${p256_spki_header}" at)
  if(NOT der_len EQUAL 182 OR NOT at EQUAL 0)
    message(FATAL_ERROR "CV_RELEASE_PUBKEY: \"${pem}\" is not an ECDSA P-256 public key.")
  endif()
  string(SUBSTRING "${der}" 52 130 point)
  string(REGEX REPLACE "(..)" "0x\\1," point "${point}")
  string(APPEND CV_RELEASE_KEY_ROWS "    {{${point}}},\n")
endforeach()
list(LENGTH CV_RELEASE_PUBKEY CV_RELEASE_KEY_COUNT)
set(CV_RELEASE_KEYS_CPP "${CMAKE_BINARY_DIR}/generated/release_keys.cpp")
configure_file("${CMAKE_SOURCE_DIR}/src/update/release_keys.cpp.in" "${CV_RELEASE_KEYS_CPP}" @ONLY)

# Reproducible Release builds: the same commit gives the same bytes in any
# folder. No build or source paths in the objects, no symbol table (it names
# the object files) and no link time stamp in the executable.
# The objects carry debug information (-g changes no code) for the release's
# symbols archive: Corvane_symbols links the same objects without stripping,
# and its debug sections are kept apart (tools/make_release.sh).
if(CMAKE_BUILD_TYPE STREQUAL "Release")
  add_compile_options("-ffile-prefix-map=${CMAKE_SOURCE_DIR}/=" "-ffile-prefix-map=${CMAKE_BINARY_DIR}/=")
  if(WIN32)
    # The debug information names each source by its place in the tree
    # ("/corvane/src/..."), whatever folder the release was built in.
    add_compile_options(-g "-fdebug-prefix-map=${CMAKE_SOURCE_DIR}/=/corvane/")
    add_link_options(-s -Wl,--no-insert-timestamp)
  endif()
endif()
