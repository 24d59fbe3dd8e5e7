// The remote-folder browser against rclone serving at its root.
import { browserSuite } from './notes-webdav.mjs';

browserSuite('rclone', { refusedLogin: true });
