// @vitest-environment jsdom
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, describe, expect, it } from 'vitest';
import { MaterialsPanel } from '../../conversations/materials/MaterialsPanel';
import { rememberedLoad } from '../../conversations/materials/wholeHistory';
import type { MaterialMessage } from '../../conversations/materials/materials';

const anna = { id: 'u1', username: 'anna', displayName: 'Анна' };
const link = (id: string, content: string, createdAt = '2026-03-05T10:00:00Z'): MaterialMessage => ({ id, content, createdAt, sender: anna });
const file = (id: string): MaterialMessage => ({
  id,
  createdAt: '2026-03-01T10:00:00Z',
  content: '',
  sender: anna,
  attachmentUrl: `/uploads/${id}.pdf`,
  attachmentName: 'договор.pdf',
  attachmentType: 'application/pdf',
  attachmentSize: 2048,
});

/** A loader the test answers by hand, counting the calls. */
function loader() {
  const calls: { ok: (m: MaterialMessage[]) => void; fail: (e: Error) => void }[] = [];
  const load = () => new Promise<MaterialMessage[]>((ok, fail) => calls.push({ ok, fail }));
  return { calls, load };
}

let host: HTMLElement;
afterEach(() => {
  render(null, host);
  host.remove();
});

async function mount(props: Parameters<typeof MaterialsPanel>[0]) {
  host = document.createElement('div');
  document.body.append(host);
  await act(() => render(<MaterialsPanel {...props} />, host));
}

const text = () => host.textContent ?? '';
const tab = (name: string) => [...host.querySelectorAll<HTMLButtonElement>('[role="tab"]')].find((t) => t.textContent!.startsWith(name))!;
const counts = () => [...host.querySelectorAll('[role="tab"]')].map((t) => t.getAttribute('data-count'));

describe('materials panel', () => {
  it('shows what it was handed at once, loads the whole history, and merges it in', async () => {
    const l = loader();
    await mount({ conversationKey: 'dm:u1', messages: [link('m2', 'https://a.example/x')], loadAll: l.load, resolveUrl: (p) => p });
    expect(text()).toContain('Загружаем всю историю…');
    expect(tab('Медиа').getAttribute('aria-selected')).toBe('true');
    expect(counts()).toEqual(['0', '0', '0', '1']);

    await act(async () => l.calls[0]!.ok([file('m1'), link('m2', 'https://a.example/x https://b.example/y')]));
    expect(text()).not.toContain('Загружаем всю историю…');
    expect(counts()).toEqual(['0', '0', '1', '2']);
    expect(text()).toContain('Изображений и GIF пока нет');

    await act(() => tab('Файлы').click());
    const card = host.querySelector('[data-testid="materials-file"]')!;
    expect(card.textContent).toContain('договор.pdf');
    expect(card.textContent).toContain('application/pdf · 2 КБ');
    expect(card.textContent).toContain('Анна · 01 мар.');
    expect(card.getAttribute('target')).toBe('_blank');
  });

  it('a failed load says so and "Повторить" loads again', async () => {
    const l = loader();
    await mount({ conversationKey: 'dm:u1', messages: [], loadAll: l.load, resolveUrl: (p) => p });
    await act(async () => l.calls[0]!.fail(new Error('down')));
    expect(text()).toContain('Не удалось загрузить всю историю материалов');
    const again = [...host.querySelectorAll('button')].find((b) => b.textContent === 'Повторить')!;
    await act(() => again.click());
    expect(l.calls).toHaveLength(2);
    expect(text()).toContain('Загружаем всю историю…');
    expect(text()).not.toContain('Не удалось загрузить всю историю материалов');
    await act(async () => l.calls[1]!.ok([link('m9', 'https://c.example')]));
    expect(counts()).toEqual(['0', '0', '0', '1']);
  });

  it('another conversation starts over on the media tab with its own load, ignoring the old answer', async () => {
    const l = loader();
    await mount({ conversationKey: 'dm:u1', messages: [], loadAll: l.load, resolveUrl: (p) => p });
    await act(() => tab('Ссылки').click());
    await act(() => render(<MaterialsPanel conversationKey="dm:u2" messages={[]} loadAll={l.load} resolveUrl={(p) => p} />, host));
    expect(l.calls).toHaveLength(2);
    expect(tab('Медиа').getAttribute('aria-selected')).toBe('true');
    await act(async () => l.calls[0]!.ok([link('old', 'https://old.example')]));
    expect(counts()).toEqual(['0', '0', '0', '0']);
    await act(async () => l.calls[1]!.ok([]));
    expect(text()).toContain('Изображений и GIF пока нет');
  });
});

describe('the whole history behind the panel', () => {
  it('is read once while the conversation stays open, and again after a failure', async () => {
    const l = loader();
    const loadAll = rememberedLoad(l.load);
    const props = { conversationKey: 'dm:u1', messages: [], loadAll, resolveUrl: (p: string) => p };
    await mount(props);
    await act(async () => l.calls[0]!.fail(new Error('down')));
    render(null, host);
    await mount(props);
    expect(l.calls).toHaveLength(2);
    await act(async () => l.calls[1]!.ok([file('m1')]));
    // The panel closes and opens again: what was read is shown without a second read.
    render(null, host);
    await mount(props);
    await act(async () => undefined);
    expect(l.calls).toHaveLength(2);
    expect(counts()).toEqual(['0', '0', '1', '0']);
  });
});
