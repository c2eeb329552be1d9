import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import App, { ENGINE_FAILED_STATUS, START_STATUS } from './App';
import type { Engine } from './engine/loader';

afterEach(cleanup);

const never = () => new Promise<Engine>(() => {});

describe('start view', () => {
  it('shows the wordmark, the invitation and the two buttons', () => {
    render(<App engine={never()} />);
    const empty = screen.getByTestId('empty');
    expect(empty.querySelector('.wordmark-hero')?.textContent).toBe('Ledgerloft');
    expect(
      screen.getByText('Open an Excel workbook, or start from a placement, commission, or goals template.'),
    ).toBeTruthy();
    const open = screen.getByRole('button', { name: 'Open workbook' });
    const fromTemplate = screen.getByRole('button', { name: 'New from template' });
    expect(open.className).toBe('primary-btn');
    expect(fromTemplate.className).toBe('text-btn');
    expect(screen.getByTestId('status-msg').textContent).toBe(START_STATUS);
    expect(screen.getByTestId('app').dataset.editing).toBe('0');
  });

  it('disables only "Open workbook" while busy', () => {
    render(<App engine={never()} busy />);
    expect((screen.getByRole('button', { name: 'Open workbook' }) as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByRole('button', { name: 'New from template' }) as HTMLButtonElement).disabled).toBe(
      false,
    );
  });

  it('hands "New from template" to the shell', () => {
    const onNewFromTemplate = vi.fn();
    render(<App engine={never()} onNewFromTemplate={onNewFromTemplate} />);
    fireEvent.click(screen.getByRole('button', { name: 'New from template' }));
    expect(onNewFromTemplate).toHaveBeenCalledTimes(1);
  });
});

describe('engine state', () => {
  it('marks the app ready once the engine has loaded', async () => {
    const engine = Promise.resolve({ newSession: () => ({}) } as unknown as Engine);
    render(<App engine={engine} />);
    expect(screen.getByTestId('app').dataset.engine).toBe('loading');
    await act(() => engine);
    expect(screen.getByTestId('app').dataset.engine).toBe('ready');
    expect(screen.getByTestId('status-msg').textContent).toBe(START_STATUS);
  });

  it('says so in the status line when the engine cannot load', async () => {
    const engine = Promise.reject(new Error('404'));
    render(<App engine={engine} />);
    await act(() => engine.catch(() => {}));
    expect(screen.getByTestId('app').dataset.engine).toBe('failed');
    expect(screen.getByTestId('status-msg').textContent).toBe(ENGINE_FAILED_STATUS);
  });
});

describe('tips at start-up', () => {
  afterEach(() => localStorage.removeItem('tallyvane.tips.seen'));

  it('greets the first start, and not once they were closed', () => {
    localStorage.removeItem('tallyvane.tips.seen');
    render(<App engine={never()} />);
    expect(screen.getByTestId('tips-title').textContent).toBe('Start from a recruiter template');
    fireEvent.click(screen.getByRole('button', { name: 'Next' }));
    expect(screen.getByTestId('tips-count').textContent).toBe('2 of 4');
    fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    expect(screen.queryByTestId('tips-dialog')).toBeNull();
    expect(localStorage.getItem('tallyvane.tips.seen')).toBe('1');
    cleanup();
    render(<App engine={never()} />);
    expect(screen.queryByTestId('tips-dialog')).toBeNull();
  });
});
