// Which colour theme is in force, and applying it to the page.

export type ThemeName = 'dark' | 'light';

export const DARK_QUERY = '(prefers-color-scheme: dark)';

/** The theme for a setting and the system's preference. */
export function themeFor(setting: string | null | undefined, systemDark: boolean): ThemeName {
  const t = setting ? setting : 'auto';
  if (t === 'dark') return 'dark';
  if (t === 'auto') return systemDark ? 'dark' : 'light';
  return 'light';
}

export const BODY_BACKGROUND: Record<ThemeName, string> = { dark: '#1a202c', light: '#edf2f7' };

/**
 * The `theme` setting the host read from the workspace file before the page
 * ran (null where no host gave one): in force until the restore has ended,
 * so the first paint is already in the stored theme.
 */
export function startThemeSetting(): string | null {
  const value = typeof window !== 'undefined' ? (window as { orvStartTheme?: unknown }).orvStartTheme : undefined;
  return typeof value === 'string' ? value : null;
}

function startTheme(): ThemeName {
  const setting = startThemeSetting();
  if (setting === null) return 'light';
  const media = typeof window !== 'undefined' && typeof window.matchMedia === 'function' ? window.matchMedia(DARK_QUERY) : null;
  return themeFor(setting, media?.matches === true);
}

// The root component renders the class; others read the theme in force here.
let current: ThemeName = startTheme();
const listeners = new Set<(t: ThemeName) => void>();

export function currentTheme(): ThemeName {
  return current;
}

export function subscribeTheme(listener: (t: ThemeName) => void): () => void {
  listeners.add(listener);
  return () => void listeners.delete(listener);
}

/** Puts the theme in force: the body's background, the document's colour scheme (native controls and their pop-ups) and the root's class. */
let bodyTheme: ThemeName | null = null;

export function applyTheme(theme: ThemeName): void {
  if (theme !== bodyTheme && typeof document !== 'undefined') {
    document.body.style.backgroundColor = BODY_BACKGROUND[theme];
    document.documentElement.style.backgroundColor = BODY_BACKGROUND[theme];
    document.documentElement.style.colorScheme = theme;
    bodyTheme = theme;
  }
  if (theme === current) return;
  current = theme;
  for (const l of [...listeners]) l(theme);
}
