// Adding a call by hand end to end: with a recording and text in any script,
// with files that hold no transcript, and with the keyboard alone.
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { launch, openPage, screenshot, serve, silentWav, stopServing, type Served } from './harness';

let served: Served;
let browser: Browser;
let page: Page;

const dialog = () => page.getByRole('dialog', { name: 'Add a call' });
const main = () => page.locator('main');
const transcriptBox = () => dialog().getByLabel('Or paste the transcript');
const transcriptFile = () => dialog().getByLabel('Transcript file (.txt, .vtt, .srt, .json or .docx)');
const recordingFile = () => dialog().getByLabel('Call recording (audio)');
const railEntries = () => page.locator('nav[aria-label="Matters"] .rail-entry');

// Lines that "%" and its look-alike escapes, an emoji and Arabic run through.
const kHardLines = [
  "Caller: They say I'm 50% at fault.",
  'Caller: Is that %% or %2F, and what about %zz?',
  'Caller: My daughter typed this for me \u{1F64F} thank you.',
  'Caller: \u0627\u0633\u0645\u064A \u0645\u0631\u064A\u0645 \u0627\u0644\u062D\u0633\u0646',
];

// A call long enough that its text could never ride in a request header.
function hardTranscript(): string {
  const lines = [
    'Agent: Thank you for calling. Can I have your full name?',
    'Caller: My name is Mariam Hassan.',
    'Agent: Can you tell me what happened?',
    'Caller: I slipped on a wet floor at the Harbor Grocery last Tuesday and hurt my back.',
    ...kHardLines,
  ];
  for (let i = 1; lines.join('\n').length < 24_000; ++i) {
    lines.push(`Agent: Is there anything else about the fall, detail ${i}?`);
    lines.push(`Caller: The aisle had no sign, I am sure of it, and the manager saw me there (${i}).`);
  }
  return lines.join('\n');
}

async function openDialog(): Promise<void> {
  await page.getByRole('button', { name: 'Add a call' }).first().click();
  await expect.poll(() => dialog().isVisible()).toBe(true);
}

beforeAll(async () => {
  served = await serve();
  browser = await launch();
  ({ page } = await openPage(browser, served, { tourDone: true }));
  await page.goto(`${served.address}#sample`);
  await railEntries().nth(4).waitFor();
});

afterAll(async () => {
  await browser?.close();
  await stopServing(served);
});

describe('a call with a recording', () => {
  it('builds the matter whatever the transcript says, "%" and every script included', async () => {
    await openDialog();
    await recordingFile().setInputFiles({ name: 'intake 50%.wav', mimeType: 'audio/wav', buffer: silentWav() });
    const transcript = hardTranscript();
    await transcriptBox().fill(transcript);
    await dialog().getByLabel('When the call came in').fill('2026-06-12T09:05');
    await dialog().getByRole('button', { name: 'Build the matter file' }).click();
    await expect.poll(() => dialog().locator('.progress li').count(), { timeout: 15_000 }).toBeGreaterThan(0);
    expect(await dialog().locator('.progress li').first().innerText()).toMatch(
      /^Read \d+ transcript lines and kept the recording \(0\.0 MB\)$/);
    await expect.poll(() => dialog().count(), { timeout: 15_000 }).toBe(0);
    expect(await railEntries().count()).toBe(6);

    // Every line reads as it was typed, and the recording plays.
    await expect.poll(() => main().locator('.transcript-line').count()).toBe(transcript.split('\n').length);
    const texts = await main().locator('.transcript-line .line-text').allInnerTexts();
    for (const line of kHardLines) expect(texts).toContain(line.replace(/^Caller: /, ''));
    const audio = main().locator('figure.recording audio');
    await expect.poll(() => audio.evaluate((element: HTMLAudioElement) => element.duration)).toBeCloseTo(1, 1);
    expect(await main().locator('.documents').innerText()).toContain('intake 50%.wav');
    await screenshot(page, 'add-call-recording-1440');
  });

  it('attaches a document whose name holds "%"', async () => {
    const name = 'offer 50% %2F \u0639\u0631\u0636.pdf';
    await main().locator('.attach input[type="file"]').setInputFiles({
      name,
      mimeType: 'application/pdf',
      buffer: Buffer.from('%PDF-1.4\n%%EOF\n'),
    });
    await expect.poll(() => page.locator('.notice').innerText()).toBe(`Attached ${name}`);
    expect(await main().locator('.documents').innerText()).toContain(name);
  });
});

