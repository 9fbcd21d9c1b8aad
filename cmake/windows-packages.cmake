# The Windows build's NuGet packages (cmake/windows-packages/windows-packages.csproj pins
# their versions), restored with the ordinary .NET client into the build folder at configure
# time. Sets QM_WEBVIEW2_DIR (the SDK's build/native folder) and, for the unit tests under Wine only,
# QM_ICU_DLL_DIR and QM_ICU_MAJOR (ICU's own DLLs; the program ships none).
set(_project ${CMAKE_SOURCE_DIR}/cmake/windows-packages/windows-packages.csproj)
file(READ ${_project} _project_text)
string(REGEX MATCH "<QmWebView2Version>([^<]+)</QmWebView2Version>" _ ${_project_text})
set(QM_WEBVIEW2_VERSION ${CMAKE_MATCH_1})
string(REGEX MATCH "<QmIcuVersion>([^<]+)</QmIcuVersion>" _ ${_project_text})
set(QM_ICU_PACKAGE_VERSION ${CMAKE_MATCH_1})
if(NOT QM_WEBVIEW2_VERSION OR NOT QM_ICU_PACKAGE_VERSION)
  message(FATAL_ERROR "cannot read the pinned package versions from ${_project}")
endif()
string(REGEX MATCH "^[0-9]+" QM_ICU_MAJOR ${QM_ICU_PACKAGE_VERSION})

set(QM_NUGET_DIR ${CMAKE_BINARY_DIR}/nuget)
set(QM_WEBVIEW2_DIR ${QM_NUGET_DIR}/packages/microsoft.web.webview2/${QM_WEBVIEW2_VERSION}/build/native)
set(QM_ICU_DLL_DIR ${QM_NUGET_DIR}/packages/icu4c.win.full.lib/${QM_ICU_PACKAGE_VERSION}/runtimes/win7-x64/native)

if(NOT EXISTS ${QM_WEBVIEW2_DIR}/include/WebView2.h OR NOT EXISTS ${QM_ICU_DLL_DIR}/icuuc${QM_ICU_MAJOR}.dll)
  find_program(QM_DOTNET dotnet REQUIRED)
  message(STATUS "Restoring the WebView2 SDK ${QM_WEBVIEW2_VERSION} and ICU ${QM_ICU_PACKAGE_VERSION} from NuGet")
  # The project's intermediate files go to the build folder too, never beside the project.
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1
            ${QM_DOTNET} restore ${_project} --packages ${QM_NUGET_DIR}/packages
            -p:BaseIntermediateOutputPath=${QM_NUGET_DIR}/obj/ -p:MSBuildProjectExtensionsPath=${QM_NUGET_DIR}/obj/
    RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _out)
  if(NOT _rc EQUAL 0 OR NOT EXISTS ${QM_WEBVIEW2_DIR}/include/WebView2.h)
    message(FATAL_ERROR "dotnet restore of ${_project} failed:\n${_out}")
  endif()
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_project})
