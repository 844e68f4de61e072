// Entry point of the Linux desktop host.
#include <gtk/gtk.h>

#include <iostream>
#include <string>
#include <vector>

#include "linux/host_app.h"

int main(int argc, char** argv) {
  // The arguments are kept as given: they are passed on unchanged on restart and to an update installer.
  std::vector<std::string> args(argv, argv + argc);
  try {
    if (!gtk_init_check(&argc, &argv)) {
      std::cerr << "failed to run Solmarek Quillon: cannot open the display" << std::endl;
      return 1;
    }
    auto app = solmarek::linux_host::HostApp::create({std::move(args), {}, {}});
    if (!app) {
      std::cerr << "failed to run Solmarek Quillon: " << app.error() << std::endl;
      return 1;
    }
    return app.value()->run();
  } catch (const std::exception& e) {
    std::cerr << "failed to run Solmarek Quillon: " << e.what() << std::endl;
    return 1;
  }
}
