// @vitest-environment jsdom
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Reaction, User } from '../../core/api/records';
import type { Result } from '../../core/store/storeContext';
import { UploadQueue } from '../../widgets/attachments';
import type { UploadDescriptor } from '../../core/transport/transport';
import type { ConversationAdapter, ConversationEvents } from '../../conversations/view/adapter';
import { ConversationView, type ConversationViewProps, type PinnedControls } from '../../conversations/view/ConversationView';
import type { ChatMessage, OutgoingMessage } from '../../conversations/view/messageRules';
import { GROUP_TRAITS } from '../../conversations/group/groupAdapter';

const ME: User = { id: 'me', username: 'me', displayName: 'Я' };

function deferred<T>() {
  let resolve!: (v: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

/** A conversation whose sends and uploads the test answers by hand; the upload queue is the real one. */
function scripted() {
  const sends: Array<{ out: OutgoingMessage; clientId: string; answer: (r: Result<ChatMessage>) => void }> = [];
  const uploads: Array<{ file: File; answer: (a: UploadDescriptor) => void }> = [];
  const queue = new UploadQueue({
    upload: (file) => new Promise((ok) => uploads.push({ file, answer: ok })),
    prepare: async (f) => f,
    makePreview: () => null,
  });
  let events: ConversationEvents<ChatMessage> | null = null;
  let serial = 0;
  const adapter: ConversationAdapter<ChatMessage> = {
    me: ME,
    loadPage: async () => ({ messages: [], hasMore: false, nextCursor: null }),
    loadPinned: async () => [],
    newClientId: () => `dm:test-${++serial}`,
    localCopy: (out, clientId) => ({
      id: `pending:${clientId}`,
      clientId,
      senderId: ME.id,
      content: out.text.trim(),
      createdAt: new Date().toISOString(),
      attachmentName: out.attachment?.name ?? null,
      delivery: 'sending',
    }),
    send: (out, clientId) => {
      const d = deferred<Result<ChatMessage>>();
      sends.push({ out, clientId, answer: d.resolve });
      return d.promise;
    },
    edit: async () => ({ ok: false, message: 'нет' }),
    remove: async () => ({ ok: false, message: 'нет' }),
    react: async (): Promise<Result<Reaction[]>> => ({ ok: true, value: [] }),
    setPin: async () => null,
    enter() {},
    leave() {},
    markRead() {},
    notifyTyping() {},
    isConnected: () => true,
    listen(e) {
      events = e;
      return () => (events = null);
    },
    ask: async () => true,
    alert() {},
  };
  return { adapter, sends, uploads, queue, emit: () => events! };
}

const server = (clientId: string, text: string, id: string): ChatMessage => ({
  id,
  clientId,
  senderId: ME.id,
  content: text,
  createdAt: new Date().toISOString(),
});

let root: HTMLDivElement;
beforeEach(() => {
  window.matchMedia = ((query: string) =>
    ({ matches: false, media: query, addEventListener() {}, removeEventListener() {} }) as unknown as MediaQueryList) as typeof window.matchMedia;
  root = document.createElement('div');
  document.body.appendChild(root);
});
afterEach(() => {
  render(null, root);
  root.remove();
});

const settle = () => act(async () => await new Promise((r) => setTimeout(r, 0)));
const bubbles = () => Array.from(root.querySelectorAll<HTMLElement>('[data-testid="message"]'));
const field = () => root.querySelector<HTMLTextAreaElement>('textarea')!;

async function mount(
  adapter: ConversationAdapter<ChatMessage>,
  queue: UploadQueue | null = null,
  extra: Partial<ConversationViewProps<ChatMessage>> = {},
) {
  await act(async () => {
    render(
      <ConversationView
        adapter={adapter}
        header={null}
        partnerName="Боб"
        nameOf={(u) => u?.displayName ?? ''}
        knownUsers={[]}
        token="t"
        resolveUrl={(p) => p}
        uploads={queue}
        encryptFiles={false}
        emptyText="пусто"
        {...extra}
      />,
      root,
    );
  });
  await settle();
}

async function type(text: string) {
  await act(async () => {
    field().value = text;
    field().dispatchEvent(new Event('input', { bubbles: true }));
  });
}

async function submit() {
  await act(async () => {
    root.querySelector('form')!.dispatchEvent(new Event('submit', { bubbles: true, cancelable: true }));
  });
  await settle();
}

async function choose(files: File[]) {
  const input = root.querySelector<HTMLInputElement>('[data-testid="attach-input"]')!;
  Object.defineProperty(input, 'files', { value: files, configurable: true });
  await act(async () => {
    input.dispatchEvent(new Event('change', { bubbles: true }));
  });
}

const uploaded = (name: string): UploadDescriptor => ({ url: `/uploads/${name}`, name, type: 'image/png', size: 3 });

describe('sending', () => {
  it('the echo arriving before the acknowledgement still leaves one message', async () => {
    const s = scripted();
    await mount(s.adapter);
    await type('привет');
    await submit();
    expect(bubbles().map((b) => b.dataset.delivery)).toEqual(['sending']);
    const { clientId, answer } = s.sends[0];
    await act(async () => s.emit().message(server(clientId, 'привет', 'm1')));
    await act(async () => answer({ ok: true, value: server(clientId, 'привет', 'm1') }));
    await settle();
    expect(bubbles().map((b) => [b.textContent?.includes('привет'), b.dataset.delivery])).toEqual([[true, 'sent']]);
  });

  it('a failed send keeps the copy with a retry mark; the retry reuses its client id', async () => {
    const s = scripted();
    await mount(s.adapter);
    await type('позже');
    await submit();
    await act(async () => s.sends[0].answer({ ok: false, message: 'Нет соединения с сервером' }));
    await settle();
    expect(bubbles()[0].dataset.delivery).toBe('error');
    await act(async () => root.querySelector<HTMLButtonElement>('[aria-label="Повторить отправку"]')!.click());
    await settle();
    expect(bubbles()[0].dataset.delivery).toBe('sending');
    expect(s.sends.map((x) => x.clientId)).toEqual([s.sends[0].clientId, s.sends[0].clientId]);
    expect(bubbles()).toHaveLength(1);
  });

  it('three attachments and a text go as three messages at once, the text only on the first', async () => {
    const s = scripted();
    await mount(s.adapter, s.queue);
    await choose(['a', 'b', 'c'].map((n) => new File(['x'], `${n}.png`, { type: 'image/png' })));
    // Files upload one after another.
    for (const name of ['a.png', 'b.png', 'c.png']) {
      expect(s.uploads.at(-1)!.file.name).toBe(name);
      await act(async () => s.uploads.at(-1)!.answer(uploaded(name)));
      await settle();
    }
    expect(root.querySelectorAll('[data-testid="upload-item"][data-state="done"]')).toHaveLength(3);
    await type('фото с прогулки');
    await submit();
    // None waited for another's acknowledgement.
    expect(s.sends.map((x) => [x.out.text, x.out.attachment?.name, x.out.fileKey])).toEqual([
      ['фото с прогулки', 'a.png', null],
      ['', 'b.png', null],
      ['', 'c.png', null],
    ]);
    expect(bubbles()).toHaveLength(3);
    expect(root.querySelectorAll('[data-testid="upload-item"]')).toHaveLength(0);
    expect(field().value).toBe('');
  });
});

describe('receiving', () => {
  it("the peer's message is drawn before its read mark is posted; an own message from another device posts none", async () => {
    const s = scripted();
    // How many bubbles were on screen each time the read mark was asked for.
    const reads: number[] = [];
    s.adapter.markRead = () => void reads.push(bubbles().length);
    await mount(s.adapter);
    reads.length = 0;
    const at = new Date().toISOString();
    const nextFrame = () => act(async () => await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 20))));
    await act(async () => s.emit().message({ id: 'p1', senderId: 'bob', content: 'привет', createdAt: at }));
    await nextFrame();
    expect(reads).toEqual([1]);
    await act(async () => s.emit().message({ id: 'p2', senderId: ME.id, content: 'с телефона', createdAt: at }));
    await nextFrame();
    expect(bubbles()).toHaveLength(2);
    expect(reads).toEqual([1]);
  });

  it("in a hidden window, which draws no frames, the peer's message is still marked read", async () => {
    const s = scripted();
    const reads: number[] = [];
    s.adapter.markRead = () => void reads.push(bubbles().length);
    await mount(s.adapter);
    reads.length = 0;
    const frame = globalThis.requestAnimationFrame;
    globalThis.requestAnimationFrame = () => 0;
    try {
      await act(async () => s.emit().message({ id: 'p1', senderId: 'bob', content: 'привет', createdAt: new Date().toISOString() }));
      // Waits for the read mark itself: no frame will ever come to carry it.
      await act(() => vi.waitFor(() => expect(reads).toEqual([1])));
    } finally {
      globalThis.requestAnimationFrame = frame;
    }
  });
});

