// @ts-check
// The page side of the host command bridge, run before any page script. It defines the host marker
// `isQuillon` and `__QUILLON__` with invoke(cmd, args) and callback channels.
//
// This file is one function expression; the host calls it with its engine's transport adapter:
//   connect(receive) -> send(id, text)
// `send` carries one call, a JSON text {id, cmd, args}; `receive` takes each reply text {id, ok, value|error}
// whenever it arrives, in any order. Channel messages come through __QUILLON_DELIVER__(channel, message),
// which the host evaluates in the page in the order it sends them.
(
  /**
   * @param {(receive: (text: unknown) => void) => (id: number, text: string) => void} connect
   */
  function installQuillonBridge(connect) {
    'use strict';

    /** @type {Map<number, { resolve: (value: unknown) => void, reject: (error: unknown) => void }>} */
    const pending = new Map();
    /** @type {Map<number, (message: unknown) => void>} */
    const channels = new Map();
    let nextCall = 1;
    let nextChannel = 1;

    /** @param {unknown} text */
    const receive = (text) => {
      let reply;
      try {
        reply = typeof text === 'string' ? JSON.parse(text) : text;
      } catch (e) {
        return;
      }
      if (reply === null || typeof reply !== 'object' || typeof reply.id !== 'number') return;
      const call = pending.get(reply.id);
      if (!call) return;
      pending.delete(reply.id);
      if (reply.ok === true) call.resolve(reply.value);
      else call.reject(reply.error);
    };

    // Taken once, now: a page script that later replaces the engine's objects does not reach the host.
    const send = connect(receive);

    /**
     * @param {string} cmd
     * @param {unknown} [args]
     * @returns {Promise<unknown>}
     */
    const invoke = (cmd, args) =>
      new Promise((resolve, reject) => {
        const id = nextCall++;
        let text;
        try {
          text = JSON.stringify({ id, cmd, args: args === undefined ? {} : args });
        } catch (e) {
          reject(String(e));
          return;
        }
        pending.set(id, { resolve, reject });
        try {
          send(id, text);
        } catch (e) {
          pending.delete(id);
          reject(String(e));
        }
      });

    /**
     * @param {number} id
     * @param {unknown} message
     */
    const deliver = (id, message) => {
      const handler = channels.get(id);
      if (!handler) return;
      try {
        handler(message);
      } catch (e) {
        console.error(e);
      }
    };

    // A callback channel: passed as an argument, it reaches the host as {"__quillonChannel": id}.
    class Channel {
      /** @param {(message: unknown) => void} [handler] */
      constructor(handler) {
        this.id = nextChannel++;
        /** @type {(message: unknown) => void} */
        this.onmessage = handler || (() => {});
        channels.set(this.id, (message) => this.onmessage(message));
      }
      close() {
        channels.delete(this.id);
      }
      toJSON() {
        return { __quillonChannel: this.id };
      }
    }

    /** @param {string} name @param {unknown} value */
    const define = (name, value) =>
      Object.defineProperty(window, name, { value, writable: false, enumerable: false, configurable: false });
    define('isQuillon', true);
    define('__QUILLON__', Object.freeze({ invoke, Channel }));
    define('__QUILLON_DELIVER__', deliver);
  }
)
