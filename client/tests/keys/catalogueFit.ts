// Compile-time check, run by the build's type check: the service catalogue plugs straight into the key manager.
import type { Catalogue } from '../../core/api/catalogue';
import type { KeysApi } from '../../core/keys/keysApi';

export const catalogueServesKeys = (catalogue: Catalogue): KeysApi => catalogue;
