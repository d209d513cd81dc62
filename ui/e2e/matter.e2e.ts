// The matter view and the Add a call dialog end to end: Debian's Chromium
// against `calvero serve` on a temporary data folder. CALVERO_EXE names the
// built calvero; CALVERO_SCREENSHOTS, when set, is a folder for screenshots.
import { spawn, type ChildProcessWithoutNullStreams } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { chromium, type Browser, type Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

const kExe = process.env.CALVERO_EXE ?? resolve(__dirname, '../../build/cli/calvero');
const kChromium = process.env.CALVERO_CHROMIUM ?? '/usr/bin/chromium';
const kScreenshots = process.env.CALVERO_SCREENSHOTS;
const kTranscript = resolve(__dirname, '../../examples/slip-and-fall.vtt');

interface Served {
  child: ChildProcessWithoutNullStreams;
  address: string;
  origin: string;
}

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
let page: Page;

const main = () => page.locator('main');
const panel = () => page.locator('aside[aria-label="Matter details"]');

// The transcript line a note number leads to, once chosen: its number and text.
async function followNote(note: ReturnType<Page['locator']>): Promise<{ line: string; text: string }> {
  const hint = (await note.getAttribute('title')) ?? '';
  await note.click();
  const highlighted = main().locator('.transcript-line.highlighted');
  await expect.poll(() => highlighted.count()).toBe(1);
  return {
    line: hint.replace('Transcript line ', ''),
    text: `${await highlighted.locator('.line-no').innerText()}|${await highlighted.locator('.line-text').innerText()}`,
  };
}

beforeAll(async () => {
  dataDir = mkdtempSync(join(tmpdir(), 'calvero-e2e-matter-'));
  served = await serve(dataDir);
  browser = await chromium.launch({
    executablePath: kChromium,
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
      '--disable-sync', '--no-first-run'],
  });
  const context = await browser.newContext({ viewport: { width: 1440, height: 900 }, acceptDownloads: true });
  page = await context.newPage();
  await page.route('**/*', (route) =>
    route.request().url().startsWith(served.origin) ? route.continue() : route.abort());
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

describe('a call added by hand', () => {
  it('refuses a missing transcript and a missing call start, keeping the form', async () => {
    await page.goto(`${served.address}#sample`);
    await expect.poll(() => page.locator('nav[aria-label="Matters"] .rail-entry').count()).toBe(5);
    await page.getByRole('button', { name: 'Add a call' }).first().click();
    const dialog = page.getByRole('dialog', { name: 'Add a call' });
    await dialog.getByRole('button', { name: 'Build the matter file' }).click();
    expect(await dialog.locator('.form-error').innerText()).toBe(
      "Add the call's transcript — paste it or choose the transcript file. The recording is kept with the matter either way.");
    await dialog.getByLabel('Or paste the transcript').fill('Agent: Hello?\nCaller: Hi.');
    await dialog.getByLabel('When the call came in').fill('');
    await dialog.getByRole('button', { name: 'Build the matter file' }).click();
    expect(await dialog.locator('.field-error').innerText()).toBe('Enter the date and time the call came in.');
    expect(await dialog.getByLabel('Or paste the transcript').inputValue()).toBe('Agent: Hello?\nCaller: Hi.');
    await dialog.getByRole('button', { name: 'Cancel' }).click();
    expect(await dialog.count()).toBe(0);
  });

  it('builds the matter from a transcript file and leads each note to its line', async () => {
    await page.getByRole('button', { name: 'Add a call' }).first().click();
    const dialog = page.getByRole('dialog', { name: 'Add a call' });
    await dialog.getByLabel('Transcript file (.txt, .vtt, .srt or .json)').setInputFiles(kTranscript);
    await expect.poll(() => dialog.getByLabel('Or paste the transcript').inputValue()).toContain('WEBVTT');
    expect(await dialog.innerText()).toContain('Or paste the transcript (loaded from slip-and-fall.vtt)');
    await dialog.getByLabel('When the call came in').fill('2026-06-12T09:05');
    await dialog.getByLabel("Caller's number").fill('  ');
    await dialog.getByRole('button', { name: 'Build the matter file' }).click();
    const progress = dialog.locator('.progress li');
    await expect.poll(() => progress.count(), { timeout: 10_000 }).toBeGreaterThan(0);
    expect(await progress.first().innerText()).toMatch(/^Read \d+ transcript lines$/);
    await expect.poll(() => dialog.count(), { timeout: 10_000 }).toBe(0);

    // The new matter is shown, marked new at the top of the list.
    expect(await page.locator('nav[aria-label="Matters"] .rail-entry').count()).toBe(6);
    await expect.poll(() => main().locator('.summary').count()).toBe(1);
    expect(await main().locator('.meta').first().innerText()).toMatch(/^Matter file · CV-\d{4}-\d{4} · /);
    expect(await main().innerText()).toContain('From the call recording at ');

    // Every note number of the summary leads to the line its hint names.
    const notes = main().locator('.summary .note-ref');
    const count = await notes.count();
    expect(count).toBeGreaterThan(0);
    const seen = new Map<string, string>();
    for (let i = 0; i < count; ++i) {
      const note = notes.nth(i);
      const number = await note.innerText();
      const { line, text } = await followNote(note);
      expect(text.startsWith(`${line}|`)).toBe(true);
      // A line keeps one number wherever it is cited.
      if (seen.has(line)) expect(seen.get(line)).toBe(number);
      seen.set(line, number);
    }
    // The caller's phone number leads to the line where the caller said it.
    const phone = main().locator('.fact', { hasText: 'Phone' }).locator('.note-ref').first();
    expect((await followNote(phone)).text).toContain('786-555-0112');
    // The notes list has one item per numbered line.
    expect(await main().locator('.notes li').count()).toBe(
      Number(await main().locator('.note-ref').evaluateAll((refs) => Math.max(...refs.map((r) => Number(r.textContent))))));

    if (kScreenshots) {
      await page.waitForTimeout(600);
      await page.screenshot({ path: join(kScreenshots, 'matter-view-line-1440.png') });
      await main().evaluate((element) => element.scrollTo({ top: 0 }));
      await page.screenshot({ path: join(kScreenshots, 'matter-view-1440.png') });
    }
  });

  it('moves the new matter along its pipeline', async () => {
    const select = panel().getByLabel('Matter status');
    expect(await select.locator('option[value="intake-complete"]').isDisabled()).toBe(true);
    await select.selectOption('consult-scheduled');
    await expect.poll(() => main().locator('.status-steps .pill.lit').count()).toBe(3);
    expect(await panel().locator('.panel-timeline li').first().innerText()).toMatch(/ — Status: consult scheduled$/);
    await select.selectOption('referred');
    await expect.poll(() => main().locator('.status-steps .pill').count()).toBe(5);
    expect(await main().locator('.status-steps .pill.lit').allInnerTexts()).toEqual(['Referred out']);
  });
});

describe('the matter bundle', () => {
  it('downloads the bundle, says so and records the export', async () => {
    const downloaded = page.waitForEvent('download');
    await panel().getByRole('button', { name: 'Export matter bundle' }).click();
    const file = await downloaded;
    expect(file.suggestedFilename()).toMatch(/^CV-\d{4}-\d{4} Whitfield — matter bundle\.zip$/);
    await expect.poll(() => page.locator('.notice').innerText()).toBe(`Saved ${file.suggestedFilename()}`);
    expect(await panel().locator('.panel-timeline li').first().innerText()).toMatch(/ — Matter bundle exported$/);
    expect(await panel().getByRole('button', { name: 'Export matter bundle' }).isEnabled()).toBe(true);
  });
});

describe('the conflict check', () => {
  it('clears a flag with a trimmed note', async () => {
    // Find a sample matter with an open flag.
    const entries = page.locator('nav[aria-label="Matters"] .rail-entry');
    const withFlag = entries.filter({ hasText: 'conflict flag' }).first();
    expect(await withFlag.count()).toBe(1);
    await withFlag.click();
    const block = panel().locator('.flag:not(.resolved)').first();
    await expect.poll(() => block.count()).toBe(1);
    const before = await panel().locator('.flag:not(.resolved)').count();
    await block.getByRole('button', { name: 'Clear', exact: true }).click();
    const submit = block.getByRole('button', { name: 'Clear flag' });
    expect(await submit.isDisabled()).toBe(true);
    await block.getByLabel('Why this is not a conflict').fill('   Different person, checked by phone.  ');
    await submit.click();
    await expect.poll(() => page.locator('.notice').innerText()).toBe('Flag cleared');
    expect(await panel().locator('.flag:not(.resolved)').count()).toBe(before - 1);
    expect(await panel().locator('.flag.resolved').first().innerText()).toContain(
      'Cleared by Attorney: Different person, checked by phone.');
  });
});
