# The core's sources, one list for the Linux build and the mingw build of host/windows.
set(SOLMAREK_CORE_DIR ${CMAKE_CURRENT_LIST_DIR})
set(SOLMAREK_CORE_SOURCES
  ${SOLMAREK_CORE_DIR}/base64.cpp
  ${SOLMAREK_CORE_DIR}/utf8.cpp
  ${SOLMAREK_CORE_DIR}/package.cpp
  ${SOLMAREK_CORE_DIR}/path_mapping.cpp
  ${SOLMAREK_CORE_DIR}/content_type.cpp
  ${SOLMAREK_CORE_DIR}/content_policy.cpp
  ${SOLMAREK_CORE_DIR}/html_scripts.cpp
  ${SOLMAREK_CORE_DIR}/random.cpp
  ${SOLMAREK_CORE_DIR}/serve.cpp
  ${SOLMAREK_CORE_DIR}/command_registry.cpp
  ${SOLMAREK_CORE_DIR}/key_protection.cpp
  ${SOLMAREK_CORE_DIR}/url.cpp
  ${SOLMAREK_CORE_DIR}/open_external.cpp
  ${SOLMAREK_CORE_DIR}/host_commands.cpp
  ${SOLMAREK_CORE_DIR}/bridge_script.cpp
  ${SOLMAREK_CORE_DIR}/app/origin_guard.cpp
  ${SOLMAREK_CORE_DIR}/app/ui_mailbox.cpp
  ${SOLMAREK_CORE_DIR}/app/application.cpp
  ${SOLMAREK_CORE_DIR}/update/semver.cpp
  ${SOLMAREK_CORE_DIR}/update/minisign.cpp
  ${SOLMAREK_CORE_DIR}/update/manifest.cpp
  ${SOLMAREK_CORE_DIR}/update/installer.cpp
  ${SOLMAREK_CORE_DIR}/update/installer_arguments.cpp
  ${SOLMAREK_CORE_DIR}/update/updater.cpp
  ${SOLMAREK_CORE_DIR}/update/update_service.cpp
)

# solmarek_embed_bridge(OUT): generates OUT, the page bridge scripts (core/bridge/*.js) as C arrays, at build
# time, so the scripts stay real files that are read, checked and tested as such.
function(solmarek_embed_bridge out)
  set(scripts
    ${SOLMAREK_CORE_DIR}/bridge/bridge.js
    ${SOLMAREK_CORE_DIR}/bridge/transport_webkit.js
    ${SOLMAREK_CORE_DIR}/bridge/transport_webview2.js)
  add_custom_command(OUTPUT "${out}"
    COMMAND ${CMAKE_COMMAND} "-DOUT=${out}"
      "-DNAMES=kBridgeJs;kTransportWebKitJs;kTransportWebView2Js" "-DFILES=${scripts}"
      -P ${SOLMAREK_CORE_DIR}/../cmake/embed_text.cmake
    DEPENDS ${scripts} ${SOLMAREK_CORE_DIR}/../cmake/embed_text.cmake
    COMMENT "Embedding the page bridge script"
    VERBATIM)
endfunction()
