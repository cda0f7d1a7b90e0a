# Import libraries whose DLL loads when one of its functions is first called
# instead of when the program starts: the first frame needs none of them, and
# under Wine each library loaded at start costs tens of milliseconds. The
# calls go through the linker's delay-load thunks to __delayLoadHelper2 in
# core/library.cpp, which loads the library with library_function.
#
# cv_delay_import(NAME DLL) makes the imported target delay_NAME from the
# toolchain's libNAME.a: the functions it imports, as a .def file, turned
# into a delay-import library by dlltool.
find_program(CV_NM NAMES ${TOOL_PREFIX}-nm REQUIRED)
find_program(CV_DLLTOOL NAMES ${TOOL_PREFIX}-dlltool REQUIRED)

function(cv_delay_import name dll)
  set(out "${CMAKE_BINARY_DIR}/delay")
  set(lib "${out}/lib${name}_delay.a")
  find_library(CV_IMPLIB_${name} NAMES lib${name}.a REQUIRED)
  if(NOT EXISTS "${lib}" OR "${CV_IMPLIB_${name}}" IS_NEWER_THAN "${lib}")
    file(MAKE_DIRECTORY "${out}")
    execute_process(COMMAND "${CV_NM}" -g --defined-only "${CV_IMPLIB_${name}}"
                    OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "could not list ${CV_IMPLIB_${name}}")
    endif()
    string(REGEX MATCHALL "__imp_[A-Za-z0-9_@?$]+" imports "${symbols}")
    list(REMOVE_DUPLICATES imports)
    set(def "LIBRARY ${dll}\nEXPORTS\n")
    foreach(i IN LISTS imports)
      string(SUBSTRING "${i}" 6 -1 function)
      string(APPEND def "  ${function}\n")
    endforeach()
    file(WRITE "${out}/${name}.def" "${def}")
    # Run in its folder with a bare file name: dlltool names its symbols after
    # the library's path, and a release's symbols must not depend on the folder.
    execute_process(COMMAND "${CV_DLLTOOL}" -d "${name}.def" -D "${dll}" -y "lib${name}_delay.a"
                    WORKING_DIRECTORY "${out}" RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "dlltool could not make ${lib}")
    endif()
  endif()
  add_library(delay_${name} STATIC IMPORTED GLOBAL)
  set_target_properties(delay_${name} PROPERTIES IMPORTED_LOCATION "${lib}")
endfunction()

cv_delay_import(wininet wininet.dll)
cv_delay_import(bcrypt bcrypt.dll)
cv_delay_import(comdlg32 comdlg32.dll)
cv_delay_import(dinput8 dinput8.dll)
cv_delay_import(winmm winmm.dll)
cv_delay_import(ole32 ole32.dll)
cv_delay_import(oleacc oleacc.dll)
cv_delay_import(oleaut32 oleaut32.dll)
