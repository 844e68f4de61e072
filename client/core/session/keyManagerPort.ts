/** What the session gate asks of the end-to-end key manager at sign-in and when the password changes. */
export type RewrapResult = { ok: true; encPrivKey?: string } | { ok: false; message: string };

export interface SessionKeyManager {
  /** Runs after every sign-in, registration and guest creation; never fails outwards. */
  setUp(token: string, userId: string, password: string): Promise<void>;
  /** Re-wraps the private key under a new password; `encPrivKey` is absent when there is no key to send. */
  rewrap(newPassword: string, token: string): Promise<RewrapResult>;
}

/** Stands in until a device has a real key manager: nothing to set up, nothing to re-wrap. */
export const emptyKeyManager: SessionKeyManager = {
  async setUp() {},
  async rewrap() {
    return { ok: true };
  },
};
