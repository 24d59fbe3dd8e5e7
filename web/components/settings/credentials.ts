// A WebDAV address must not carry a user name or password: the address is
// stored in the workspace file as it is, so its credentials would sit there
// in clear text. They belong in the dialog's user and password fields.

import { messages } from '../../store/messages';

/** The address the host connects to: "https://" in front unless it begins with "http". */
function baseUrl(url: string): string {
  return url.startsWith('http') ? url : 'https://' + url;
}

export function urlHasUserInfo(url: string): boolean {
  const text = url.trim();
  if (text === '') return false;
  // The text as typed too: "HTTPS://user:pw@host" is joined to "https://"
  // by the host, yet its credentials are plain to see.
  return [baseUrl(text), text].some((candidate) => {
    try {
      const parsed = new URL(candidate);
      return parsed.username !== '' || parsed.password !== '';
    } catch {
      return false;
    }
  });
}

export const USER_INFO_MESSAGE = messages.settings.webdavUserInfo;
