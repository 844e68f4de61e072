// @ts-check
// WebView2: postMessage has no reply; the host posts each reply text back as a message with the call's id.
(
  /** @param {(text: unknown) => void} receive */
  (receive) => {
    // @ts-ignore: the engine's object
    const webview = window.chrome.webview;
    const post = webview.postMessage.bind(webview);
    webview.addEventListener('message', (/** @type {{ data: unknown }} */ event) => receive(event.data));
    // The id travels inside the text; the reply carries it back.
    /** @param {number} _id @param {string} text */
    return (_id, text) => post(text);
  }
)