describe('opening a sealed page', () => {
  it('shows the newest screenful before the rest of the page is opened, then puts the rest in front; older pages wait for it', async () => {
    const s = scripted();
    const at = (i: number) => new Date(Date.UTC(2025, 0, 1, 0, i)).toISOString();
    const page = Array.from({ length: 50 }, (_, i): ChatMessage => ({ id: `m${i}`, senderId: 'bob', content: `сообщение ${i}`, createdAt: at(i) }));
    const opened: Array<[number, number]> = [];
    let openRest: (() => void) | null = null;
    const older: Array<string | null> = [];
    s.adapter.loadPage = async (before) => {
      older.push(before);
      return { messages: [], hasMore: false, nextCursor: null };
    };
    s.adapter.fetchPage = async () => ({
      hasMore: true,
      nextCursor: 'c1',
      size: page.length,
      open: async () => page,
      openRange: async (from, to) => {
        opened.push([from, to]);
        // The rows above the view are opened only when the test lets them.
        if (from === 0) await new Promise<void>((go) => (openRest = go));
        return page.slice(from, to);
      },
    });
    await mount(s.adapter);
    await act(async () => await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 20))));
    const shown = bubbles().map((b) => b.textContent);
    expect(shown.length).toBeGreaterThanOrEqual(12);
    expect(shown.length).toBeLessThan(50);
    expect(shown.at(-1)).toContain('сообщение 49');
    expect(opened).toEqual([
      [50 - shown.length, 50],
      [0, 50 - shown.length],
    ]);
    // The list is short and at its top, yet no older page is asked for before the first one is whole.
    await act(async () => void root.querySelector('[data-testid="message-list"]')!.dispatchEvent(new Event('scroll')));
    await settle();
    expect(older).toEqual([]);
    await act(async () => openRest!());
    await settle();
    expect(bubbles().map((b) => b.querySelector('.bubble__text')?.textContent)).toEqual(page.map((m) => m.content));
    await act(async () => void root.querySelector('[data-testid="message-list"]')!.dispatchEvent(new Event('scroll')));
    await settle();
    expect(older).toEqual(['c1']);
  });
});

