// Owning pointers for GLib-managed resources.
#pragma once

#include <glib-object.h>

#include <memory>

namespace solmarek::linux_host {

// Releases one reference, so a GObjectPtr must own the reference it holds.
struct GObjectUnref {
  void operator()(gpointer p) const {
    if (p) g_object_unref(p);
  }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// For memory GLib allocated, which must be returned through g_free.
struct GFreeDeleter {
  void operator()(gpointer p) const { g_free(p); }
};
using GCharPtr = std::unique_ptr<gchar, GFreeDeleter>;

// Frees a GError through g_error_free.
struct GErrorDeleter {
  void operator()(GError* e) const {
    if (e) g_error_free(e);
  }
};
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;

}  // namespace solmarek::linux_host
