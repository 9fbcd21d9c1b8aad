# Delay-loaded Windows DLLs. A program's static imports are loaded before any of its code runs,
# and the loader looks for a DLL that is not one of Windows' KnownDLLs in the program's own folder
# first: a DLL of that name planted beside a copy of the program (in Downloads) would be loaded.
# The program therefore imports such DLLs delay-loaded: the first call loads the DLL with
# LoadLibrary, and wWinMain has by then restricted the search to System32
# (shell/win32/dll_search.h).
#
# qm_delay_load_library(NAME VAR) sets VAR to a library that imports every function of NAME.dll
# that mingw-w64's import library libNAME.a names, delay-loaded (dlltool --output-delaylib).
find_program(QM_DLLTOOL NAMES ${QM_MINGW_TRIPLET}-dlltool dlltool REQUIRED)

function(qm_delay_load_library name var)
  find_library(_import NAMES lib${name}.a REQUIRED NO_CACHE)
  set(_folder ${CMAKE_BINARY_DIR}/delay-load)
  set(_library ${_folder}/lib${name}-delay.a)
  if(NOT EXISTS ${_library} OR ${_import} IS_NEWER_THAN ${_library})
    file(MAKE_DIRECTORY ${_folder})
    execute_process(COMMAND ${CMAKE_NM} -g --defined-only ${_import}
                    OUTPUT_VARIABLE _symbols COMMAND_ERROR_IS_FATAL ANY)
    string(REGEX MATCHALL "__imp_[A-Za-z0-9_]+" _imports "${_symbols}")
    list(REMOVE_DUPLICATES _imports)
    list(TRANSFORM _imports REPLACE "^__imp_" "")
    list(JOIN _imports "\n" _exports)
    file(WRITE ${_folder}/${name}.def "LIBRARY ${name}.dll\nEXPORTS\n${_exports}\n")
    execute_process(COMMAND ${QM_DLLTOOL} --input-def ${_folder}/${name}.def --dllname ${name}.dll
                            --output-delaylib ${_library}
                    COMMAND_ERROR_IS_FATAL ANY)
  endif()
  set(${var} ${_library} PARENT_SCOPE)
endfunction()
