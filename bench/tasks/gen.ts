// Writes the task files of the task panel benchmark into argv[2]: two tabs of
// 10,000 and two of 100,000 tasks, and beside each the rows the floors draw
// (the live tasks as the page reads them: completed, text, tag chips).
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { parseTaskLine } from '../../web/model';
import { todoFile } from '../formats/generate';

const dir = process.argv[2];
for (const [name, count] of [['a10k', 10_000], ['b10k', 10_000], ['a100k', 100_000], ['b100k', 100_000]] as const) {
  const text = todoFile(count);
  writeFileSync(join(dir, name + '.txt'), text);
  const rows = text
    .split('\n')
    .filter((l) => l.trim() !== '')
    .map((l, i) => parseTaskLine(l, 'g' + i))
    .filter((t) => !t.del)
    .map((t) => ({ completed: t.completed, text: t.description, chips: [...t.projects.map((p) => '+' + p), ...t.contexts.map((c) => '@' + c)] }));
  writeFileSync(join(dir, name + '.json'), JSON.stringify(rows));
}
