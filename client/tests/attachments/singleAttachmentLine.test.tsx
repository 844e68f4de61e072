// @vitest-environment jsdom
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { expect, it } from 'vitest';
import { SingleAttachmentLine, UploadQueue } from '../../widgets/attachments';
import type { UploadDescriptor } from '../../core/transport/transport';

it('a post shows its one attachment as a line: loading, then the file with "Убрать", or the failure', async () => {
  const answers: Array<{ ok: (d: UploadDescriptor) => void; fail: (e: Error) => void }> = [];
  const queue = new UploadQueue({
    upload: () => new Promise((ok, fail) => answers.push({ ok, fail })),
    prepare: async (f) => f,
    makePreview: () => null,
  });
  const root = document.createElement('div');
  document.body.append(root);
  const draw = () => act(() => render(<SingleAttachmentLine queue={queue} />, root));
  const line = () => root.querySelector('[data-testid="attachment-line"]')?.textContent ?? null;

  draw();
  expect(line()).toBeNull();
  await act(async () => void queue.add([new File(['x'.repeat(2048)], 'план.pdf', { type: 'application/pdf' })], false));
  draw();
  expect(line()).toBe('Загрузка…');
  await act(async () => answers[0]!.ok({ url: '/uploads/p.pdf', name: 'план.pdf', type: 'application/pdf', size: 2048 }));
  draw();
  expect(line()).toBe('план.pdf2 КБУбрать');
  expect(root.textContent).not.toMatch(/Загрузка файлов|Выбранные файлы|Лимит/);
  await act(async () => [...root.querySelectorAll('button')].find((b) => b.textContent === 'Убрать')!.click());
  draw();
  expect(line()).toBeNull();

  await act(async () => void queue.add([new File(['y'], 'фото.png', { type: 'image/png' })], false));
  await act(async () => answers[1]!.fail(new Error('Файл слишком большой')));
  draw();
  expect(line()).toBe('Файл слишком большой');
  render(null, root);
  root.remove();
});
