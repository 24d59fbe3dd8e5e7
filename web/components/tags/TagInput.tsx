// Placeholder until the tag editor lands.
export interface TagInputProps {
  tags?: string[];
  availableTags?: string[];
  placeholder?: string;
  prefix?: string;
  onTagsChange: (tags: string[]) => void;
}

export function TagInput(_props: TagInputProps) {
  return <div class="tag-input" />;
}
