# The WebView2 host: the SDK restored by sdk/restore.sh into build/webview2-sdk, its glue and the test
# doubles generated from the SDK's own header.
set(WEBVIEW2_SDK "${HOST_DIR}/../build/webview2-sdk/native" CACHE PATH "the SDK's build/native folder")
if(NOT EXISTS "${WEBVIEW2_SDK}/include/WebView2.h")
  message(FATAL_ERROR "WebView2 SDK not found in ${WEBVIEW2_SDK}: run host/windows/sdk/restore.sh")
endif()

add_library(solmarek_webview2 STATIC webview_glue.cpp)
target_include_directories(solmarek_webview2 PUBLIC ${HOST_DIR})
# The SDK's header is MIDL output written for MSVC: its warnings are not ours.
target_include_directories(solmarek_webview2 SYSTEM PUBLIC "${WEBVIEW2_SDK}/include" ${CMAKE_CURRENT_SOURCE_DIR}/shim)
target_compile_options(solmarek_webview2 PRIVATE -Wall -Wextra -Werror)
target_link_libraries(solmarek_webview2 PUBLIC solmarek_windows ole32 shlwapi)

find_program(PYTHON3 NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
set(WEBVIEW2_STUBS "${CMAKE_BINARY_DIR}/generated/webview2_stubs.h")
set(WEBVIEW2_DOUBLED
  ICoreWebView2 ICoreWebView2Environment ICoreWebView2Settings
  ICoreWebView2WebResourceRequestedEventArgs ICoreWebView2WebResourceRequest ICoreWebView2WebResourceResponse
  ICoreWebView2WebMessageReceivedEventArgs ICoreWebView2NavigationStartingEventArgs
  ICoreWebView2NewWindowRequestedEventArgs ICoreWebView2PermissionRequestedEventArgs)
add_custom_command(OUTPUT "${WEBVIEW2_STUBS}"
  COMMAND ${PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/tests/make_stubs.py "${WEBVIEW2_SDK}/include/WebView2.h"
    "${WEBVIEW2_STUBS}" ${WEBVIEW2_DOUBLED}
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/make_stubs.py "${WEBVIEW2_SDK}/include/WebView2.h"
  COMMENT "Generating WebView2 test stubs")

add_executable(webview2_glue_tests tests/webview_glue_test.cpp "${WEBVIEW2_STUBS}")
target_include_directories(webview2_glue_tests SYSTEM PRIVATE "${CMAKE_BINARY_DIR}/generated")
target_compile_options(webview2_glue_tests PRIVATE -Wall -Wextra -Werror)
target_link_libraries(webview2_glue_tests PRIVATE solmarek_webview2 gtest gtest_main)
target_link_options(webview2_glue_tests PRIVATE -static)
