import { transport } from '../transport';
import { createCatalogue } from './catalogue';

export const api = createCatalogue(transport);
export type { Catalogue } from './catalogue';
export * from './records';
