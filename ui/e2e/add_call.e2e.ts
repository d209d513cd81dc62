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
  // 3,000 lines: every answer is part of the caller's account, so the
  // summary and "What happened" cite 1,500 lines and the notes list has as
  // many entries; the transcript and the notes are windowed. The answers
  // from part 400 to 800 run over several lines on the page: taller than
  // the first lines, from which the list guesses the height of the others.
  const kLines = 3_000;
  const kLonger = ' And then the other driver got out and shouted at me, and I could not move my neck at all.';
  const region = () => main();
  const lines = ['Agent: Thank you for calling. Can I have your full name?', 'Caller: My name is Tomas Reyes.'];
  for (let i = 1; lines.length < kLines; ++i) {
    lines.push(`Agent: What happened after that, part ${i}?`);
    lines.push(`Caller: The truck kept going and I went to the hospital, part ${i}.${i >= 400 && i < 800 ? kLonger.repeat(3) : ''}`);
  }

  // The part of the transcript (or notes) list inside the document region,
  // and whether the items on the page cover all of it: a windowed list must
  // never show an empty stretch where items should be.
  const coverage = (list: string) => page.evaluate((selector) => {
    const ol = document.querySelector(selector)!;
    const view = document.querySelector('main.document')!.getBoundingClientRect();
    const box = ol.getBoundingClientRect();
    const top = Math.max(view.top, box.top);
    const bottom = Math.min(view.bottom, box.bottom);
    if (bottom <= top) return { visible: 0, uncovered: 0 };
    const items = [...ol.querySelectorAll(':scope > li:not(.list-spacer)')].map((li) => li.getBoundingClientRect());
    const first = items[0]!;
    const last = items[items.length - 1]!;
    return { visible: bottom - top, uncovered: Math.max(0, first.top - top) + Math.max(0, bottom - last.bottom) };
  }, list);
  const scrollRegionBy = (by: number) => region().evaluate((element, by) => element.scrollBy(0, by), by);
  // The number and the top of the first transcript line in view.
  const topLine = () => page.evaluate(() => {
    const view = document.querySelector('main.document')!.getBoundingClientRect();
    const line = [...document.querySelectorAll('.transcript-line')].find((li) => li.getBoundingClientRect().bottom > view.top)!;
    return { n: Number(line.querySelector('.line-no')!.textContent), top: line.getBoundingClientRect().top };
  });
  // Whether a transcript line is inside the document region, and how far
  // its middle is from the region's middle.
  const placeOf = (n: number) => main().locator(`#transcript-line-${n}`).evaluate((element) => {
    const box = element.getBoundingClientRect();
    const view = element.closest('.document')!.getBoundingClientRect();
    return {
      inside: box.top >= view.top && box.bottom <= view.bottom,
      offCentre: Math.abs((box.top + box.bottom) / 2 - (view.top + view.bottom) / 2),
    };
  });

  // Scrolls the notes list to its middle and follows the first note in
  // view: its line comes to the middle of the region. Note k stands for
  // line 2k (the name on line 2 is note 1, then each answer on an even line).
  async function followMiddleNote(): Promise<number> {
    const notes = main().locator('ol.notes');
    await notes.evaluate((ol) => {
      const region = ol.closest('.document')!;
      region.scrollTop += ol.getBoundingClientRect().top - region.getBoundingClientRect().top + ol.clientHeight / 2;
    });
    await expect.poll(() => coverage('ol.notes').then((c) => c.visible > 0 && c.uncovered === 0)).toBe(true);
    const place = await notes.evaluate((ol) => {
      const view = ol.closest('.document')!.getBoundingClientRect();
      const li = [...ol.querySelectorAll(':scope > li[aria-posinset]')].find((item) => item.getBoundingClientRect().top >= view.top)!;
      return Number(li.getAttribute('aria-posinset'));
    });
    expect(place).toBeGreaterThan(600);
    const note = notes.locator(`li[aria-posinset="${place}"] a`);
    const target = Number((await note.innerText()).replace(/\D+/g, ''));
    expect(target).toBe(2 * place);
    await note.click();
    await expect.poll(() => main().locator('.transcript-line.highlighted .line-no').innerText()).toBe(String(target));
    await expect.poll(async () => (await placeOf(target)).offCentre, { timeout: 5_000 }).toBeLessThan(2);
    return target;
  }

  // Waits for a smooth scroll of the region to come to rest (while the lists
  // measure blocks in the background, the scroll position moves with what
  // grows above the view, though what is seen stays put).
  async function scrollingStopped(): Promise<void> {
    let last = -1;
    await expect.poll(async () => {
      const now = await region().evaluate((element) => element.scrollTop);
      const still = now === last;
      last = now;
      return still;
    }, { interval: 80, timeout: 10_000 }).toBe(true);
  }

  it('shows the matter with the call windowed and its many notes as a range', async () => {
    await openDialog();
    // Pasted: the whole text arrives in one input event (typing it in
    // would take the browser minutes).
    await transcriptBox().evaluate((box: HTMLTextAreaElement, text) => {
      box.value = text;
      box.dispatchEvent(new Event('input', { bubbles: true }));
    }, lines.join('\n'));
    await dialog().getByLabel('When the call came in').fill('2026-06-12T09:05');
    await dialog().getByRole('button', { name: 'Build the matter file' }).click();
    await expect.poll(() => dialog().count(), { timeout: 30_000 }).toBe(0);

    // The whole call is in the list, a few screens of it on the page.
    const transcript = main().locator('ol.transcript[data-windowed]');
    await transcript.waitFor();
    const onPage = await transcript.locator('.transcript-line').count();
    expect(onPage).toBeGreaterThan(20);
    expect(onPage).toBeLessThan(400);
    expect(await transcript.locator('.transcript-line').first().getAttribute('aria-posinset')).toBe('1');
    expect(await transcript.locator('.transcript-line').first().getAttribute('aria-setsize')).toBe(String(kLines));
    expect(await main().locator('ol.notes[data-windowed]').count()).toBe(1);

    // The summary's sentence and "What happened" cite every answer: one
    // range each, whose ends are the first and the last answer's notes.
    const refs = main().locator('.summary .note-refs').last();
    expect(await refs.innerText()).toMatch(/^\d+–\d+$/);
    expect(await refs.locator('.note-ref').count()).toBe(2);
    expect(await refs.locator('.note-ref').last().getAttribute('title')).toBe(`Transcript line ${kLines}`);
    const happened = main().locator('.fact', { hasText: 'What happened' });
    expect(await happened.locator('.note-refs').innerText()).toBe(await refs.innerText());

    // The account runs to 100 kB: its beginning, and all of it on request.
    const account = happened.locator('dd');
    const more = account.getByRole('button', { name: /^Show all [\d,]+ characters$/ });
    expect(await account.innerText()).toMatch(/^“The truck kept going .*…”\d+–\d+ Show all/);
    expect(await account.innerText()).not.toContain(`part ${kLines / 2 - 1}.`);
    await more.click();
    expect(await account.innerText()).toContain(`the hospital, part ${kLines / 2 - 1}.”`);
    await account.getByRole('button', { name: 'Show less' }).click();
    expect(await account.innerText()).not.toContain(`part ${kLines / 2 - 1}.`);
    await screenshot(page, 'add-call-long-1440');
  });

  it('jumps from a note number to its line, exactly, far beyond what is on the page', async () => {
    // The range's upper end: the last line of the call.
    await main().locator('.summary .note-refs').last().locator('.note-ref').last().click();
    await expect.poll(() => main().locator('.transcript-line.highlighted .line-no').innerText()).toBe(String(kLines));
    await expect.poll(async () => (await placeOf(kLines)).inside).toBe(true);
    // A note from the middle of the list, which is windowed too.
    await followMiddleNote();
    await screenshot(page, 'add-call-long-jump-1440');
  });

  it.each([
    { anchoring: "the browser's", style: '' },
    { anchoring: 'its own (a browser without it)', style: 'main.document { overflow-anchor: none; }' },
  ])('scrolls through the call with no empty stretch and no jump, keeping its place by $anchoring scroll anchoring', async ({ style }) => {
    const sheet = style ? await page.addStyleTag({ content: style }) : null;
    await followMiddleNote();
    // Upwards, into lines not on the page before: the line at the top
    // moves by what was scrolled, as in a plain list.
    for (let step = 0; step < 30; ++step) {
      const before = await topLine();
      await scrollRegionBy(-350);
      await expect.poll(() => coverage('ol.transcript').then((c) => c.uncovered)).toBe(0);
      const moved = await page.locator(`#transcript-line-${before.n}`).evaluate((element) => element.getBoundingClientRect().top);
      expect(Math.abs(moved - before.top - 350), `step ${step}: line ${before.n}`).toBeLessThan(1.5);
    }
    // A narrower window wraps every line anew and the measured heights go:
    // the line at the top stays at the top; and again on the way back.
    for (const width of [1180, 1440]) {
      const atTop = await topLine();
      await page.setViewportSize({ width, height: 900 });
      await expect.poll(async () => (await topLine()).n, { message: `${width} pixels` }).toBe(atTop.n);
      expect(Math.abs((await topLine()).top - atTop.top), `${width} pixels`).toBeLessThan(40);
    }
    // With the keyboard (a click in the transcript makes the region the one
    // the keys scroll): Page Down, then End to the very last line, and Home.
    const box = (await region().boundingBox())!;
    await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
    for (let step = 0; step < 8; ++step) {
      const before = await topLine();
      await page.keyboard.press('PageDown');
      await scrollingStopped();
      expect((await topLine()).n, `step ${step}`).toBeGreaterThan(before.n);
      expect((await coverage('ol.transcript')).uncovered, `step ${step}`).toBe(0);
    }
    await page.keyboard.press('End');
    await scrollingStopped();
    expect((await placeOf(kLines)).inside).toBe(true);
    await page.keyboard.press('Home');
    await scrollingStopped();
    expect(await region().evaluate((element) => element.scrollTop)).toBe(0);
    await sheet?.evaluate((element) => (element as Element).remove());
  });

  it('takes the notes one by one with Tab, past the notes first on the page', async () => {
    const notes = main().locator('ol.notes');
    await notes.evaluate((ol) => ol.scrollIntoView());
    await notes.locator('li[aria-posinset="1"] a').focus();
    const onPage = await notes.locator('li[aria-posinset]').count();
    for (let i = 1; i <= onPage + 40; ++i) await page.keyboard.press('Tab');
    const focused = await page.evaluate(() => document.activeElement?.closest('li')?.getAttribute('aria-posinset'));
    expect(focused).toBe(String(onPage + 41));
    await expect.poll(() => coverage('ol.notes').then((c) => c.uncovered)).toBe(0);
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