describe('pins', () => {
  const mine = (id: string, minute: number, pinned: boolean): ChatMessage => ({
    id,
    senderId: ME.id,
    content: id,
    createdAt: new Date(Date.UTC(2026, 0, 1, 12, minute)).toISOString(),
    pinned,
  });

  it('the pinned list follows pins and unpins made elsewhere, and unpinning states the wanted value', async () => {
    const s = scripted();
    const asked: Array<[string, boolean]> = [];
    s.adapter.loadPage = async () => ({ messages: [mine('a', 1, true), mine('b', 2, false)], hasMore: false, nextCursor: null });
    s.adapter.loadPinned = async () => [mine('a', 1, true)];
    s.adapter.setPin = async (m, pinned) => {
      asked.push([m.id, pinned]);
      return pinned;
    };
    let shown: ChatMessage[] = [];
    let controls: PinnedControls<ChatMessage> | null = null;
    await mount(s.adapter, null, { onPinned: (list, c) => ((shown = list), (controls = c)) });
    expect(shown.map((m) => m.id)).toEqual(['a']);

    // The peer pins b, then another device unpins a.
    await act(async () => s.emit().updated(mine('b', 2, true)));
    expect(shown.map((m) => m.id)).toEqual(['a', 'b']);
    await act(async () => s.emit().updated(mine('a', 1, false)));
    expect(shown.map((m) => m.id)).toEqual(['b']);

    // "Открепить" on an entry whose copy is stale still asks for it unpinned, never flips it.
    await act(async () => controls!.unpin({ ...mine('b', 2, false) }));
    await settle();
    expect(asked).toEqual([['b', false]]);
  });
});

describe('Esc', () => {
  const esc = () =>
    act(async () => {
      field().dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true }));
    });
  const pickerOpen = () => root.querySelector('.composer__picker') !== null;
  const replyShown = () => root.querySelector('[data-testid="reply-banner"]') !== null;

  /** A conversation with one question from the peer, being answered. */
  async function mountAnswering() {
    const s = scripted();
    s.adapter.loadPage = async () => ({
      messages: [{ id: 'p1', senderId: 'peer', content: 'вопрос', createdAt: new Date().toISOString() }],
      hasMore: false,
      nextCursor: null,
    });
    await mount(s.adapter);
    await act(async () => void bubbles()[0].dispatchEvent(new MouseEvent('dblclick', { bubbles: true })));
  }

  it('closes the picker first and keeps the reply; the next Esc drops the reply', async () => {
    await mountAnswering();
    await act(async () => root.querySelector<HTMLButtonElement>('[aria-label="Эмодзи, GIF и стикеры"]')!.click());
    await settle();
    expect([pickerOpen(), replyShown()]).toEqual([true, true]);
    await esc();
    expect([pickerOpen(), replyShown()]).toEqual([false, true]);
    await esc();
    expect([pickerOpen(), replyShown()]).toEqual([false, false]);
  });

  it('closes the message menu and keeps the reply', async () => {
    await mountAnswering();
    await act(async () => void bubbles()[0].dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true })));
    expect(root.querySelector('[role="menu"]')).not.toBeNull();
    await esc();
    expect([root.querySelector('[role="menu"]'), replyShown()]).toEqual([null, true]);
  });
});

