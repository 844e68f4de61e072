export type EncryptionStatus = 'active' | 'peer-not-ready' | 'unavailable';