describe('a long call', () => {
  it('shows the matter while the transcript follows, and a note still jumps to its line', async () => {
    const lines = ['Agent: Thank you for calling. Can I have your full name?', 'Caller: My name is Tomas Reyes.'];
    for (let i = 1; lines.length < 1_200; ++i) {
      lines.push(`Agent: What happened after that, part ${i}?`);
      lines.push(`Caller: The truck kept going and I went to the hospital, part ${i}.`);
    }
    await openDialog();
    await transcriptBox().fill(lines.join('\n'));
    await dialog().getByLabel('When the call came in').fill('2026-06-12T09:05');
    await dialog().getByRole('button', { name: 'Build the matter file' }).click();
    await expect.poll(() => dialog().count(), { timeout: 30_000 }).toBe(0);
    // The last note of the document names a line near the end of the call.
    const lastNote = main().locator('ol.notes a').last();
    const target = Number((await lastNote.innerText()).replace(/\D+/g, ''));
    expect(target).toBeGreaterThan(1_000);
    await lastNote.click();
    const line = main().locator(`#transcript-line-${target}`);
    await expect.poll(() => line.getAttribute('class')).toContain('highlighted');
    await expect.poll(() => line.isVisible()).toBe(true);
    await expect.poll(() => line.evaluate((element) => {
      const box = element.getBoundingClientRect();
      const region = element.closest('.document')!.getBoundingClientRect();
      return box.top >= region.top && box.bottom <= region.bottom;
    }), { timeout: 10_000 }).toBe(true);
    await expect.poll(() => main().locator('.transcript-line').count()).toBe(lines.length);
  });
});

describe('a file that holds no transcript', () => {
  const binary = Buffer.from(Array.from({ length: 4096 }, (_, i) => (i * 7919) % 256));
  const cases = [
    { file: 'scan.txt', buffer: binary, says: "This file isn't a transcript Calvero can read: choose a .txt, .vtt, .srt, .json or .docx file." },
    { file: 'police report.pdf', buffer: Buffer.from('%PDF-1.7\n%\u00e2\u00e3\n1 0 obj << >> endobj\n', 'latin1'),
      says: "This file isn't a transcript Calvero can read: choose a .txt, .vtt, .srt, .json or .docx file." },
    { file: 'call.json', buffer: Buffer.from('{"transcript": [{"role": "agent", "message": "Hi"'),
      says: "This .json file isn't valid JSON, so Calvero can't read the call in it: save the transcript again " +
        'from where it came from, or choose a .txt, .vtt or .srt file.' },
    { file: 'call details.json', buffer: Buffer.from('{"caller_number": "555-0100"}'),
      says: 'This .json file holds no transcript lines: Calvero reads a list of lines, on its own or under ' +
        '"transcript" or "lines". Choose the transcript as your phone system saved it, or a .txt, .vtt or .srt file.' },
  ];

  it('is refused with what is wrong and what to do, and the recording stays chosen', async () => {
    await openDialog();
    await recordingFile().setInputFiles({ name: 'call.wav', mimeType: 'audio/wav', buffer: silentWav() });
    for (const { file, buffer, says } of cases) {
      await transcriptFile().setInputFiles({ name: file, mimeType: 'application/octet-stream', buffer });
      await expect.poll(() => dialog().locator('.field-error').innerText(), { message: file }).toBe(says);
      expect(await transcriptFile().getAttribute('aria-invalid'), file).toBe('true');
      expect(await transcriptBox().inputValue(), file).toBe('');
      expect(await dialog().innerText(), file).not.toContain('(loaded from');
      expect(await recordingFile().evaluate((input: HTMLInputElement) => input.files?.[0]?.name), file).toBe('call.wav');
    }
    await screenshot(page, 'add-call-bad-file-1440');

    // A real transcript then loads as usual, and the refusal goes.
    await transcriptFile().setInputFiles({
      name: 'call.json',
      mimeType: 'application/json',
      buffer: Buffer.from(JSON.stringify({ caller_number: '305-555-0100', transcript: [
        { role: 'agent', message: 'Can I have your name?' }, { role: 'user', message: 'Dana Whitfield.' }] })),
    });
    await expect.poll(() => transcriptBox().inputValue()).toContain('Dana Whitfield');
    expect(await dialog().locator('.field-error').count()).toBe(0);
    expect(await dialog().getByLabel("Caller's number").inputValue()).toBe('305-555-0100');
    await dialog().getByRole('button', { name: 'Cancel' }).click();
    await expect.poll(() => dialog().count()).toBe(0);
  });

  it('says that a transcript over a megabyte is large and will take a moment', async () => {
    await openDialog();
    // Pasted: a megabyte and more arrives in one input event.
    await transcriptBox().evaluate((box: HTMLTextAreaElement) => {
      box.value = `Agent: Hello?\n${'Caller: And then the shelf came down on my arm.\n'.repeat(24_000)}`;
      box.dispatchEvent(new Event('input', { bubbles: true }));
    });
    await expect.poll(() => dialog().innerText()).toMatch(
      /This transcript is large \(1\.\d MB\): building its matter file will take a moment\./);
    await dialog().getByRole('button', { name: 'Cancel' }).click();
    await expect.poll(() => dialog().count()).toBe(0);
  });
});

