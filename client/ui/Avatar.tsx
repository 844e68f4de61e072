import { avatarColor } from './avatarColor';
import './Avatar.css';

export interface AvatarProps {
  name: string;
  /** Already resolved image URL, or none for the initial on a colour. */
  src?: string | null;
  size?: number;
  online?: boolean;
  title?: string;
}

/** A rounded square with the picture, or the name's first character on the name's colour. */
export function Avatar({ name, src, size = 40, online, title }: AvatarProps) {
  const radius = Math.round(size * 0.32);
  const initial = (Array.from(name)[0] ?? '?').toUpperCase();
  return (
    <span class="avatar" style={{ width: `${size}px`, height: `${size}px` }} title={title}>
      {src ? (
        <img class="avatar__img" src={src} alt="" style={{ borderRadius: `${radius}px` }} />
      ) : (
        <span
          class="avatar__initial"
          aria-hidden="true"
          style={{ borderRadius: `${radius}px`, background: avatarColor(name), fontSize: `${Math.round(size * 0.42)}px` }}
        >
          {initial}
        </span>
      )}
      {online && <span class="avatar__online" role="img" aria-label="в сети" />}
    </span>
  );
}
