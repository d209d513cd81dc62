// Build settings the page shows: the intake line's service origin (for the
// post-call address), the maker's line and the support address. The C++ build
// passes them to the interface's build as VITE_CALVERO_* variables; a build
// run by hand falls back to the project's defaults.
const env = import.meta.env as Record<string, string | undefined>;

function setting(value: string | undefined, fallback: string): string {
  return value && value.length > 0 ? value : fallback;
}

export const kBuild = {
  serviceOrigin: setting(env.VITE_CALVERO_SERVICE_ORIGIN, 'https://line.veltrix.example'),
  makerLine: setting(env.VITE_CALVERO_MAKER_LINE, 'Made by Veltrix'),
  supportAddress: setting(env.VITE_CALVERO_SUPPORT_ADDRESS, 'support@veltrix.example'),
} as const;
