// Opens a web address in the user's default browser through the Windows shell.
#pragma once

#include "core/open_external.h"

namespace solmarek::windows_host {

class ShellOpener final : public ExternalOpener {
 public:
  // ShellExecuteW with the verb "open" and SW_SHOWNORMAL; a result of 32 or less is a failure.
  bool open(std::string_view url) override;
};

}  // namespace solmarek::windows_host
