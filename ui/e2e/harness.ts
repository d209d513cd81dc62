// What the journeys share: `calvero serve` on a temporary data folder, and
// Debian's Chromium with every request outside the served origin refused.
// CALVERO_EXE names the built calvero (CTest sets it); CALVERO_CHROMIUM the
// browser; CALVERO_SCREENSHOTS, when set, is a folder for screenshots.
import { spawn, type ChildProcessWithoutNullStreams } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { chromium, type Browser, type BrowserContext, type BrowserContextOptions, type Page } from 'playwright-core';

export const kExe = process.env.CALVERO_EXE ?? resolve(__dirname, '../../build/cli/calvero');
export const kChromium = process.env.CALVERO_CHROMIUM ?? '/usr/bin/chromium';
export const kScreenshots = process.env.CALVERO_SCREENSHOTS;
export const kTourSetting = 'veltrix.calvero.coachmarks.v1';

export interface Served {
  child: ChildProcessWithoutNullStreams;
  dataDir: string;
  address: string;
  origin: string;
}

// Starts `calvero serve` on a fresh data folder and waits for the address
// it prints. `env` is laid over the test's own environment.
export function serve(env: Record<string, string> = {}): Promise<Served> {
  const dataDir = mkdtempSync(join(tmpdir(), 'calvero-e2e-'));
  const childEnv: NodeJS.ProcessEnv = { ...process.env, ...env };
  delete childEnv.DISPLAY;
  delete childEnv.WAYLAND_DISPLAY;
  const child = spawn(kExe, ['serve', '--port', '0', '--data-dir', dataDir, '--no-open'], { env: childEnv });
  return new Promise((done, fail) => {
    let out = '';
    const timer = setTimeout(() => fail(new Error(`calvero serve printed no address: ${out}`)), 20_000);
    child.stdout.on('data', (chunk: Buffer) => {
      out += chunk.toString();
      const match = /(http:\/\/127\.0\.0\.1:\d+)\/\?token=[0-9a-f]{32}/.exec(out);
      if (match?.[1]) {
        clearTimeout(timer);
        done({ child, dataDir, address: match[0], origin: match[1] });
      }
    });
    child.stderr.on('data', (chunk: Buffer) => (out += chunk.toString()));
    child.on('exit', (code) => fail(new Error(`calvero serve ended (${code}): ${out}`)));
  });
}

// Ends the server and removes its data folder.
export async function stopServing(served: Served | undefined): Promise<void> {
  if (!served) return;
  if (served.child.exitCode === null) {
    const ended = new Promise((done) => served.child.once('exit', done));
    served.child.kill('SIGTERM');
    await ended;
  }
  rmSync(served.dataDir, { recursive: true, force: true });
}

export function launch(): Promise<Browser> {
  return chromium.launch({
    executablePath: kChromium,
    headless: true,
    args: [
      '--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
      '--disable-sync', '--no-first-run',
    ],
  });
}

// A page in a fresh context whose requests stay on the served origin (the
// font service is out of reach, as offline). With `tourDone` the first-run
// tour counts as finished.
export async function openPage(
  browser: Browser,
  served: Served,
  options: BrowserContextOptions & { tourDone?: boolean } = {},
): Promise<{ context: BrowserContext; page: Page }> {
  const { tourDone, ...contextOptions } = options;
  const context = await browser.newContext({ viewport: { width: 1440, height: 900 }, ...contextOptions });
  if (tourDone) {
    await context.addInitScript((key) => localStorage.setItem(key, 'done'), kTourSetting);
  }
  const page = await context.newPage();
  await page.route('**/*', (route) =>
    route.request().url().startsWith(served.origin) ? route.continue() : route.abort());
  return { context, page };
}

export async function screenshot(page: Page, name: string): Promise<void> {
  if (kScreenshots) await page.screenshot({ path: join(kScreenshots, `${name}.png`) });
}

// A short WAV recording of silence: a real audio file the browser can play.
export function silentWav(seconds = 1, rate = 8000): Buffer {
  const samples = Math.round(seconds * rate);
  const wav = Buffer.alloc(44 + samples * 2);
  wav.write('RIFF', 0, 'ascii');
  wav.writeUInt32LE(36 + samples * 2, 4);
  wav.write('WAVEfmt ', 8, 'ascii');
  wav.writeUInt32LE(16, 16);
  wav.writeUInt16LE(1, 20);  // PCM
  wav.writeUInt16LE(1, 22);  // mono
  wav.writeUInt32LE(rate, 24);
  wav.writeUInt32LE(rate * 2, 28);
  wav.writeUInt16LE(2, 32);
  wav.writeUInt16LE(16, 34);
  wav.write('data', 36, 'ascii');
  wav.writeUInt32LE(samples * 2, 40);
  return wav;
}
