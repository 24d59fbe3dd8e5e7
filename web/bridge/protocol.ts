// The names and the one threshold both halves of the bridge use. They live in
// protocol.json, which the host's build reads too (as a generated header).

import protocol from './protocol.json';

/** The WebKit script message handler (with reply) the page posts to. */
export const CHANNEL_NAME: string = protocol.channelName;
/** Where the page scheme takes a write sent as request bodies, in parts. */
export const CALL_URL: string = 'app://app' + protocol.callPath;
/** Where the page scheme answers a file read as a stream. */
export const READ_URL: string = 'app://app' + protocol.readPath;
/** The one command sent as request bodies (and kept in order with reads). */
export const BODY_COMMAND: string = protocol.bodyCommand;
/** The one command the read path runs. */
export const READ_COMMAND: string = protocol.readCommand;
/**
 * Texts at least this long travel beside a message's JSON head instead of
 * inside it (in either direction), and a write this long goes in parts.
 */
export const LONG_TEXT: number = protocol.longText;
