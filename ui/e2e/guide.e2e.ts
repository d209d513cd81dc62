// The first-run guide and Settings end to end: Debian's Chromium against
// `calvero serve` on a temporary data folder (CALVERO_EXE names the build).
import { spawn, type ChildProcessWithoutNullStreams } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { chromium, type Browser, type Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

const kExe = process.env.CALVERO_EXE ?? resolve(__dirname, '../../build/cli/calvero');
const kChromium = process.env.CALVERO_CHROMIUM ?? '/usr/bin/chromium';

let dataDir: string;
let child: ChildProcessWithoutNullStreams;
let address: string;
let origin: string;
let browser: Browser;
let page: Page;

function serve(): Promise<void> {
  const env = { ...process.env };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  child = spawn(kExe, ['serve', '--port', '0', '--data-dir', dataDir, '--no-open'], { env });
  return new Promise((done, fail) => {
    let out = '';
    const timer = setTimeout(() => fail(new Error(`calvero serve printed no address: ${out}`)), 20_000);
    child.stdout.on('data', (chunk: Buffer) => {
      out += chunk.toString();
      const match = /(http:\/\/127\.0\.0\.1:\d+)\/\?token=[0-9a-f]{32}/.exec(out);
      if (match?.[1]) {
        clearTimeout(timer);
        address = match[0];
        origin = match[1];
        done();
      }
    });
    child.stderr.on('data', (chunk: Buffer) => (out += chunk.toString()));
    child.on('exit', (code) => fail(new Error(`calvero serve ended (${code}): ${out}`)));
  });
}

const tour = () => page.getByRole('dialog', { name: 'Getting started' });

beforeAll(async () => {
  dataDir = mkdtempSync(join(tmpdir(), 'calvero-guide-e2e-'));
  await serve();
  browser = await chromium.launch({
    executablePath: kChromium,
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--no-first-run'],
  });
  const context = await browser.newContext({ viewport: { width: 1440, height: 900 } });
  page = await context.newPage();
  await page.route('**/*', (route) =>
    route.request().url().startsWith(origin) ? route.continue() : route.abort());
});

afterAll(async () => {
  await browser?.close();
  if (child && child.exitCode === null) {
    const ended = new Promise((done) => child.once('exit', done));
    child.kill('SIGTERM');
    await ended;
  }
  if (dataDir) rmSync(dataDir, { recursive: true, force: true });
});

describe('the first-run guide', () => {
  it('tours from the matter list and Escape finishes it for good', async () => {
    await page.goto(address);
    await expect.poll(() => tour().isVisible()).toBe(true);
    expect(await tour().locator('.tour-count').innerText()).toBe('1 of 5');
    expect(await tour().locator('.tour-title').innerText()).toBe('Every matter, newest first');
    expect(await tour().locator('.tour-frame').count()).toBe(1);
    await tour().getByRole('button', { name: 'Next' }).click();
    expect(await tour().locator('.tour-count').innerText()).toBe('2 of 5');
    await tour().getByRole('button', { name: 'Next' }).click();
    // "Summary" is not on screen over the empty state: no frame, the card in the middle.
    expect(await tour().locator('.tour-frame').count()).toBe(0);
    const card = await tour().locator('.tour-card').boundingBox();
    expect(card).toMatchObject({ x: 560, y: 370 });
    await page.keyboard.press('Escape');
    await expect.poll(() => tour().count()).toBe(0);
    expect(await page.evaluate(() => localStorage.getItem('veltrix.calvero.coachmarks.v1'))).toBe('done');
    await page.reload();
    await expect.poll(() => page.locator('.rail-head').isVisible()).toBe(true);
    await page.getByLabel('Workspace').selectOption('sample');
    await expect.poll(() => page.locator('.rail-count').innerText()).toBe('5');
    expect(await tour().count()).toBe(0);
    await page.getByLabel('Workspace').selectOption('firm');
    await expect.poll(() => page.locator('.rail-count').innerText()).toBe('0');
  });

  it('opens Help with "?" and shows the tour again from step 1', async () => {
    await page.locator('body').press('?');
    await expect.poll(() => page.locator('main h1').innerText()).toBe('Help');
    await page.getByRole('button', { name: 'Show the tour again' }).click();
    await expect.poll(() => tour().isVisible()).toBe(true);
    expect(await tour().locator('.tour-count').innerText()).toBe('1 of 5');
    await tour().getByRole('button', { name: 'Done' }).click();
    await expect.poll(() => tour().count()).toBe(0);
  });

  it('frames the summary, the conflict check and the status of a matter on screen', async () => {
    await page.getByLabel('Workspace').selectOption('sample');
    await expect.poll(() => page.locator('[data-tour="summary"]').count()).toBe(1);
    await expect.poll(() => page.locator('[data-tour="complete"]').count()).toBe(1);
    await page.getByRole('button', { name: 'Help' }).click();
    await page.getByRole('button', { name: 'Show the tour again' }).click();
    await expect.poll(() => tour().isVisible()).toBe(true);
    await tour().getByRole('button', { name: 'Next' }).click();  // step 2
    for (const [step, region] of [[3, 'summary'], [4, 'conflicts'], [5, 'complete']] as const) {
      await tour().getByRole('button', { name: 'Next' }).click();
      expect(await tour().locator('.tour-count').innerText()).toBe(`${step} of 5`);
      const box = await page.locator(`[data-tour="${region}"]`).boundingBox();
      const frame = await tour().locator('.tour-frame').boundingBox();
      const card = await tour().locator('.tour-card').boundingBox();
      expect(box, region).not.toBeNull();
      expect(frame, region).not.toBeNull();
      expect(frame!.x).toBeCloseTo(box!.x - 4, 0);
      expect(frame!.y).toBeCloseTo(box!.y - 4, 0);
      expect(frame!.width).toBeCloseTo(box!.width + 8, 0);
      expect(frame!.height).toBeCloseTo(box!.height + 8, 0);
      expect(card!.y).toBeCloseTo(Math.min(box!.y + box!.height + 10, 900 - 190), 0);
      expect(card!.x).toBeCloseTo(Math.max(12, Math.min(box!.x, 1440 - 340)), 0);
    }
    await tour().getByRole('button', { name: 'Done' }).click();
    await expect.poll(() => tour().count()).toBe(0);
    await page.getByLabel('Workspace').selectOption('firm');
    await expect.poll(() => page.locator('.rail-count').innerText()).toBe('0');
  });

  it('takes one Escape for the tour and the next for the dialog below it', async () => {
    await page.locator('body').press('?');
    await page.getByRole('button', { name: 'Show the tour again' }).click();
    await expect.poll(() => tour().isVisible()).toBe(true);
    await page.locator('body').press('n');
    const dialog = page.getByRole('dialog', { name: 'Add a call' });
    await expect.poll(() => dialog.isVisible()).toBe(true);
    await page.keyboard.press('Escape');
    await expect.poll(() => tour().count()).toBe(0);
    expect(await dialog.isVisible()).toBe(true);
    await page.keyboard.press('Escape');
    await expect.poll(() => dialog.count()).toBe(0);
  });

  it('serves the quick-start guide', async () => {
    const answer = await page.request.get(`${origin}/quick-start.pdf`);
    expect(answer.status()).toBe(200);
    expect((await answer.body()).subarray(0, 5).toString()).toBe('%PDF-');
  });
});

describe('Settings', () => {
  it('refuses an unknown time zone and saves a known one', async () => {
    await page.getByRole('button', { name: 'Settings' }).click();
    const zone = page.getByLabel('Time zone');
    await zone.fill('Mars/Olympus_Mons');
    await page.getByRole('button', { name: 'Save', exact: true }).click();
    await expect.poll(() => page.getByRole('alert').innerText()).toContain('Unknown time zone');
    expect(await page.getByText('Saved.').count()).toBe(0);

    await page.getByLabel('Home state').fill('ga');
    expect(await page.getByLabel('Home state').inputValue()).toBe('GA');
    await zone.fill('America/Chicago');
    await page.getByRole('button', { name: 'Save', exact: true }).click();
    await expect.poll(() => page.getByText('Saved.').count()).toBe(1);
    const stored = await page.evaluate(async () => {
      const answer = await fetch('/rpc/open_workspace', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-Calvero-Token': sessionStorage.getItem('calvero.token') ?? '' },
        body: JSON.stringify({ workspace: 'firm' }),
      });
      return ((await answer.json()) as { firm: { timezone: string; state: string; serviceStates: string[] } }).firm;
    });
    expect(stored).toMatchObject({ timezone: 'America/Chicago', state: 'GA', serviceStates: ['GA'] });
  });

  it('disables the check button without a signing secret', async () => {
    const check = page.getByRole('button', { name: 'Save and check for new calls' });
    expect(await check.isDisabled()).toBe(true);
    await page.getByLabel('Firm key').fill('Harbor & Vale ');
    expect(await page.locator('.post-call-address code').innerText()).toMatch(/\/api\/intake\?firm=Harbor%20%26%20Vale$/);
    await page.getByLabel('Signing secret').fill('s3cret');
    expect(await check.isDisabled()).toBe(false);
  });
});
