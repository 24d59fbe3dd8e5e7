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

// The root component renders the class; others read the theme in force here.
let current: ThemeName = 'light';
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
    document.documentElement.style.colorScheme = theme;
    bodyTheme = theme;
  }
  if (theme === current) return;
  current = theme;
  for (const l of [...listeners]) l(theme);
}