describe('the keyboard alone', () => {
  const focusedInDialog = () =>
    page.evaluate(() => document.activeElement?.closest('[role="dialog"]')?.getAttribute('aria-labelledby') ?? null);
  const focusedName = () => page.evaluate(() => document.activeElement?.textContent?.trim() ?? '');
  // The focused control's label, or its own text for a button.
  const focusedLabel = () => page.evaluate(() => {
    const active = document.activeElement as HTMLInputElement | null;
    return (active?.labels?.[0]?.firstChild?.textContent ?? active?.textContent ?? '').trim();
  });
  const kFirst = 'Call recording (audio)';
  const kLast = 'Build the matter file';

  it('opens the dialog, keeps Tab inside it and gives focus back on close', async () => {
    await page.getByRole('button', { name: 'Add a call' }).first().focus();
    await page.keyboard.press('Enter');
    await expect.poll(focusedInDialog).toBe('new-intake-title');

    // Round the dialog's controls both ways without leaving it: past the
    // last control Tab comes back to the first, and Shift+Tab the other way.
    for (const key of ['Tab', 'Shift+Tab']) {
      const seen: string[] = [];
      for (let i = 0; i < 24; ++i) {
        await page.keyboard.press(key);
        expect(await focusedInDialog(), key).toBe('new-intake-title');
        seen.push(await focusedLabel());
      }
      const [from, to] = key === 'Tab' ? [kLast, kFirst] : [kFirst, kLast];
      expect(seen.indexOf(to, seen.indexOf(from)), `${key}: ${seen.join(' | ')}`).toBeGreaterThan(seen.indexOf(from));
    }

    await page.keyboard.press('Escape');
    await expect.poll(() => dialog().count()).toBe(0);
    expect(await focusedName()).toBe('Add a call');
  });

  it('adds a call typed in and sent with the keyboard', async () => {
    const before = await railEntries().count();
    await page.keyboard.press('Enter');  // focus is back on "Add a call"
    await expect.poll(focusedInDialog).toBe('new-intake-title');
    // Recording, transcript file, then the box.
    await page.keyboard.press('Tab');
    await page.keyboard.press('Tab');
    expect(await page.evaluate(() => document.activeElement?.tagName)).toBe('TEXTAREA');
    await page.keyboard.type('Agent: Can I have your full name?\nCaller: My name is Ana Ruiz, and I am 100% sure.');
    // On through the call's time, the caller's number and Cancel to Build.
    for (let i = 0; i < 12 && (await focusedName()) !== kLast; ++i) await page.keyboard.press('Tab');
    expect(await focusedName()).toBe(kLast);
    await page.keyboard.press('Enter');
    await expect.poll(() => dialog().count(), { timeout: 15_000 }).toBe(0);
    expect(await railEntries().count()).toBe(before + 1);
    expect(await main().locator('.transcript-line .line-text').allInnerTexts()).toContain(
      'My name is Ana Ruiz, and I am 100% sure.');
    expect(await focusedName()).toBe('Add a call');
  });
});
