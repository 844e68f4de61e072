// @vitest-environment jsdom
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { AttachmentView } from '../../widgets/attachments';
import { ShellContext, type ShellContextValue } from '../../core/appContext';

let host: HTMLElement;
afterEach(() => {
  render(null, host);
  host.remove();
  vi.restoreAllMocks();
});

const withToken = (p: string) => `http://svc${p}?t=media-token`;
const view = <AttachmentView url="/uploads/abc.pdf" type="application/pdf" name="договор.pdf" resolveUrl={withToken} />;

function mount(node: preact.ComponentChild) {
  host = document.createElement('div');
  document.body.append(host);
  act(() => render(node, host));
  return host.querySelector<HTMLAnchorElement>('a.attachment__file')!;
}

describe('a plain file link', () => {
  it('opens a single-use address from the service, never the address with the media token', async () => {
    const asked: Array<[string, string]> = [];
    const shell = {
      token: 'session-token',
      api: {
        fileLink: async (path: string, token: string) => {
          asked.push([path, token]);
          return { url: 'http://svc/uploads/abc.pdf?once=single' };
        },
      },
    } as unknown as ShellContextValue;
    const opened = vi.spyOn(window, 'open').mockImplementation(() => null);
    const link = mount(<ShellContext.Provider value={shell}>{view}</ShellContext.Provider>);
    expect(link.getAttribute('href')).toBe('#');
    expect(link.outerHTML).not.toContain('media-token');
    const click = new MouseEvent('click', { bubbles: true, cancelable: true });
    link.dispatchEvent(click);
    expect(click.defaultPrevented).toBe(true);
    await vi.waitFor(() => expect(opened).toHaveBeenCalledWith('http://svc/uploads/abc.pdf?once=single', '_blank', 'noopener,noreferrer'));
    expect(asked).toEqual([['/uploads/abc.pdf', 'session-token']]);
  });

  it('outside the signed-in shell stays a plain link to the file', () => {
    const link = mount(view);
    expect(link.getAttribute('href')).toBe(withToken('/uploads/abc.pdf'));
    expect(link.getAttribute('target')).toBe('_blank');
  });
});
