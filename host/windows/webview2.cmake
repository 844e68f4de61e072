# The WebView2 host: the SDK restored by sdk/restore.sh into build/webview2-sdk, the backend and the
# executable, and the glue's tests against doubles generated from the SDK's own header.
set(WEBVIEW2_SDK "${REPO_ROOT}/build/webview2-sdk/native" CACHE PATH "the SDK's build/native folder")
enable_language(RC)
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00)

# The packaged client, packed by the Linux build's packer into a table compiled here.
set(client_cpp "${CMAKE_BINARY_DIR}/solmarek_client_package.cpp")
add_custom_target(solmarek_client_package_gen
  COMMAND "${SOLMAREK_PACKER}" "${SOLMAREK_CLIENT_DIST}" "${client_cpp}"
  BYPRODUCTS "${client_cpp}"
  COMMENT "Packing ${SOLMAREK_CLIENT_DIST}"
  VERBATIM)
add_library(solmarek_client_package STATIC "${client_cpp}")
add_dependencies(solmarek_client_package solmarek_client_package_gen)
target_link_libraries(solmarek_client_package PUBLIC solmarek_core)
# The table is data; its size makes optimisation pointless.
set_source_files_properties("${client_cpp}" PROPERTIES COMPILE_OPTIONS "-O0")
if(NOT EXISTS "${WEBVIEW2_SDK}/include/WebView2.h")
  message(FATAL_ERROR "WebView2 SDK not found in ${WEBVIEW2_SDK}: run host/windows/sdk/restore.sh")
endif()

add_library(solmarek_webview2 STATIC webview_glue.cpp webview2_loader.cpp app_window.cpp runtime_dialog.cpp
  winhttp_client.cpp view_config.cpp webview_host.cpp windows_app.cpp)
target_include_directories(solmarek_webview2 PUBLIC ${HOST_DIR})
# The SDK's header is MIDL output written for MSVC: its warnings are not ours.
target_include_directories(solmarek_webview2 SYSTEM PUBLIC "${WEBVIEW2_SDK}/include" ${CMAKE_CURRENT_SOURCE_DIR}/shim)
target_compile_options(solmarek_webview2 PRIVATE -Wall -Wextra -Werror)
target_compile_definitions(solmarek_webview2 PRIVATE
  SOLMAREK_SERVICE_ORIGIN="${SOLMAREK_SERVICE_ORIGIN}" SOLMAREK_UPDATE_ENDPOINT="${SOLMAREK_UPDATE_ENDPOINT}"
  SOLMAREK_UPDATE_PUBKEY="${SOLMAREK_UPDATE_PUBKEY}" SOLMAREK_VERSION="${SOLMAREK_VERSION}"
  $<$<BOOL:${SOLMAREK_RELEASE}>:SOLMAREK_RELEASE_BUILD>)
target_link_libraries(solmarek_webview2 PUBLIC solmarek_windows ole32 shlwapi comctl32 dwmapi uuid winhttp)

