#include "core/open_external.h"

#include "core/url.h"

namespace solmarek {

Result<Unit> open_external(ExternalOpener& opener, std::string_view url) {
  // The parser strips surrounding controls and spaces and drops tabs and line breaks, but the system gets
  // the address as sent: such an address is refused, not cleaned.
  for (const char c : url) {
    const auto b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b == 0x7F) return Error{"Некорректная ссылка"};
  }
  const auto parsed = parse_absolute_url(url);
  if (!parsed) return Error{"Некорректная ссылка"};
  if (parsed->scheme != "http" && parsed->scheme != "https")
    return Error{"Разрешены только http/https-ссылки"};
  if (!opener.open(url)) return Error{"Не удалось открыть ссылку в браузере"};
  return Unit{};
}

}  // namespace solmarek
