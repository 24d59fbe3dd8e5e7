// Placeholder until the settings dialog lands.
export function SettingsModal() {
  return null;
}
