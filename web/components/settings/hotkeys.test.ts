import { captureHotkey, type KeyPress } from './hotkeys';

const press = (key: string, mods: string = ''): KeyPress => ({
  key,
  ctrlKey: mods.includes('c'),
  shiftKey: mods.includes('s'),
  altKey: mods.includes('a'),
  metaKey: mods.includes('m'),
});

describe('captureHotkey', () => {
  test.each([
    ['K', 'cs', 'Ctrl+Shift+K'],
    ['K', 's', 'Shift+K'],
    ['k', 'c', 'Ctrl+K'],
    ['ф', 'c', 'Ctrl+Ф'],
    [' ', 'c', 'Ctrl+Space'],
    ['F5', 'm', 'Meta+F5'],
    ['F13', 'a', 'Alt+F13'],
    ['7', 'csam', 'Ctrl+Shift+Alt+Meta+7'],
    ['ArrowUp', 'c', 'Ctrl+ArrowUp'],
    ['Backspace', '', 'Backspace'],
    ['x', '', 'X'],
  ])('%j with %j records %s', (key, mods, text) => {
    expect(captureHotkey(press(key, mods))).toEqual({ kind: 'record', text });
  });

  test.each(['Control', 'Shift', 'Alt', 'Meta'])('%s alone waits for a key', (key) => {
    expect(captureHotkey(press(key, 'cs'))).toEqual({ kind: 'wait' });
  });

  test.each(['Escape', 'Enter', 'Tab'])('%s leaves the field even with modifiers held', (key) => {
    expect(captureHotkey(press(key, 'c'))).toEqual({ kind: 'leave' });
  });
});
