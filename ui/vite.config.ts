/// <reference types="vitest/config" />
// Builds the interface into hashed files that the C++ build packs into the
// executable. The web-font style sheet service is a build setting: CMake
// passes its origin in CALVERO_FONT_STYLE_ORIGIN.
import { defineConfig, type Plugin } from 'vite';

const fontStyleOrigin = process.env.CALVERO_FONT_STYLE_ORIGIN ?? 'https://fonts.veltrix.example';
const fontStyleUrl =
  `${fontStyleOrigin}/css2?family=Newsreader:ital,opsz,wght@0,6..72,400;0,6..72,600;1,6..72,400&family=Geist:wght@400;500;600&display=swap`;

// The style sheet names the font service by a placeholder so that the address
// stays a build setting rather than a constant of the source.
function fontStyleSheet(): Plugin {
  return {
    name: 'calvero-font-style-sheet',
    enforce: 'pre',
    transform(code, id) {
      if (!id.endsWith('.css') || !code.includes('__CALVERO_FONT_STYLE_URL__')) return null;
      return { code: code.replaceAll('__CALVERO_FONT_STYLE_URL__', fontStyleUrl), map: null };
    },
  };
}

export default defineConfig({
  plugins: [fontStyleSheet()],
  esbuild: { jsx: 'automatic', jsxImportSource: 'preact' },
  build: {
    target: 'es2022',
    // Everything is served from the executable: no inline data URLs needed,
    // and no source maps in the shipped table.
    assetsInlineLimit: 0,
    sourcemap: false,
    reportCompressedSize: false,
  },
  test: {
    include: ['src/**/*.test.ts', 'src/**/*.test.tsx'],
    environment: 'node',
  },
});
