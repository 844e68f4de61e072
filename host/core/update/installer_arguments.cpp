#include "core/update/installer_arguments.h"

namespace solmarek {

std::string quote_windows_argument(std::string_view arg) {
  const bool needs = arg.empty() || arg.find_first_of(" \t\n\v/\"") != std::string_view::npos;
  if (!needs) return std::string(arg);
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      // Backslashes before a quote are doubled, and the quote itself escaped.
      out.append(backslashes * 2 + 1, '\\');
    } else {
      out.append(backslashes, '\\');
    }
    backslashes = 0;
    out += c;
  }
  // Backslashes before the closing quote are doubled so that it stays a closing quote.
  out.append(backslashes * 2, '\\');
  out += '"';
  return out;
}

std::vector<std::string> installer_arguments(InstallerKind kind, InstallMode mode,
                                             std::string_view installer_path,
                                             const std::vector<std::string>& host_args) {
  std::vector<std::string> out;
  if (kind == InstallerKind::WindowsPackage) {
    out = {"/i", std::string(installer_path)};
    switch (mode) {
      case InstallMode::Passive:
        out.push_back("/passive");
        break;
      case InstallMode::Quiet:
        out.push_back("/quiet");
        break;
      case InstallMode::BasicUi:
        out.push_back("/qb+");
        break;
    }
    out.push_back("/promptrestart");
    out.push_back("AUTOLAUNCHAPP=True");
    std::string joined;
    for (const auto& a : host_args) {
      if (!joined.empty()) joined += ' ';
      joined += quote_windows_argument(a);
    }
    // Inside a quoted msiexec property value a quote is written twice.
    std::string escaped;
    for (char c : joined) {
      escaped += c;
      if (c == '"') escaped += '"';
    }
    out.push_back("LAUNCHAPPARGS=\"" + escaped + "\"");
    return out;
  }
  switch (mode) {
    case InstallMode::Passive:
      out = {"/P", "/R"};
      break;
    case InstallMode::Quiet:
      out = {"/S", "/R"};
      break;
    case InstallMode::BasicUi:
      break;
  }
  out.push_back("/UPDATE");
  out.push_back("/ARGS");
  out.insert(out.end(), host_args.begin(), host_args.end());
  return out;
}

std::string windows_parameters(InstallerKind kind, InstallMode mode, std::string_view installer_path,
                               const std::vector<std::string>& host_args) {
  const auto args = installer_arguments(kind, mode, installer_path, host_args);
  const std::size_t switches = args.size() - host_args.size();
  std::string out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i) out += ' ';
    // The installer's own switches and the already-quoted msiexec property go as they are; the package
    // path and the host's arguments are quoted.
    const bool quoted = kind == InstallerKind::WindowsPackage ? i == 1 : i >= switches;
    out += quoted ? quote_windows_argument(args[i]) : args[i];
  }
  return out;
}

std::string msiexec_path(std::string_view system_directory) {
  if (system_directory.empty()) return "msiexec.exe";
  std::string path(system_directory);
  if (path.back() != '\\') path += '\\';
  return path + "msiexec.exe";
}

}  // namespace solmarek
