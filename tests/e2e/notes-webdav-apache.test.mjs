// The remote-folder browser against Apache's mod_dav_fs mounted below /dav/.
import { browserSuite } from './notes-webdav.mjs';

browserSuite('apache');
