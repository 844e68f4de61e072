/*
 * Launches a web address with the desktop's default handler and reports whether GIO started it.
 */
#include "linux/gio_opener.h"

#include <gio/gio.h>

#include <string>

namespace solmarek::linux_host {

bool GioOpener::open(std::string_view url) {
  // Copied so the C call gets a NUL-terminated string.
  const std::string address(url);
  GError* error = nullptr;
  const gboolean ok = g_app_info_launch_default_for_uri(address.c_str(), nullptr, &error);
  if (error) g_error_free(error);
  return ok;
}

}  // namespace solmarek::linux_host
