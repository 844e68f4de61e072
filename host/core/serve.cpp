/*
 * Serves a request: the path is mapped to a packaged file, the file is Brotli-decompressed and its
 * content type is chosen from its bytes and path. HTML pages go through the content policy, which
 * rewrites the body and supplies the Content-Security-Policy header. Other types are sent as
 * decompressed.
 */
#include "core/serve.h"

#include <brotli/decode.h>

#include "core/content_type.h"
#include "core/path_mapping.h"

namespace solmarek {

Result<std::string> decompress(const PackagedFile& file) {
  // The buffer is exactly the recorded size, so a stream that decodes to more bytes fails for lack
  // of room and one that decodes to fewer fails the size check.
  std::string out(file.size, '\0');
  std::size_t size = out.size();
  const auto rc = BrotliDecoderDecompress(file.compressed.size(), file.compressed.data(), &size,
                                          reinterpret_cast<std::uint8_t*>(out.data()));
  if (rc != BROTLI_DECODER_RESULT_SUCCESS || size != file.size) {
    return Error{"packaged file " + std::string(file.path) + " is damaged"};
  }
  return out;
}

Result<Response> Server::serve(std::string_view raw_path) const {
  const MappedFile mapped = map_request_path(package_, raw_path);
  if (mapped.file == nullptr) return Error{"the client package has no entry page"};
  auto bytes = decompress(*mapped.file);
  if (!bytes) return Error{bytes.error()};

  Response response;
  response.content_type = std::string(content_type_for(
      mapped.requested_path,
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.value().data()),
                                    bytes.value().size())));
  response.headers.emplace_back("Content-Type", response.content_type);
  // Only the exact type text/html goes through the policy, which receives the package's module
  // digests, this page's inline-script digests and the random source.
  if (response.content_type == "text/html") {
    PagePolicy page = apply_policy(policy_, bytes.value(), package_.script_digests,
                                   mapped.file->inline_script_digests, random_);
    response.body = std::move(page.body);
    response.headers.emplace_back("Content-Security-Policy", std::move(page.header));
  } else {
    response.body = std::move(bytes.value());
  }
  return response;
}

}  // namespace solmarek
