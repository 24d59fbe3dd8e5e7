import { describe, expect, it } from 'vitest';
import { completeOffsets, covers, indexAt, offsetsOf, offsetsUntil, renderPlan, visibleRange } from './range';

const fromHeights = (h: number[]) => offsetsOf(h.length, (i) => h[i]);

describe('windowing rules', () => {
  it('offsets add the measured heights', () => {
    expect([...fromHeights([10, 30, 5])]).toEqual([0, 10, 40, 45]);
    expect([...fromHeights([])]).toEqual([0]);
  });

  it.each([
    // heights, fallback, until, exact rows, offsets
    [[10, 30, 5, 20], 8, 0, 0, [0, 8, 16, 24, 32]],
    [[10, 30, 5, 20], 8, 10, 1, [0, 10, 18, 26, 34]],
    [[10, 30, 5, 20], 8, 11, 2, [0, 10, 40, 48, 56]],
    [[10, 30, 5, 20], 8, 45, 3, [0, 10, 40, 45, 53]],
    [[10, 30, 5, 20], 8, 1000, 4, [0, 10, 40, 45, 65]],
    [[], 8, 100, 0, [0]],
  ])('offsets read down to a height: %j (others %d) to %d', (h, fallback, until, exact, want) => {
    const got = offsetsUntil(h.length, (i) => h[i], fallback, until);
    expect(got.exact).toBe(exact);
    expect([...got.offsets]).toEqual(want);
    // Reading the rest gives the offsets of every height.
    completeOffsets(got.offsets, got.exact, (i) => h[i]);
    expect(got.offsets).toEqual(fromHeights(h));
  });

  it.each([
    // heights, y, row
    [[10, 30, 5], 0, 0],
    [[10, 30, 5], 9.5, 0],
    [[10, 30, 5], 10, 1],
    [[10, 30, 5], 39, 1],
    [[10, 30, 5], 40, 2],
    [[10, 30, 5], 1000, 2],
    [[10, 30, 5], -5, 0],
    [[], 50, 0],
  ])('row at a height: %j at %d is %d', (h, y, row) => {
    expect(indexAt(fromHeights(h), y)).toBe(row);
  });

  const even = offsetsOf(100, () => 20);
  const mixed = fromHeights([20, 200, 20, 20, 20, 400, 20, 20]);
  it.each([
    // offsets, top, view height, overscan, start, end
    ['top of even rows', even, 0, 100, 0, 0, 5],
    ['row cut at the bottom is in', even, 0, 101, 0, 0, 6],
    ['scrolled to the middle', even, 1000, 100, 0, 50, 55],
    ['cut row at the top is in', even, 1010, 100, 0, 50, 56],
    ['overscan on both sides', even, 1000, 100, 8, 42, 63],
    ['overscan clamped at the ends', even, 1960, 100, 8, 90, 100],
    ['scrolled past the end', even, 5000, 100, 2, 97, 100],
    ['view taller than the list', even, 0, 10000, 0, 0, 100],
    ['tall row fills the view', mixed, 30, 100, 0, 1, 2],
    ['tall rows of any height', mixed, 250, 300, 0, 3, 6],
    ['tall row with overscan', mixed, 300, 50, 1, 4, 7],
    ['empty list', fromHeights([]), 0, 500, 8, 0, 0],
  ])('%s', (_name, offsets, top, height, overscan, start, end) => {
    expect(visibleRange(offsets, top, height, overscan)).toEqual({ start, end });
  });

  it.each([
    ['range alone', [], [{ gap: 200 }, { from: 10, to: 15 }, { gap: 1700 }]],
    ['pinned row above', [2], [{ gap: 40 }, { from: 2, to: 3 }, { gap: 140 }, { from: 10, to: 15 }, { gap: 1700 }]],
    ['pinned row below', [99], [{ gap: 200 }, { from: 10, to: 15 }, { gap: 1680 }, { from: 99, to: 100 }, { gap: 0 }]],
    ['pinned row next to the range', [15, 9], [{ gap: 180 }, { from: 9, to: 10 }, { from: 10, to: 15 }, { from: 15, to: 16 }, { gap: 1680 }]],
    ['pinned rows inside, repeated or gone', [12, 12, 400, -1], [{ gap: 200 }, { from: 10, to: 15 }, { gap: 1700 }]],
    ['first row pinned', [0], [{ from: 0, to: 1 }, { gap: 180 }, { from: 10, to: 15 }, { gap: 1700 }]],
  ])('render plan: %s', (_name, pinned, plan) => {
    expect(renderPlan(even, { start: 10, end: 15 }, pinned)).toEqual(plan);
  });

  it('render plan of an empty range keeps the pinned rows and the whole height', () => {
    expect(renderPlan(even, { start: 0, end: 0 }, [])).toEqual([{ gap: 2000 }]);
    expect(renderPlan(even, { start: 0, end: 0 }, [50])).toEqual([{ gap: 1000 }, { from: 50, to: 51 }, { gap: 980 }]);
  });

  it.each([
    ['same range', { start: 2, end: 9 }, { start: 2, end: 9 }, true],
    ['wider range', { start: 0, end: 12 }, { start: 2, end: 9 }, true],
    ['rows missing below', { start: 2, end: 8 }, { start: 2, end: 9 }, false],
    ['rows missing above', { start: 3, end: 9 }, { start: 2, end: 9 }, false],
    ['empty inner range', { start: 0, end: 0 }, { start: 0, end: 0 }, true],
  ])('covers: %s', (_name, outer, inner, held) => {
    expect(covers(outer, inner)).toBe(held);
  });
});
