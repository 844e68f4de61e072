import { ViewerDialog } from './ViewerDialog';

export function ImageViewer({ src, alt, onClose }: { src: string; alt: string; onClose: () => void }) {
  return (
    <ViewerDialog title="Просмотр изображения" onClose={onClose}>
      <img class="viewer__media" src={src} alt={alt} />
    </ViewerDialog>
  );
}

/** A video opened from the gallery plays at once, with its controls. */
export function VideoViewer({ src, onClose }: { src: string; onClose: () => void }) {
  return (
    <ViewerDialog title="Просмотр видео" onClose={onClose}>
      <video class="viewer__media" src={src} controls autoPlay playsInline />
    </ViewerDialog>
  );
}
