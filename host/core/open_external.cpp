#include "core/open_external.h"

#include "core/url.h"

namespace solmarek {

Result<Unit> open_external(ExternalOpener& opener, std::string_view url) {
  const auto parsed = parse_absolute_url(url);
  if (!parsed) return Error{"Некорректная ссылка"};
  if (parsed->scheme != "http" && parsed->scheme != "https")
    return Error{"Разрешены только http/https-ссылки"};
  if (!opener.open(url)) return Error{"Не удалось открыть ссылку в браузере"};
  return Unit{};
}

}  // namespace solmarek
