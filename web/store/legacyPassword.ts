// A password found in an older workspace file stays in that file until the
// credential store has taken it: the workspace file is written with it
// while the store has not answered yes.

let held: { user: string; pass: string } | null = null;

export function holdPasswordInFile(user: string, pass: string): void {
  held = { user, pass };
}

/** The store has it now (or the settings moved on): written blank from now on. */
export function releasePasswordInFile(user: string, pass: string): void {
  if (held && held.user === user && held.pass === pass) held = null;
}

/** The password the workspace file is written with: blank unless still held for these settings. */
export function passwordForFile(settings: { webdavUser?: unknown; webdavPass?: unknown }): string {
  return held && settings.webdavUser === held.user && settings.webdavPass === held.pass ? held.pass : '';
}