describe('group rules on the shared view', () => {
  const at = new Date().toISOString();
  const voice: ChatMessage = { id: 'v1', senderId: 'peer', content: '', createdAt: at, attachmentUrl: '/uploads/v.webm', attachmentName: 'voice.webm', attachmentType: 'audio/webm' };
  const file: ChatMessage = { id: 'f1', senderId: 'peer', content: '', createdAt: at, attachmentUrl: '/uploads/a.pdf', attachmentName: 'план.pdf', attachmentType: 'application/pdf' };
  const answer = (to: ChatMessage, id: string): ChatMessage => ({
    id,
    senderId: ME.id,
    content: 'ответ',
    createdAt: at,
    replyToId: to.id,
    replyTo: { id: to.id, content: '', senderId: 'peer', attachmentName: to.attachmentName, attachmentType: to.attachmentType },
  });

  it.each([
    ['direct', undefined, ['📎 voice.webm', '📎 план.pdf'], 2, false, null],
    ['group', GROUP_TRAITS, ['Голосовое сообщение', 'план.pdf'], 0, true, 2000],
  ] as const)('%s: quotes, the delivered mark, Enter on a narrow screen, the field limit', async (_kind, traits, quotes, marks, narrowEnterSends, max) => {
    window.matchMedia = ((query: string) =>
      ({ matches: true, media: query, addEventListener() {}, removeEventListener() {} }) as unknown as MediaQueryList) as typeof window.matchMedia;
    const s = scripted();
    Object.assign(s.adapter, { traits });
    s.adapter.loadPage = async () => ({ messages: [voice, file, answer(voice, 'a1'), answer(file, 'a2')], hasMore: false, nextCursor: null });
    await mount(s.adapter);
    expect([...root.querySelectorAll('[data-testid="reply-quote"] span')].map((e) => e.textContent)).toEqual(quotes);
    expect(root.querySelectorAll('[data-testid="delivery-mark"]')).toHaveLength(marks);
    expect(field().maxLength > 0 ? field().maxLength : null).toBe(max);
    await type('с телефона');
    await act(async () => void field().dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true })));
    await settle();
    expect(s.sends.length > 0).toBe(narrowEnterSends);
  });
});

it('a text-only send clears the attach error line left by an earlier choice', async () => {
  const s = scripted();
  await mount(s.adapter, s.queue);
  // What the queue says after a choice over the limit or a failed upload.
  await act(async () => void (s.queue.error.value = 'Не удалось загрузить: 1'));
  expect(root.textContent).toContain('Не удалось загрузить: 1');
  await type('без файла');
  await submit();
  expect(s.sends).toHaveLength(1);
  expect(root.textContent).not.toContain('Не удалось загрузить: 1');
});

