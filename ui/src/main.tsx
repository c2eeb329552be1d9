import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import App from './App';
import { loadEngine } from './engine/loader';
import './styles.css';

document.documentElement.dataset.app = 'tallyvane';

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <App engine={loadEngine()} />
  </StrictMode>,
);
