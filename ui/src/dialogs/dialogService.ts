// Open dialogs as data, and the promise-based questions the commands ask:
// `prompt` answers the confirmed text (or null on cancel), `ask` the id of
// the chosen button. The shell draws whatever is open, one frame each.

export interface PromptRequest {
  kind: 'prompt';
  title: string;
  label: string;
  value: string;
  confirmLabel?: string;
}

export interface AskButton {
  id: string;
  label: string;
  primary?: boolean;
}

export interface AskRequest {
  kind: 'ask';
  // A few asks have their own test id and heading id (the unsaved-changes
  // question); by default they take "ask".
  testId?: string;
  title: string;
  message: string;
  buttons: AskButton[];
  // The answer given by Escape and, unless `keepOnBackdrop`, a backdrop click.
  cancelId: string;
  keepOnBackdrop?: boolean;
}

export interface OpenDialog<R = PromptRequest | AskRequest> {
  id: number;
  request: R;
  answer(value: string | null): void;
}

export class DialogService {
  private open: OpenDialog[] = [];
  private listeners = new Set<() => void>();
  private nextId = 1;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  getSnapshot = (): readonly OpenDialog[] => this.open;

  prompt(request: Omit<PromptRequest, 'kind'>): Promise<string | null> {
    return this.show({ kind: 'prompt', ...request });
  }

  async ask(request: Omit<AskRequest, 'kind'>): Promise<string> {
    const answer = await this.show({ kind: 'ask', ...request });
    return answer ?? request.cancelId;
  }

  // Closes every open dialog as cancelled (a new document, tests).
  cancelAll(): void {
    for (const d of [...this.open]) d.answer(null);
  }

  private show(request: PromptRequest | AskRequest): Promise<string | null> {
    return new Promise((resolve) => {
      const id = this.nextId++;
      const dialog: OpenDialog = {
        id,
        request,
        answer: (value) => {
          if (!this.open.some((d) => d.id === id)) return;
          this.open = this.open.filter((d) => d.id !== id);
          this.emit();
          resolve(value);
        },
      };
      this.open = [...this.open, dialog];
      this.emit();
    });
  }

  private emit(): void {
    for (const l of this.listeners) l();
  }
}
