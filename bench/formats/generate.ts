// Varied task and notes files for the benchmarks, from a small
// deterministic generator, so every run times the same text.
let seed = 20240502;
const rand = () => {
  seed = (seed * 1103515245 + 12345) >>> 0;
  return seed / 0x100000000;
};
const pick = <T>(xs: T[]): T => xs[Math.floor(rand() * xs.length)];
const pad = (n: number) => String(n).padStart(2, '0');
const date = () => `20${pad(20 + Math.floor(rand() * 6))}-${pad(1 + Math.floor(rand() * 12))}-${pad(1 + Math.floor(rand() * 28))}`;
const stamp = () => `${date()}-${pad(Math.floor(rand() * 24))}:${pad(Math.floor(rand() * 60))}:${pad(Math.floor(rand() * 60))}`;
const WORDS = ['call', 'mum', 'buy', 'milk', 'review', 'report', 'позвонить', 'маме', 'fix', 'bug', 'in', 'the', 'parser', 'plan', 'trip', 'C++', 'me@home'];
const text = (n: number) => Array.from({ length: n }, () => pick(WORDS)).join(' ');

export function todoFile(lines: number): string {
  const out: string[] = [];
  for (let i = 0; i < lines; i++) {
    const parts: string[] = [];
    const done = rand() < 0.3;
    if (done) parts.push('x', date());
    if (rand() < 0.4) parts.push(`(${pick(['A', 'B', 'C'])})`);
    if (rand() < 0.8) parts.push(date());
    parts.push(text(2 + Math.floor(rand() * 6)));
    if (rand() < 0.6) parts.push('+' + pick(['work', 'home', 'проект', 'garden']));
    if (rand() < 0.5) parts.push('@' + pick(['phone', 'pc', 'office']));
    if (rand() < 0.4) parts.push('due:' + date());
    if (rand() < 0.1) parts.push('rec:' + pick(['1d', '2w', '1m', '1y']));
    if (rand() < 0.1) parts.push('t:' + date());
    if (rand() < 0.7) parts.push('mod:' + stamp());
    if (rand() < 0.05) parts.push('del:1');
    if (rand() < 0.8) parts.push('id:' + (20240000000000000 + i));
    out.push(parts.join(' '));
    if (rand() < 0.02) out.push('');
  }
  return out.join('\n');
}

export function notesFile(notes: number): string {
  const out: string[] = [];
  for (let i = 0; i < notes; i++) {
    const lines = [`[${date()} ${pad(Math.floor(rand() * 24))}:${pad(Math.floor(rand() * 60))}]`];
    if (rand() < 0.9) {
      const items = [`id=${i.toString(16).padStart(8, '0')}-0000-4000-8000-000000000000`, `mod=${stamp()}`];
      if (rand() < 0.05) items.push('del=1');
      if (rand() < 0.5) items.push('@' + pick(['work', 'home']));
      if (rand() < 0.5) items.push('+' + pick(['idea', 'книга', 'trip']));
      lines.push(`[# ${items.join(' ')} #]`);
    }
    const n = 1 + Math.floor(rand() * 4);
    for (let k = 0; k < n; k++) lines.push(rand() < 0.15 ? '' : text(3 + Math.floor(rand() * 10)));
    if (rand() < 0.05) lines.push(`old style [# +${pick(['a', 'b'])} #]`);
    out.push(lines.join('\n'));
  }
  return out.join('\n\n');
}
