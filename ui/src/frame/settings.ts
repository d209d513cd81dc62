// The interface's small persistent settings ("calvero.ws", the tour's
// setting). A setting that cannot be read counts as absent; failures to
// write or remove one are ignored.

export interface SettingsStore {
  get(key: string): string | null;
  set(key: string, value: string): void;
  remove(key: string): void;
}

export function browserSettings(): SettingsStore {
  return {
    get(key) {
      try {
        return localStorage.getItem(key);
      } catch {
        return null;
      }
    },
    set(key, value) {
      try {
        localStorage.setItem(key, value);
      } catch {
        // ignored
      }
    },
    remove(key) {
      try {
        localStorage.removeItem(key);
      } catch {
        // ignored
      }
    },
  };
}

export function memorySettings(initial: Record<string, string> = {}): SettingsStore & { values: Map<string, string> } {
  const values = new Map(Object.entries(initial));
  return {
    values,
    get: (key) => values.get(key) ?? null,
    set: (key, value) => void values.set(key, value),
    remove: (key) => void values.delete(key),
  };
}
