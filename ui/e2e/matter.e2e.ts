// The matter view and the Add a call dialog end to end: Debian's Chromium
// against `calvero serve` on a temporary data folder. CALVERO_EXE names the
// built calvero; CALVERO_SCREENSHOTS, when set, is a folder for screenshots.
import { spawn, type ChildProcessWithoutNullStreams } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { crc32 } from 'node:zlib';
import { chromium, type Browser, type Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

const kExe = process.env.CALVERO_EXE ?? resolve(__dirname, '../../build/cli/calvero');
const kChromium = process.env.CALVERO_CHROMIUM ?? '/usr/bin/chromium';
const kScreenshots = process.env.CALVERO_SCREENSHOTS;
const kTranscript = resolve(__dirname, '../../examples/slip-and-fall.vtt');

// A ZIP archive of stored entries: enough for a Word file built from its XML.
function zipArchive(entries: [string, string][]): Buffer {
  const parts: Buffer[] = [];
  const directory: Buffer[] = [];
  let offset = 0;
  for (const [name, text] of entries) {
    const data = Buffer.from(text);
    const fileName = Buffer.from(name);
    const header = Buffer.alloc(30);
    header.writeUInt32LE(0x04034b50, 0);
    header.writeUInt16LE(20, 4);
    header.writeUInt32LE(crc32(data), 14);
    header.writeUInt32LE(data.length, 18);
    header.writeUInt32LE(data.length, 22);
    header.writeUInt16LE(fileName.length, 26);
    const central = Buffer.alloc(46);
    central.writeUInt32LE(0x02014b50, 0);
    central.writeUInt16LE(20, 4);
    central.writeUInt16LE(20, 6);
    header.copy(central, 8, 6, 26);
    central.writeUInt16LE(fileName.length, 28);
    central.writeUInt32LE(offset, 42);
    parts.push(header, fileName, data);
    directory.push(central, fileName);
    offset += header.length + fileName.length + data.length;
  }
  const size = directory.reduce((sum, b) => sum + b.length, 0);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(entries.length, 8);
  end.writeUInt16LE(entries.length, 10);
  end.writeUInt32LE(size, 12);
  end.writeUInt32LE(offset, 16);
  return Buffer.concat([...parts, ...directory, end]);
}

// A Word file with one paragraph per line of `text`.
function wordFile(text: string): Buffer {
  const body = text
    .split('\n')
    .map((line) => `<w:p><w:r><w:t xml:space="preserve">${line}</w:t></w:r></w:p>`)
    .join('');
  return zipArchive([
    ['[Content_Types].xml', '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>'],
    ['word/document.xml', '<?xml version="1.0" encoding="UTF-8"?><w:document ' +
      `xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>${body}</w:body></w:document>`],
  ]);
}

const kWordType = 'application/vnd.openxmlformats-officedocument.wordprocessingml.document';
const kTranscriptLabel = 'Transcript file (.txt, .vtt, .srt, .json or .docx)';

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
    await dialog.getByLabel(kTranscriptLabel).setInputFiles(kTranscript);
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

describe('transcripts as firms have them', () => {
  const kNoConversation =
    "Calvero could not find a conversation in this file: it read 2 lines. Is each turn on its own line, " +
    "starting with the speaker's name?";

  it("reads a Word file with speaker headers into the box and builds the caller's matter", async () => {
    await page.getByRole('button', { name: 'Add a call' }).first().click();
    const dialog = page.getByRole('dialog', { name: 'Add a call' });
    const headers =
      'Dana Ruiz  0:01\nThank you for calling. Can I have your full name?\n\n' +
      'Maria Gonzalez  0:05\nMy name is Maria Gonzalez.\n\n' +
      'Dana Ruiz  0:09\nWhen did it happen?\n\n' +
      'Maria Gonzalez  0:12\nIt was June 3. I slipped on a wet floor at the store.';
    await dialog.getByLabel(kTranscriptLabel).setInputFiles({ name: 'call.docx', mimeType: kWordType, buffer: wordFile(headers) });
    await expect.poll(() => dialog.getByLabel('Or paste the transcript').inputValue()).toBe(headers);
    expect(await dialog.innerText()).toContain('Or paste the transcript (loaded from call.docx)');
    await dialog.getByRole('button', { name: 'Build the matter file' }).click();
    const progress = dialog.locator('.progress li');
    await expect.poll(() => progress.count(), { timeout: 10_000 }).toBeGreaterThan(0);
    expect(await progress.first().innerText()).toBe('Read 4 transcript lines');
    await expect.poll(() => dialog.count(), { timeout: 10_000 }).toBe(0);
    await expect.poll(() => main().locator('h1').innerText()).toMatch(/^Gonzalez — /);
    expect(await main().locator('.summary-warning').count()).toBe(0);
  });

  it('refuses a ZIP archive that holds no Word document, keeping the form', async () => {
    await page.getByRole('button', { name: 'Add a call' }).first().click();
    const dialog = page.getByRole('dialog', { name: 'Add a call' });
    const notes = zipArchive([['notes.txt', 'Agent: hello']]);
    await dialog.getByLabel(kTranscriptLabel).setInputFiles({ name: 'notes.zip', mimeType: 'application/zip', buffer: notes });
    await expect.poll(() => dialog.locator('.field-error').count()).toBe(1);
    expect(await dialog.locator('.field-error').innerText()).toBe(
      'This ZIP archive holds no Word document (word/document.xml is missing); save the transcript as ' +
      '.docx, .txt, .vtt, .srt or .json.');
    expect(await dialog.getByLabel('Or paste the transcript').inputValue()).toBe('');
    await dialog.getByRole('button', { name: 'Cancel' }).click();
  });

  it('says when it finds no conversation, and builds only when the user goes on', async () => {
    const before = await page.locator('nav[aria-label="Matters"] .rail-entry').count();
    await page.getByRole('button', { name: 'Add a call' }).first().click();
    const dialog = page.getByRole('dialog', { name: 'Add a call' });
    const oneSide = 'Caller: Hello, my name is Maria Gonzalez.\nCaller: I slipped at the store on June 3.';
    await dialog.getByLabel('Or paste the transcript').fill(oneSide);
    await dialog.getByRole('button', { name: 'Build the matter file' }).click();
    const question = dialog.getByRole('alert');
    await expect.poll(() => question.count()).toBe(1);
    expect(await question.locator('p').innerText()).toBe(kNoConversation);

    // Going back leaves the form as it was, and nothing was built.
    await question.getByRole('button', { name: 'Go back' }).click();
    expect(await dialog.getByRole('alert').count()).toBe(0);
    expect(await dialog.getByLabel('Or paste the transcript').inputValue()).toBe(oneSide);
    expect(await page.locator('nav[aria-label="Matters"] .rail-entry').count()).toBe(before);

    await dialog.getByRole('button', { name: 'Build the matter file' }).click();
    await expect.poll(() => dialog.getByRole('alert').count()).toBe(1);
    await dialog.getByRole('button', { name: 'Build anyway' }).click();
    await expect.poll(() => dialog.count(), { timeout: 10_000 }).toBe(0);
    expect(await page.locator('nav[aria-label="Matters"] .rail-entry').count()).toBe(before + 1);
    await expect.poll(() => main().locator('.summary-warning').count()).toBe(1);
    expect(await main().locator('.summary-warning').innerText()).toBe(kNoConversation);
  });
});
