import { createFollower } from './follower';
import { currentTheme, themeFor } from './theme';
import { appStore, type AppState } from '../../store';

type Call = [string, Record<string, unknown>];

// A system colour preference that a test can switch.
function mediaDouble(dark: boolean) {
  const listeners = new Set<() => void>();
  const media = {
    matches: dark,
    addEventListener: (_: string, l: () => void) => void listeners.add(l),
    removeEventListener: (_: string, l: () => void) => void listeners.delete(l),
  } as unknown as MediaQueryList;
  return {
    media,
    set(next: boolean) {
      (media as { matches: boolean }).matches = next;
      for (const l of listeners) l();
    },
  };
}

function setup(opts: { dark?: boolean; reject?: string; startTheme?: string } = {}) {
  let state: AppState = appStore.getState();
  const calls: Call[] = [];
  const syncs: number[] = [];
  const system = mediaDouble(opts.dark ?? false);
  const follower = createFollower({
    getState: () => state,
    syncFiles: async () => void syncs.push(Date.now()),
    invoke: async (name, args) => {
      calls.push([name, args]);
      if (name === opts.reject) throw 'refused';
    },
    media: system.media,
    startTheme: opts.startTheme,
  });
  return {
    follower,
    calls,
    syncs,
    system,
    publish(patch: Partial<AppState['settings']> = {}, other: Partial<AppState> = {}) {
      state = { ...state, ...other, settings: { ...state.settings, ...patch } };
      follower.published();
    },
  };
}

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('the host-following steps', () => {
  test('first send the defaults, then once per stretch of published states, only what changed', async () => {
    const t = setup();
    t.follower.run();
    expect(t.calls).toEqual([
      ['set_always_on_top', { alwaysOnTop: false }],
      ['set_hotkeys', { taskShortcut: 'Ctrl+Shift+Alt+C', noteShortcut: 'Ctrl+Shift+Alt+V' }],
    ]);
    // A splitter drag: many states, nothing the host follows changes.
    for (let i = 0; i < 50; i++) t.publish({}, { splitterPosition: 0.3 + i / 1000 });
    await Promise.resolve();
    expect(t.calls).toHaveLength(2);

    t.publish({ alwaysOnTop: true });
    t.publish({ hotkeyTaskInsert: '', hotkeyNoteInsert: 'Alt+N' });
    await Promise.resolve();
    expect(t.calls.slice(2)).toEqual([
      ['set_always_on_top', { alwaysOnTop: true }],
      ['set_hotkeys', { taskShortcut: 'Ctrl+Shift+Alt+C', noteShortcut: 'Alt+N' }],
    ]);
    t.follower.stop();
  });

  test('a rejected always-on-top is logged, a rejected hot key is not', async () => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    const t = setup({ reject: 'set_always_on_top' });
    t.follower.run();
    await new Promise((r) => setTimeout(r, 0));
    expect(logged).toHaveBeenCalledWith('set_always_on_top error:', 'refused');
    const t2 = setup({ reject: 'set_hotkeys' });
    logged.mockClear();
    t2.follower.run();
    await new Promise((r) => setTimeout(r, 0));
    expect(logged).not.toHaveBeenCalled();
    t.follower.stop();
    t2.follower.stop();
  });

  test.each([
    ['enabled, 10 s', { autoRefreshEnabled: true, autoRefreshDelay: 10 }, 1],
    ['disabled', { autoRefreshEnabled: false, autoRefreshDelay: 10 }, 0],
    ['delay 0', { autoRefreshEnabled: true, autoRefreshDelay: 0 }, 0],
    ['negative delay', { autoRefreshEnabled: true, autoRefreshDelay: -5 }, 0],
  ])('auto-refresh %s', async (_name, settings, runs) => {
    vi.useFakeTimers();
    const t = setup();
    t.publish(settings);
    t.follower.run();
    await vi.advanceTimersByTimeAsync(10_000);
    expect(t.syncs).toHaveLength(runs);
    t.follower.stop();
  });

  test('every published state puts the automatic run off by the full delay, then it repeats', async () => {
    vi.useFakeTimers();
    const t = setup();
    t.follower.run();
    for (let i = 0; i < 4; i++) {
      await vi.advanceTimersByTimeAsync(4000);
      t.publish({}, { searchQuery: 'q' + i }); // an edit every 4 s
    }
    expect(t.syncs).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(9_999);
    expect(t.syncs).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(t.syncs).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(t.syncs).toHaveLength(2);
    t.follower.stop();
    await vi.advanceTimersByTimeAsync(30_000);
    expect(t.syncs).toHaveLength(2);
  });

  test('the system preference is followed with "auto" only', async () => {
    const t = setup({ dark: false });
    t.follower.run();
    expect(currentTheme()).toBe('light');
    t.system.set(true);
    expect([currentTheme(), document.body.style.backgroundColor]).toEqual(['dark', '#1a202c']);
    t.publish({ theme: 'light' });
    await Promise.resolve();
    expect(currentTheme()).toBe('light');
    t.system.set(false);
    t.system.set(true);
    expect([currentTheme(), document.body.style.backgroundColor]).toEqual(['light', '#edf2f7']);
    t.follower.stop();
  });

  test('until the restore ends the stored theme read at start stands for the default settings', async () => {
    const t = setup({ dark: false, startTheme: 'dark' });
    t.follower.run();
    expect([currentTheme(), document.body.style.backgroundColor]).toEqual(['dark', '#1a202c']);
    t.publish({ alwaysOnTop: true });
    await Promise.resolve();
    t.system.set(true);
    t.system.set(false);
    expect(currentTheme()).toBe('dark');
    t.publish({ theme: 'light' });
    t.follower.restored();
    expect([currentTheme(), document.body.style.backgroundColor]).toEqual(['light', '#edf2f7']);
    t.follower.stop();
  });
});

test.each([
  ['dark', false, 'dark'],
  ['light', true, 'light'],
  ['auto', true, 'dark'],
  ['auto', false, 'light'],
  ['', true, 'dark'],
  [undefined, true, 'dark'],
  ['blue', true, 'light'],
])('theme %j with a dark system %j is %s', (setting, systemDark, theme) => {
  expect(themeFor(setting as string | undefined, systemDark)).toBe(theme);
});
