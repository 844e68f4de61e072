#include "core/bridge_script.h"

namespace solmarek {

std::string bridge_script(std::string_view make_post) {
  std::string script = R"JS((() => {
  'use strict';
  const post = %POST%;
  const handlers = new Map();
  let nextChannel = 1;
  const deliver = (id, message) => {
    const handler = handlers.get(id);
    if (handler) {
      try { handler(message); } catch (e) { console.error(e); }
    }
  };
  const invoke = (cmd, args) => {
    let text;
    try {
      text = JSON.stringify({ cmd, args: args === undefined ? {} : args });
    } catch (e) {
      return Promise.reject(String(e));
    }
    return Promise.resolve(post(text)).then((replyText) => {
      const reply = JSON.parse(replyText);
      if (reply.ok) return reply.value;
      throw reply.error;
    });
  };
  class Channel {
    constructor(handler) {
      this.id = nextChannel++;
      handlers.set(this.id, (m) => this.onmessage(m));
      this.onmessage = handler || (() => {});
    }
    close() { handlers.delete(this.id); }
    toJSON() { return { __quillonChannel: this.id }; }
  }
  const bridge = Object.freeze({ invoke, Channel });
  Object.defineProperty(window, 'isQuillon', { value: true, writable: false, enumerable: false, configurable: false });
  Object.defineProperty(window, '__QUILLON__', { value: bridge, writable: false, enumerable: false, configurable: false });
  Object.defineProperty(window, '__QUILLON_DELIVER__', { value: deliver, writable: false, enumerable: false, configurable: false });
})();
)JS";
  const std::string marker = "%POST%";
  script.replace(script.find(marker), marker.size(), make_post);
  return script;
}

std::string channel_delivery_script(std::uint64_t channel, std::string_view json) {
  return "window.__QUILLON_DELIVER__(" + std::to_string(channel) + ", " + std::string(json) + ");";
}

}  // namespace solmarek
