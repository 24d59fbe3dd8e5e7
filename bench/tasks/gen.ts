// Writes the two 10,000-task files of the task panel benchmark into argv[2].
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { todoFile } from '../formats/generate';

const dir = process.argv[2];
writeFileSync(join(dir, 'a.txt'), todoFile(10_000));
writeFileSync(join(dir, 'b.txt'), todoFile(10_000));
