// What the "account" command reaches: the account panel, once the account
// client runs (only inside the desktop host).

let opener: (() => void) | null = null;

export function setAccountPanelOpener(open: (() => void) | null): void {
  opener = open;
}

export function accountAvailable(): boolean {
  return opener !== null;
}

export function openAccountPanel(): void {
  opener?.();
}