describe('voice messages', () => {
  /** The platform's microphone and recorder, as small as the composer needs them. */
  function fakeMicrophone() {
    class FakeRecorder {
      ondataavailable: ((e: { data: Blob }) => void) | null = null;
      onstop: (() => void) | null = null;
      mimeType = 'audio/webm';
      static isTypeSupported = (t: string) => t === 'audio/webm';
      start() {}
      stop() {
        this.ondataavailable?.({ data: new Blob(['opus'], { type: 'audio/webm' }) });
        this.onstop?.();
      }
    }
    Object.assign(globalThis, { MediaRecorder: FakeRecorder });
    Object.defineProperty(navigator, 'mediaDevices', {
      configurable: true,
      value: { getUserMedia: async () => ({ getTracks: () => [{ stop() {} }] }) },
    });
  }

  const at = new Date().toISOString();
  const history: ChatMessage[] = [
    { id: 'a', senderId: 'peer', content: 'первый вопрос', createdAt: at },
    { id: 'b', senderId: 'peer', content: 'второй вопрос', createdAt: at },
    { id: 'o', senderId: ME.id, content: 'моё', createdAt: at },
  ];
  const bubble = (id: string) => bubbles()[history.findIndex((m) => m.id === id)];
  const press = (label: string) => act(async () => root.querySelector<HTMLButtonElement>(`[aria-label="${label}"]`)!.click());

  it('answers the target of the start, keeps one chosen meanwhile, refuses an edit, and names its own failure', async () => {
    fakeMicrophone();
    const s = scripted();
    s.adapter.loadPage = async () => ({ messages: history, hasMore: false, nextCursor: null });
    await act(async () => {
      render(
        <ConversationView adapter={s.adapter} header={null} partnerName="Боб" nameOf={(u) => u?.displayName ?? ''} knownUsers={[]} token="t" resolveUrl={(p) => p} uploads={s.queue} encryptFiles={false} emptyText="пусто" voice />,
        root,
      );
    });
    await settle();
    await act(async () => void bubble('a').dispatchEvent(new MouseEvent('dblclick', { bubbles: true })));
    await press('Записать голосовое');
    await settle();
    expect(root.querySelector('[aria-label="Отправить голосовое"]')).not.toBeNull();

    // While recording: another answer is chosen, and an edit is asked for.
    await act(async () => void bubble('b').dispatchEvent(new MouseEvent('dblclick', { bubbles: true })));
    await act(async () => void bubble('o').dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true })));
    await act(async () => [...root.querySelectorAll<HTMLButtonElement>('[role="menuitem"]')].find((b) => b.textContent?.includes('Изменить'))!.click());
    expect(root.querySelector('[data-testid="edit-banner"]')).toBeNull();

    await press('Отправить голосовое');
    await settle();
    await act(async () => s.uploads[0].answer({ url: '/uploads/v.webm', name: 'Голосовое сообщение.webm', type: 'audio/webm', size: 4 }));
    await settle();
    expect(s.sends[0].out.replyTo?.id).toBe('a');
    expect(root.querySelector('[data-testid="reply-banner"]')?.textContent).toContain('второй вопрос');

    await act(async () => s.sends[0].answer({ ok: false, message: 'Не удалось отправить сообщение' }));
    await settle();
    expect(root.querySelector('[data-testid="attach-error"]')?.textContent).toBe('Не удалось отправить голосовое');
    expect(root.textContent).not.toContain('Не удалось отправить сообщение');
  });
});

it('history search: shortening the query below two characters stops reading older pages ahead', async () => {
  const s = scripted();
  const asked: Array<{ before: string; answer: () => void }> = [];
  s.adapter.loadPage = (before, limit) => {
    // Only the search reads pages of 100; the view's own paging is not what this is about.
    if (limit !== 100) return new Promise(() => undefined);
    if (before === null) return Promise.resolve({ messages: [{ id: 'n', senderId: 'peer', content: 'новое', createdAt: new Date().toISOString() }], hasMore: true, nextCursor: 'c0' });
    const n = asked.length + 1;
    return new Promise((ok) =>
      asked.push({ before, answer: () => ok({ messages: [{ id: `old${n}`, senderId: 'peer', content: 'старое', createdAt: new Date(2020, 0, n).toISOString() }], hasMore: true, nextCursor: `c${n}` }) }),
    );
  };
  const first = s.adapter.loadPage;
  s.adapter.loadPage = (before, limit) =>
    before === null && limit === undefined
      ? Promise.resolve({ messages: [{ id: 'n', senderId: 'peer', content: 'новое', createdAt: new Date().toISOString() }], hasMore: true, nextCursor: 'c0' })
      : first(before, limit);
  await act(async () => {
    render(
      <ConversationView adapter={s.adapter} header={null} partnerName="Боб" nameOf={(u) => u?.displayName ?? ''} knownUsers={[]} token="t" resolveUrl={(p) => p} uploads={null} encryptFiles={false} emptyText="пусто" search={{ open: true, onClose() {}, encrypted: true }} />,
      root,
    );
  });
  await settle();
  const query = async (text: string) => {
    const input = root.querySelector<HTMLInputElement>('input[type="search"]')!;
    await act(async () => {
      input.value = text;
      input.dispatchEvent(new Event('input', { bubbles: true }));
    });
  };
  await query('ст');
  await settle();
  expect(asked.map((a) => a.before)).toEqual(['c0']);
  await query('с');
  await act(async () => asked[0].answer());
  await settle();
  // No page after the one already on its way.
  expect(asked.map((a) => a.before)).toEqual(['c0']);
});
