/** The Solmarek mark: a speech bubble holding a rising sun. */
export function Logo({ size = 32 }: { size?: number }) {
  return (
    <svg class="logo" width={size} height={size} viewBox="0 0 48 48" aria-hidden="true">
      <defs>
        <linearGradient id="smk-logo-g" x1="0" y1="0" x2="0" y2="1">
          <stop offset="0" stop-color="var(--accent-hover, #5a40c0)" />
          <stop offset="1" stop-color="var(--accent, #6b4ed6)" />
        </linearGradient>
      </defs>
      <path
        d="M10 6h28a6 6 0 0 1 6 6v18a6 6 0 0 1-6 6H22l-9 7v-7h-3a6 6 0 0 1-6-6V12a6 6 0 0 1 6-6z"
        fill="url(#smk-logo-g)"
      />
      <path d="M14 27a10 10 0 0 1 20 0z" fill="#fff" opacity="0.95" />
      <path d="M12 30h24" stroke="#fff" stroke-width="2.5" stroke-linecap="round" opacity="0.85" />
    </svg>
  );
}
