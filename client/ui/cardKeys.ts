/**
 * Keyboard activation of a clickable card: Enter or Space opens it only while the card itself has the focus. A key
 * pressed on a button inside the card (its own action) is that button's alone and must not open the card as well.
 */
export function cardKeys(open: () => void) {
  return (e: KeyboardEvent) => {
    if (e.target !== e.currentTarget || (e.key !== 'Enter' && e.key !== ' ')) return;
    e.preventDefault();
    open();
  };
}
