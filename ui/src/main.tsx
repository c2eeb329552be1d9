import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import App from './App';
import { loadEngine } from './engine/loader';
import { startAccount } from './account/startAccount';
import { getHost, type Host } from './host/bridge';
import { captureEarlyEvents } from './host/early';
import { installThemeSheet, platformMarker, sharedAppearance } from './appearance/appearance';
import './styles.css';

document.documentElement.dataset.app = 'tallyvane';
installThemeSheet();
document.documentElement.dataset.platform = platformMarker('__TALLYVANE__' in globalThis);
sharedAppearance();
captureEarlyEvents(getHost());

// The Kivo Works account runs only inside the desktop host.
const desktop = (
  globalThis as { __TALLYVANE__?: Host & { opener: { openUrl(url: string): Promise<unknown> } } }
).__TALLYVANE__;
if (desktop) startAccount(desktop, desktop.opener);

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <App engine={loadEngine()} />
  </StrictMode>,
);
