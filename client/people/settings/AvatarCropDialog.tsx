import { useEffect, useRef, useState } from 'preact/hooks';
import { Modal } from '../../ui/Modal';
import {
  CENTRED,
  clampZoom,
  dragPan,
  PREVIEW_SIZE,
  visibleSquare,
  ZOOM_MAX,
  ZOOM_MIN,
  ZOOM_STEP,
  type Pan,
} from './cropGeometry';
import { prepareAvatar } from './prepareAvatar';

export interface AvatarCropDialogProps {
  file: File;
  onApply: (prepared: File) => void;
  onClose: () => void;
}

interface Drag {
  pointer: number;
  x: number;
  y: number;
  pan: Pan;
}

/** "Подгонка аватара": the chosen picture in the round preview, moved by dragging and zoomed with a slider. */
export function AvatarCropDialog({ file, onApply, onClose }: AvatarCropDialogProps) {
  const [url, setUrl] = useState('');
  const [size, setSize] = useState<{ w: number; h: number } | null>(null);
  const [zoom, setZoom] = useState(1);
  const [pan, setPan] = useState<Pan>(CENTRED);
  const [working, setWorking] = useState(false);
  const image = useRef<HTMLImageElement>(null);
  const drag = useRef<Drag | null>(null);

  useEffect(() => {
    const objectUrl = URL.createObjectURL(file);
    setUrl(objectUrl);
    setSize(null);
    return () => URL.revokeObjectURL(objectUrl);
  }, [file]);

  const square = size ? visibleSquare(size.w, size.h, zoom, pan) : null;

  const apply = async () => {
    const img = image.current;
    if (!img || !size || working) return;
    setWorking(true);
    let prepared: File | null = null;
    try {
      prepared = await prepareAvatar(img, zoom, pan);
    } catch {
      prepared = null;
    }
    setWorking(false);
    // A picture that could not be prepared changes nothing; the dialog stays for another try.
    if (prepared) onApply(prepared);
  };

  return (
    <Modal title="Подгонка аватара" onClose={onClose} width={380}>
      <div class="avatar-crop">
        <div
          class="avatar-crop__circle"
          style={{ width: `${PREVIEW_SIZE}px`, height: `${PREVIEW_SIZE}px` }}
          data-testid="avatar-crop-preview"
          onPointerDown={(e) => {
            if (!size) return;
            e.preventDefault();
            e.currentTarget.setPointerCapture(e.pointerId);
            drag.current = { pointer: e.pointerId, x: e.clientX, y: e.clientY, pan };
          }}
          onPointerMove={(e) => {
            const d = drag.current;
            if (!d || d.pointer !== e.pointerId || !size) return;
            setPan(dragPan(size.w, size.h, zoom, d.pan, e.clientX - d.x, e.clientY - d.y));
          }}
          onPointerUp={() => (drag.current = null)}
          onPointerCancel={() => (drag.current = null)}
        >
          {url && (
            <img
              ref={image}
              src={url}
              alt=""
              draggable={false}
              class="avatar-crop__image"
              onLoad={(e) => setSize({ w: e.currentTarget.naturalWidth, h: e.currentTarget.naturalHeight })}
              style={
                square && size
                  ? {
                      width: `${size.w * square.scale}px`,
                      height: `${size.h * square.scale}px`,
                      transform: `translate(${-square.left * square.scale}px, ${-square.top * square.scale}px)`,
                    }
                  : { visibility: 'hidden' }
              }
            />
          )}
        </div>
        <label class="avatar-crop__zoom">
          <span>Масштаб</span>
          <input
            type="range"
            min={ZOOM_MIN}
            max={ZOOM_MAX}
            step={ZOOM_STEP}
            value={zoom}
            onInput={(e) => setZoom(clampZoom(Number(e.currentTarget.value)))}
          />
        </label>
        <p class="settings-hint">Перетаскивайте фотографию и настройте масштаб.</p>
        <div class="modal__actions">
          <button
            type="button"
            class="btn btn--ghost"
            onClick={() => {
              setZoom(1);
              setPan(CENTRED);
            }}
          >
            Сбросить
          </button>
          <button type="button" class="btn btn--primary" disabled={!size || working} onClick={() => void apply()}>
            {working ? 'Подготовка…' : 'Применить'}
          </button>
        </div>
      </div>
    </Modal>
  );
}
