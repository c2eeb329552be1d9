// Opening a workbook runs in steps with the page drawn between them: the
// "Opening…" status and the progress bar are on screen before the work starts
// and move on while it runs, and the cells show before the work that only the
// first edit needs. Plain functions, so they can be tested without a page.

export interface OpenProgress {
  // What is being done ("Reading the file", …).
  label: string;
  // How much of the whole open is done, 0 … 1.
  fraction: number;
}

export interface OpenStep {
  label: string;
  // The step's share of the whole, relative to the other steps' weights.
  weight: number;
  run: () => void | Promise<void>;
}

// Resolves once the page has drawn what was set before the call: a frame
// callback runs just before the frame is drawn, and the task queued from it
// just after. A page that draws no frames (hidden, or without frame
// callbacks) moves on at once; `fallbackMs` bounds the wait for a frame that
// does not come.
export function nextPaint(fallbackMs = 1000): Promise<void> {
  return new Promise((resolve) => {
    let done = false;
    const finish = () => {
      if (done) return;
      done = true;
      resolve();
    };
    const raf = (globalThis as { requestAnimationFrame?: (cb: () => void) => number }).requestAnimationFrame;
    const hidden = typeof document !== 'undefined' && document.visibilityState === 'hidden';
    if (typeof raf !== 'function' || hidden) {
      setTimeout(finish, 0);
      return;
    }
    raf(() => setTimeout(finish, 0));
    setTimeout(finish, fallbackMs);
  });
}

// Runs `steps` in order. Before each, reports the progress so far and waits
// for `pause` (a drawn frame in the page); the last step ends the display of
// progress (nothing is reported after it). Stops
// between steps, answering false, as soon as `stale` says a newer open has
// started; a step that throws ends the run with its error.
export async function runOpenSteps(
  steps: readonly OpenStep[],
  report: (progress: OpenProgress) => void,
  pause: () => Promise<void> = nextPaint,
  stale: () => boolean = () => false,
): Promise<boolean> {
  const total = steps.reduce((sum, s) => sum + Math.max(0, s.weight), 0) || 1;
  let done = 0;
  for (const step of steps) {
    if (stale()) return false;
    report({ label: step.label, fraction: Math.min(1, done / total) });
    await pause();
    if (stale()) return false;
    await step.run();
    done += Math.max(0, step.weight);
  }
  return !stale();
}

// The progress text for the status line: the step and the percentage done.
export function progressText(progress: OpenProgress): string {
  const percent = Math.round(Math.min(1, Math.max(0, progress.fraction)) * 100);
  return progress.label ? `${progress.label} · ${percent}%` : `${percent}%`;
}

// Runs `task` when the page has nothing else to do (or after `timeoutMs` at
// the latest); answers a function that cancels it if it has not run yet.
export function whenIdle(task: () => void, timeoutMs = 500): () => void {
  const scope = globalThis as {
    requestIdleCallback?: (cb: () => void, opts?: { timeout: number }) => number;
    cancelIdleCallback?: (id: number) => void;
  };
  if (typeof scope.requestIdleCallback === 'function') {
    const id = scope.requestIdleCallback(task, { timeout: timeoutMs });
    return () => scope.cancelIdleCallback?.(id);
  }
  const id = setTimeout(task, 0);
  return () => clearTimeout(id);
}

// Timing marks of the window's own phases (open, first cells, edits, save),
// read by the window benchmark through the Performance API; only the latest
// mark of each name is kept. Never fails.
export function markPhase(name: string): void {
  try {
    const perf = globalThis.performance;
    perf?.clearMarks?.(`ll:${name}`);
    perf?.mark?.(`ll:${name}`);
  } catch {
    // a page without the Performance API
  }
}
