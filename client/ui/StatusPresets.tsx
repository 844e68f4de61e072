import type { ComponentChildren } from 'preact';

export const STATUS_PRESETS = ['🎮 Играю', '🎧 Слушаю музыку', '💻 Работаю', '😴 Отдыхаю'];

/** The ready-made status lines; choosing one fills the caller's field. Extra chips may follow them. */
export function StatusPresets({ onPick, class: className, children }: { onPick: (text: string) => void; class: string; children?: ComponentChildren }) {
  return (
    <div class={className}>
      {STATUS_PRESETS.map((p) => (
        <button type="button" class="chip" key={p} onClick={() => onPick(p)}>
          {p}
        </button>
      ))}
      {children}
    </div>
  );
}
