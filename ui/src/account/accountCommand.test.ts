import { findCommand, menuCommand } from '../commands/table';
import { setAccountPanelOpener } from './accountCommand';

describe('the account command', () => {
  afterEach(() => setAccountPanelOpener(null));

  it('opens the account panel from Help > Kivo Works Account… once the account runs', () => {
    expect(menuCommand('help-account')).toEqual({ command: 'account' });
    const command = findCommand('account')!;
    expect(command.label).toBe('Kivo Works Account…');
    // Outside the desktop host there is no account.
    expect(command.enabled({} as never)).toBe(false);
    let opened = 0;
    setAccountPanelOpener(() => opened++);
    expect(command.enabled({} as never)).toBe(true);
    command.run({} as never);
    expect(opened).toBe(1);
  });
});
