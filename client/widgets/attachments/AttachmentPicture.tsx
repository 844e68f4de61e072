import { useLayoutEffect, useRef } from 'preact/hooks';

export interface AttachmentPictureProps {
  /** The picture's address: the original file; null only while `shown` stands in for it. */
  src: string | null;
  /** The picture already decoded at the size it is shown, when there is one: drawn in place of `src`. */
  shown?: ImageBitmap | undefined;
  alt: string;
  class?: string;
}

/** A picture attachment as a bubble or a tile shows it. */
export function AttachmentPicture({ src, shown, alt, class: className }: AttachmentPictureProps) {
  if (!shown) return <img class={className} src={src ?? undefined} alt={alt} loading="lazy" />;
  return <DecodedPicture bitmap={shown} alt={alt} class={className} />;
}

function DecodedPicture({ bitmap, alt, class: className }: { bitmap: ImageBitmap; alt: string; class?: string | undefined }) {
  const canvas = useRef<HTMLCanvasElement>(null);
  // Drawn, not handed over: the bitmap stays whole for a canvas made again for the same picture.
  useLayoutEffect(() => {
    canvas.current?.getContext('2d')?.drawImage(bitmap, 0, 0);
  }, [bitmap]);
  return <canvas ref={canvas} class={className} width={bitmap.width} height={bitmap.height} role="img" aria-label={alt} />;
}
