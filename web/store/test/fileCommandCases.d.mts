export interface SetupEntry {
  file?: string;
  dir?: string;
  text?: string;
  base64?: string;
  mtimeMs?: number;
  mode?: string;
}

export interface AfterEntry {
  file?: string;
  text?: string;
  dir?: string;
  absent?: string;
}

export interface FileCommandCase {
  name: string;
  setup?: SetupEntry[];
  command: string;
  args: Record<string, string>;
  answer?: unknown;
  reject?: string;
  after?: AfterEntry[];
}

export const fileCommandCases: FileCommandCase[];
export function prepareCase(root: string, c: FileCommandCase): Record<string, string>;
export function checkAfter(root: string, c: FileCommandCase): string[];
