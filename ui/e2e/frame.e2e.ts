// The app frame end to end: Debian's Chromium against `calvero serve` on a
// temporary data folder. CALVERO_EXE names the built calvero (CTest sets it);
// CALVERO_SCREENSHOTS, when set, is a folder for screenshots of the frame.
import { spawn, type ChildProcessWithoutNullStreams } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { chromium, type Browser, type BrowserContext, type Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

const kExe = process.env.CALVERO_EXE ?? resolve(__dirname, '../../build/cli/calvero');
const kChromium = process.env.CALVERO_CHROMIUM ?? '/usr/bin/chromium';
const kScreenshots = process.env.CALVERO_SCREENSHOTS;

interface Served {
  child: ChildProcessWithoutNullStreams;
  address: string;
  origin: string;
}

// Starts `calvero serve` and waits for the address it prints.
function serve(dataDir: string): Promise<Served> {
  const env = { ...process.env };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  const child = spawn(kExe, ['serve', '--port', '0', '--data-dir', dataDir, '--no-open'], { env });
  return new Promise((resolvePromise, reject) => {
    let out = '';
    const timer = setTimeout(() => reject(new Error(`calvero serve printed no address: ${out}`)), 20_000);
    child.stdout.on('data', (chunk: Buffer) => {
      out += chunk.toString();
      const match = /(http:\/\/127\.0\.0\.1:\d+)\/\?token=[0-9a-f]{32}/.exec(out);
      if (match?.[1]) {
        clearTimeout(timer);
        resolvePromise({ child, address: match[0], origin: match[1] });
      }
    });
    child.stderr.on('data', (chunk: Buffer) => (out += chunk.toString()));
    child.on('exit', (code) => reject(new Error(`calvero serve ended (${code}): ${out}`)));
  });
}

let dataDir: string;
let served: Served;
let browser: Browser;
let context: BrowserContext;
let page: Page;

async function newPage(target: BrowserContext): Promise<Page> {
  const created = await target.newPage();
  // Nothing leaves the computer: the font service is unreachable here, and
  // the fallback faces apply as they would offline.
  await created.route('**/*', (route) =>
    route.request().url().startsWith(served.origin) ? route.continue() : route.abort());
  return created;
}

const railEntries = () => page.locator('nav[aria-label="Matters"] .rail-entry');
const railCount = () => page.locator('nav[aria-label="Matters"] .rail-count');
const workspaceSelect = () => page.getByLabel('Workspace');

beforeAll(async () => {
  dataDir = mkdtempSync(join(tmpdir(), 'calvero-e2e-'));
  served = await serve(dataDir);
  browser = await chromium.launch({
    executablePath: kChromium,
    headless: true,
    args: [
      '--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
      '--disable-sync', '--no-first-run',
    ],
  });
  // Each context is a fresh temporary profile.
  context = await browser.newContext({ viewport: { width: 1440, height: 900 } });
  page = await newPage(context);
});

afterAll(async () => {
  await browser?.close();
  if (served) {
    const ended = new Promise((done) => served.child.once('exit', done));
    served.child.kill('SIGTERM');
    await ended;
  }
  if (dataDir) rmSync(dataDir, { recursive: true, force: true });
});

describe('the app frame in browser mode', () => {
  it('opens an empty firm workspace on first start', async () => {
    await page.goto(served.address);
    await expect.poll(() => page.locator('.rail-head').innerText()).toMatch(/^Matters\s+0$/);
    await expect
      .poll(() => page.getByRole('heading', { name: 'Every call, a matter file.' }).isVisible())
      .toBe(true);
    const card = page.locator('aside[aria-label="Matter details"] .workspace-card');
    expect(await card.locator('h2').innerText()).toBe('Your firm');
    expect(await card.locator('p').innerText()).toBe('0 matters · 4 practice areas · intake line not connected');
    // The token is kept for the tab and taken out of the address.
    expect(new URL(page.url()).search).toBe('');
    expect(await workspaceSelect().inputValue()).toBe('firm');
    if (kScreenshots) await page.screenshot({ path: join(kScreenshots, 'frame-empty-1440.png') });
  });

  it('shows the five sample matters newest first, none of them new', async () => {
    await workspaceSelect().selectOption('sample');
    await expect.poll(() => railEntries().count()).toBe(5);
    expect(await railCount().innerText()).toBe('5');
    expect(await page.locator('.badge-new').count()).toBe(0);
    const created = await page.evaluate(async () => {
      const answer = await fetch('/rpc/open_workspace', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-Calvero-Token': sessionStorage.getItem('calvero.token') ?? '' },
        body: JSON.stringify({ workspace: 'sample' }),
      });
      const opened = (await answer.json()) as { matters: Array<{ title: string; createdAt: string }> };
      return opened.matters;
    });
    const newestFirst = [...created].sort((a, b) => (a.createdAt < b.createdAt ? 1 : -1)).map((m) => m.title);
    expect(await railEntries().locator('.rail-title-text').allInnerTexts()).toEqual(newestFirst);
    // The newest is selected and shown.
    expect(await railEntries().first().getAttribute('aria-current')).toBe('true');
    expect(await page.locator('main h1').innerText()).toBe(newestFirst[0]);
    expect(await page.locator('header .tag').innerText()).toBe('Synthetic records');
    expect(await page.locator('footer .tag').innerText()).toBe('Synthetic records');
    if (kScreenshots) await page.screenshot({ path: join(kScreenshots, 'frame-sample-1440.png') });
  });

  it('switches back and forth and remembers the workspace', async () => {
    await workspaceSelect().selectOption('firm');
    await expect.poll(() => railCount().innerText()).toBe('0');
    expect(await page.locator('header .tag').count()).toBe(0);
    await workspaceSelect().selectOption('sample');
    await expect.poll(() => railCount().innerText()).toBe('5');
    expect(await page.evaluate(() => localStorage.getItem('calvero.ws'))).toBe('sample');

    // A reload opens the remembered workspace; the tab still holds the token.
    await page.reload();
    await expect.poll(() => railCount().innerText()).toBe('5');
    expect(await workspaceSelect().inputValue()).toBe('sample');

    // Back to the firm; the "See a sample workspace" link switches by the fragment.
    await workspaceSelect().selectOption('firm');
    await expect.poll(() => railCount().innerText()).toBe('0');
    await page.getByRole('link', { name: 'See a sample workspace' }).click();
    await expect.poll(() => railCount().innerText()).toBe('5');
    expect(await workspaceSelect().inputValue()).toBe('sample');
  });

  it('lays the frame out for a narrow window', async () => {
    await page.setViewportSize({ width: 900, height: 700 });
    const rail = await page.locator('nav[aria-label="Matters"]').boundingBox();
    const main = await page.locator('main').boundingBox();
    expect(rail && main && rail.y + rail.height <= main.y + 1).toBe(true);  // the strip stands above
    if (kScreenshots) await page.screenshot({ path: join(kScreenshots, 'frame-sample-900.png') });
    await page.setViewportSize({ width: 1440, height: 900 });
  });

  it('refuses a command without the token', async () => {
    const status = await page.evaluate(async () => {
      const answer = await fetch('/rpc/open_workspace', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ workspace: 'firm' }),
      });
      return answer.status;
    });
    expect(status).toBe(403);

    // A tab opened on the bare address has no token: nothing loads.
    const stranger = await browser.newContext();
    const bare = await newPage(stranger);
    await bare.goto(`${served.origin}/`);
    await expect.poll(() => bare.locator('.load-failure').count()).toBe(1);
    expect(await bare.locator('.rail-entry').count()).toBe(0);
    await stranger.close();
  });
});
