// The pixels on the screen, read from the X server's frame buffer file
// (tools/headless runs Xvfb with -fbdir and names the file in
// ORV_SCREEN_FILE): what the window really shows, at any moment, without a
// screenshot program per frame.
import { closeSync, openSync, readSync } from 'node:fs';

export function openScreen(file = process.env.ORV_SCREEN_FILE) {
  if (!file) throw new Error('ORV_SCREEN_FILE is not set: run under tools/headless');
  const fd = openSync(file, 'r');
  const head = Buffer.alloc(100);
  readSync(fd, head, 0, 100, 0);
  const field = (i) => head.readUInt32BE(i * 4);
  const [headerSize, width, height, byteOrder, bitsPerPixel, bytesPerLine, ncolors] = [0, 4, 5, 7, 11, 12, 19].map(field);
  if (bitsPerPixel !== 32 || byteOrder !== 0) throw new Error(`unexpected frame buffer: ${bitsPerPixel} bits, byte order ${byteOrder}`);
  const start = headerSize + ncolors * 12;
  let block = Buffer.alloc(0);
  return {
    width,
    height,
    /** The rectangle's pixels as rows of [r, g, b] bytes (w * h * 3). */
    grab(x, y, w, h) {
      const row = Buffer.alloc(w * 4);
      const out = Buffer.alloc(w * h * 3);
      for (let j = 0; j < h; j++) {
        readSync(fd, row, 0, w * 4, start + (y + j) * bytesPerLine + x * 4);
        for (let i = 0; i < w; i++) {
          out[(j * w + i) * 3] = row[i * 4 + 2];
          out[(j * w + i) * 3 + 1] = row[i * 4 + 1];
          out[(j * w + i) * 3 + 2] = row[i * 4];
        }
      }
      return out;
    },
    /** The rectangle's pixels as 32-bit words (0xXXRRGGBB), row by row. */
    grabWords(x, y, w, h) {
      if (block.length < h * bytesPerLine) block = Buffer.alloc(h * bytesPerLine);
      readSync(fd, block, 0, h * bytesPerLine, start + y * bytesPerLine);
      const words = new Uint32Array(block.buffer, block.byteOffset, block.length / 4);
      const out = new Uint32Array(w * h);
      const stride = bytesPerLine / 4;
      for (let j = 0; j < h; j++) out.set(words.subarray(j * stride + x, j * stride + x + w), j * w);
      return out;
    },
    close() {
      closeSync(fd);
    },
  };
}

/**
 * Mean relative luminance (0 black to 1 white) of grabbed pixels, and the
 * share of them that is painted. Black pixels count as not yet painted: the
 * screen's root is black, and without a compositor a window just mapped
 * shows it until its first draw reaches that part (a grab can also catch
 * the draw half done, since it reads the frame buffer row by row). `lum` is
 * the mean over the painted pixels, 0 when there are none.
 */
export function luminance(rgb) {
  let sum = 0;
  let painted = 0;
  for (let i = 0; i < rgb.length; i += 3) {
    if (rgb[i] === 0 && rgb[i + 1] === 0 && rgb[i + 2] === 0) continue;
    sum += 0.2126 * rgb[i] + 0.7152 * rgb[i + 1] + 0.0722 * rgb[i + 2];
    painted++;
  }
  return { lum: painted ? sum / painted / 255 : 0, painted: painted / (rgb.length / 3) };
}
