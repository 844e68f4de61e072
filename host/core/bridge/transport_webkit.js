// @ts-check
// WebKitGTK: the script message handler answers each message with a promise of the host's reply text.
(
  /** @param {(text: unknown) => void} receive */
  (receive) => {
    // @ts-ignore: the engine's object
    const handler = window.webkit.messageHandlers.quillon;
    const post = handler.postMessage.bind(handler);
    /** @param {number} id @param {string} text */
    return (id, text) => {
      post(text).then(receive, (/** @type {unknown} */ e) => receive({ id, ok: false, error: String(e) }));
    };
  }
)
