# The host's build settings, the same for the Linux and the Windows build (the including project sets
# SOLMAREK_REPO_ROOT): the host has no configuration file and no environment variable of its own.
set(SOLMAREK_CLIENT_DIST "${SOLMAREK_REPO_ROOT}/client/dist" CACHE PATH "Client build to pack into the host")
set(SOLMAREK_SERVICE_ORIGIN "http://127.0.0.1:8080" CACHE STRING "Service origin the client talks to")
set(SOLMAREK_UPDATE_ENDPOINT "" CACHE STRING "Update manifest address (default: <service origin>/quillon-updater.json)")
set(SOLMAREK_UPDATE_PUBKEY "" CACHE STRING "Base64 of the minisign public key file that signs updates")
set(SOLMAREK_VERSION "1.8.0" CACHE STRING "Package version reported to the client")

option(SOLMAREK_RELEASE "A release build: refuses a service origin that is not https and a missing update key" OFF)

if(SOLMAREK_UPDATE_ENDPOINT STREQUAL "")
  set(SOLMAREK_UPDATE_ENDPOINT "${SOLMAREK_SERVICE_ORIGIN}/quillon-updater.json")
endif()

# A release talks to the service only over TLS and installs only updates signed with its key.
if(SOLMAREK_RELEASE)
  if(NOT SOLMAREK_SERVICE_ORIGIN MATCHES "^https://[^/?#@ ]+$")
    message(FATAL_ERROR "release: SOLMAREK_SERVICE_ORIGIN must be an https origin (as https://example.com), "
                        "not \"${SOLMAREK_SERVICE_ORIGIN}\"")
  endif()
  if(NOT SOLMAREK_UPDATE_ENDPOINT MATCHES "^https://")
    message(FATAL_ERROR "release: SOLMAREK_UPDATE_ENDPOINT must be an https address, not \"${SOLMAREK_UPDATE_ENDPOINT}\"")
  endif()
  string(LENGTH "${SOLMAREK_UPDATE_PUBKEY}" key_length)
  if(NOT SOLMAREK_UPDATE_PUBKEY MATCHES "^[A-Za-z0-9+/]+=*$" OR NOT key_length EQUAL 152)
    message(FATAL_ERROR "release: SOLMAREK_UPDATE_PUBKEY must be the Base64 of the minisign public key file "
                        "(152 characters)")
  endif()
endif()
