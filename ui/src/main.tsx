import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import App from './App';
import { loadEngine } from './engine/loader';
import { getHost } from './host/bridge';
import { captureEarlyEvents } from './host/early';
import './styles.css';

document.documentElement.dataset.app = 'tallyvane';
captureEarlyEvents(getHost());

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <App engine={loadEngine()} />
  </StrictMode>,
);
