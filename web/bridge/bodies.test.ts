import { byteBodies, PART_BYTES, PART_LENGTH, textParts } from './bodies';

describe('cutting a long write into bodies', () => {
  it('cuts a text into parts of PART_LENGTH units, keeping each surrogate pair in one part', () => {
    const pair = '\u{1F600}';
    const cases: Array<[string, string, number[]]> = [
      ['exactly one part', 'a'.repeat(PART_LENGTH), [PART_LENGTH]],
      ['one unit over', 'a'.repeat(PART_LENGTH) + 'b', [PART_LENGTH, 1]],
      ['a pair across the cut', 'a'.repeat(PART_LENGTH - 1) + pair + 'b', [PART_LENGTH + 1, 1]],
      ['a pair that ends the text', 'a'.repeat(PART_LENGTH - 1) + pair, [PART_LENGTH + 1]],
      ['a pair just before the cut', 'a'.repeat(PART_LENGTH - 2) + pair + 'b', [PART_LENGTH, 1]],
      ['a lone high surrogate at the cut', 'a'.repeat(PART_LENGTH - 1) + '\ud83d', [PART_LENGTH]],
      ['nothing', '', []],
    ];
    for (const [name, text, lengths] of cases) {
      const parts = textParts(text);
      expect(parts.map((p) => p.length), name).toEqual(lengths);
      expect(parts.join(''), name).toBe(text);
    }
  });

  it('cuts UTF-8 parts into bodies of PART_BYTES bytes without joining them, always at least one body', () => {
    const bytes = (n: number, v: number) => new Uint8Array(n).fill(v);
    const sizes = (parts: Uint8Array[]) => byteBodies(parts).map((body) => body.map((piece) => piece.length));
    expect(sizes([bytes(PART_BYTES - 3, 1), bytes(5, 2), bytes(PART_BYTES, 3), bytes(2, 4)])).toEqual([
      [PART_BYTES - 3, 3],
      [2, PART_BYTES - 2],
      [2, 2],
    ]);
    // A text of whole bodies has no empty body after them; no text is one empty body.
    expect(sizes([bytes(PART_BYTES, 1), bytes(PART_BYTES, 2)])).toEqual([[PART_BYTES], [PART_BYTES]]);
    expect(sizes([])).toEqual([[]]);
    expect(sizes([bytes(0, 1)])).toEqual([[]]);

    // The pieces are views of the parts given, not copies.
    const part = bytes(PART_BYTES + 1, 7);
    const [[first], [second]] = byteBodies([part]);
    expect(first.buffer).toBe(part.buffer);
    expect(second.byteOffset).toBe(PART_BYTES);
  });
});
