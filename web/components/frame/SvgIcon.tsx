// Placeholder until the icon set lands.
export interface SvgIconProps {
  name: string;
  size?: number;
}

export function SvgIcon({ size = 16 }: SvgIconProps) {
  return <svg width={size} height={size} viewBox="0 0 24 24" aria-hidden="true" />;
}
