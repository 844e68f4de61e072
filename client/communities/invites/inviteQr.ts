import { toDataURL } from 'qrcode';

/**
 * The QR code of an invite link as a PNG data URL: 200 px wide, one module of quiet zone, error correction M,
 * black on white whatever the theme, so every phone camera reads it. Null when it cannot be made.
 */
export async function inviteQrImage(link: string): Promise<string | null> {
  try {
    return await toDataURL(link, {
      type: 'image/png',
      width: 200,
      margin: 1,
      errorCorrectionLevel: 'M',
      color: { dark: '#000000ff', light: '#ffffffff' },
    });
  } catch {
    return null;
  }
}
