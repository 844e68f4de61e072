/** One media track and the display elements it is shown in. */
export class TrackView {
  readonly elements = new Set<HTMLMediaElement>();

  constructor(readonly mediaStreamTrack: MediaStreamTrack) {}

  /** Shows the track in the element (a new audio or video element when none is given) and returns it. */
  attach(element?: HTMLMediaElement): HTMLMediaElement {
    const el = element ?? document.createElement(this.mediaStreamTrack.kind === 'video' ? 'video' : 'audio');
    el.autoplay = true;
    if (el instanceof HTMLVideoElement) el.playsInline = true;
    el.srcObject = new MediaStream([this.mediaStreamTrack]);
    this.elements.add(el);
    el.play().catch(() => undefined);
    return el;
  }

  /** Unhooks one element, or all of them. */
  detach(element?: HTMLMediaElement): void {
    const targets = element ? [element] : [...this.elements];
    for (const el of targets) {
      if (!this.elements.delete(el)) continue;
      el.srcObject = null;
    }
  }

  dispose(): void {
    this.detach();
  }
}