# Icon, version resource and manifest.
find_program(PYTHON3 NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
set(SOLMAREK_ICON "${CMAKE_BINARY_DIR}/solmarek.ico")
set(SOLMAREK_MANIFEST "${CMAKE_CURRENT_SOURCE_DIR}/resources/app.manifest")
set(SOLMAREK_PRODUCT_NAME "Solmarek Quillon Beta")
string(REGEX MATCHALL "[0-9]+" version_parts "${SOLMAREK_VERSION}")
list(APPEND version_parts 0 0 0 0)
list(SUBLIST version_parts 0 4 version_parts)
string(JOIN "," SOLMAREK_VERSION_COMMAS ${version_parts})
add_custom_command(OUTPUT "${SOLMAREK_ICON}"
  COMMAND ${PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/resources/make_icon.py "${SOLMAREK_ICON}"
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/resources/make_icon.py
  COMMENT "Drawing the application icon")
configure_file(resources/solmarek.rc.in "${CMAKE_BINARY_DIR}/solmarek.rc" @ONLY)
set_source_files_properties("${CMAKE_BINARY_DIR}/solmarek.rc" PROPERTIES
  OBJECT_DEPENDS "${SOLMAREK_ICON};${SOLMAREK_MANIFEST}")

add_executable(solmarek-quillon WIN32 main.cpp "${CMAKE_BINARY_DIR}/solmarek.rc")
target_compile_options(solmarek-quillon PRIVATE -Wall -Wextra -Werror)
target_link_libraries(solmarek-quillon PRIVATE solmarek_webview2 solmarek_client_package)
target_link_options(solmarek-quillon PRIVATE -static -municode)
# The loader ships beside the executable.
add_custom_command(TARGET solmarek-quillon POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_if_different "${WEBVIEW2_SDK}/x64/WebView2Loader.dll"
    "$<TARGET_FILE_DIR:solmarek-quillon>/WebView2Loader.dll")

set(WEBVIEW2_STUBS "${CMAKE_BINARY_DIR}/generated/webview2_stubs.h")
set(WEBVIEW2_DOUBLED
  ICoreWebView2 ICoreWebView2Environment ICoreWebView2Settings3 ICoreWebView2Controller2
  ICoreWebView2ProcessFailedEventArgs
  ICoreWebView2WebResourceRequestedEventArgs ICoreWebView2WebResourceRequest ICoreWebView2WebResourceResponse
  ICoreWebView2WebMessageReceivedEventArgs ICoreWebView2NavigationStartingEventArgs
  ICoreWebView2NewWindowRequestedEventArgs ICoreWebView2PermissionRequestedEventArgs)
add_custom_command(OUTPUT "${WEBVIEW2_STUBS}"
  COMMAND ${PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/tests/make_stubs.py "${WEBVIEW2_SDK}/include/WebView2.h"
    "${WEBVIEW2_STUBS}" ${WEBVIEW2_DOUBLED}
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/make_stubs.py "${WEBVIEW2_SDK}/include/WebView2.h"
  COMMENT "Generating WebView2 test stubs")

# The glue's tests serve the fixture package (a copy of its own: one generated file per target).
set(glue_fixture_cpp "${CMAKE_BINARY_DIR}/glue_fixture_package.cpp")
add_custom_command(OUTPUT "${glue_fixture_cpp}"
  COMMAND "${SOLMAREK_PACKER}" "${HOST_DIR}/tests/fixtures/dist" "${glue_fixture_cpp}"
  DEPENDS "${SOLMAREK_PACKER}"
  COMMENT "Packing the fixture package for the glue tests"
  VERBATIM)
set_source_files_properties("${glue_fixture_cpp}" PROPERTIES COMPILE_OPTIONS "-O0")
add_executable(webview2_glue_tests tests/webview_glue_test.cpp tests/webview_host_test.cpp
  tests/app_window_test.cpp tests/winhttp_client_test.cpp "${WEBVIEW2_STUBS}" "${glue_fixture_cpp}")
add_dependencies(webview2_glue_tests solmarek-quillon)
target_include_directories(webview2_glue_tests SYSTEM PRIVATE "${CMAKE_BINARY_DIR}/generated")
target_compile_options(webview2_glue_tests PRIVATE -Wall -Wextra -Werror)
target_link_libraries(webview2_glue_tests PRIVATE solmarek_webview2 gtest gtest_main version ws2_32)
target_link_options(webview2_glue_tests PRIVATE -static)

# Test tools run beside the host under Wine.
add_executable(dialog_closer tests/dialog_closer.cpp)
target_compile_options(dialog_closer PRIVATE -Wall -Wextra -Werror)
target_link_options(dialog_closer PRIVATE -static -municode)
target_link_libraries(dialog_closer PRIVATE comctl32)

add_executable(arg_recorder tests/arg_recorder.cpp)
target_compile_options(arg_recorder PRIVATE -Wall -Wextra -Werror)
target_link_options(arg_recorder PRIVATE -static -municode)

add_executable(installer_launch_tests tests/installer_launch_test.cpp)
target_compile_options(installer_launch_tests PRIVATE -Wall -Wextra -Werror)
target_link_libraries(installer_launch_tests PRIVATE solmarek_windows gtest gtest_main)
target_link_options(installer_launch_tests PRIVATE -static)
add_dependencies(installer_launch_tests arg_recorder)

add_executable(update_probe tests/update_probe.cpp)
target_compile_options(update_probe PRIVATE -Wall -Wextra -Werror)
target_link_libraries(update_probe PRIVATE solmarek_webview2)
target_link_options(update_probe PRIVATE -static -municode)
