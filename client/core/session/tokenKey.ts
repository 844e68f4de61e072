/** The persistent key-value store's key of the session token. */
export const TOKEN_KEY = 'token';
