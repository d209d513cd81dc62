// "Add to calendar" and "Check an exported bundle" end to end: a call is
// added, its candidate deadline downloaded as a calendar file from the
// deadlines card and from Settings, its bundle downloaded, then checked under
// Help as it came, with a byte flipped, and a file that is not a ZIP.
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';

import type { Browser, Download, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { launch, openPage, screenshot, serve, stopServing, type Served } from './harness';

const kTranscript = resolve(__dirname, '../../examples/slip-and-fall.vtt');

let served: Served;
let browser: Browser;
let page: Page;
let bundle: Buffer;

const dialog = () => page.getByRole('dialog', { name: 'Add a call' });
const panel = () => page.locator('aside[aria-label="Matter details"]');
const deadlinesCard = () => panel().locator('section[data-tour="deadlines"]');
const notice = () => page.locator('.notice');
const bundleInput = () => page.getByLabel('Bundle (.zip)');
const report = () => page.locator('.bundle-report');

async function downloadedText(download: Download): Promise<string> {
  const path = await download.path();
  return readFileSync(path).toString('utf8');
}

// The text of an iCalendar file with its folded lines joined again.
const unfold = (ics: string) => ics.replace(/\r\n[ \t]/g, '');

beforeAll(async () => {
  served = await serve({ DBUS_SESSION_BUS_ADDRESS: 'unix:path=/nonexistent/calvero-e2e/bus' });
  browser = await launch();
  ({ page } = await openPage(browser, served, { tourDone: true, acceptDownloads: true }));
  await page.goto(served.address);
});

afterAll(async () => {
  await browser?.close();
  await stopServing(served);
});

describe('Add to calendar', () => {
  it('starts from a call whose incident gives a candidate deadline', async () => {
    await page.getByRole('button', { name: 'Add a call' }).first().click();
    await dialog().getByLabel('Transcript file (.txt, .vtt, .srt, .json or .docx)').setInputFiles(kTranscript);
    await expect.poll(() => dialog().getByLabel('Or paste the transcript').inputValue()).toContain('WEBVTT');
    await dialog().getByLabel('When the call came in').fill('2026-06-12T09:05');
    await dialog().getByRole('button', { name: 'Build the matter file' }).click();
    await expect.poll(() => dialog().count(), { timeout: 20_000 }).toBe(0);
    await expect.poll(() => deadlinesCard().locator('.deadline').count()).toBe(1);
  });

  it('downloads the matter’s deadlines from the deadlines card', async () => {
    const button = deadlinesCard().getByRole('button', { name: 'Add to calendar' });
    await button.scrollIntoViewIfNeeded();
    await screenshot(page, 'calendar-deadlines-card');
    const downloaded = page.waitForEvent('download');
    await button.click();
    const file = await downloaded;
    expect(file.suggestedFilename()).toMatch(/^CV-\d{4}-\d{4} Whitfield — deadlines\.ics$/);
    await expect.poll(() => notice().innerText()).toBe(`Saved ${file.suggestedFilename()}`);
    const ics = unfold(await downloadedText(file));
    expect(ics.startsWith('BEGIN:VCALENDAR\r\n')).toBe(true);
    expect(ics.match(/BEGIN:VEVENT/g)?.length).toBe(1);
    expect(ics).toMatch(/\r\nDTSTART;VALUE=DATE:\d{8}\r\n/);
    expect(ics).toMatch(/\r\nSUMMARY:Verify: .+ — CV-\d{4}-\d{4} Whitfield\r\n/);
    expect(ics).toContain('Candidate date for the attorney to verify');
    expect(ics).toContain('STATUS:TENTATIVE');
  });

  it('downloads every open matter’s deadlines from Settings, the same event again', async () => {
    const first = await downloadedText(await (async () => {
      const downloaded = page.waitForEvent('download');
      await deadlinesCard().getByRole('button', { name: 'Add to calendar' }).click();
      return downloaded;
    })());
    await page.getByRole('button', { name: 'Settings' }).click();
    await expect.poll(() => page.locator('main h1').innerText()).toBe('Settings');
    const button = page.locator('main').getByRole('button', { name: 'Add to calendar' });
    await button.scrollIntoViewIfNeeded();
    await screenshot(page, 'calendar-settings');
    const downloaded = page.waitForEvent('download');
    await button.click();
    const file = await downloaded;
    expect(file.suggestedFilename()).toBe('Your firm — deadlines.ics');
    const all = await downloadedText(file);
    // The same UID, SEQUENCE and DTSTAMP: importing it again changes nothing.
    const event = (ics: string) => unfold(ics).slice(unfold(ics).indexOf('BEGIN:VEVENT'));
    expect(event(all)).toBe(event(first));
    await page.getByRole('button', { name: 'Settings' }).click();
  });
});

describe('Check an exported bundle', () => {
  it('finds a fresh bundle intact', async () => {
    const downloaded = page.waitForEvent('download');
    await panel().getByRole('button', { name: 'Export matter bundle' }).click();
    const file = await downloaded;
    bundle = readFileSync(await file.path());

    await page.getByRole('button', { name: 'Help' }).click();
    await expect.poll(() => page.locator('main h1').innerText()).toBe('Help');
    await bundleInput().setInputFiles({ name: file.suggestedFilename(), mimeType: 'application/zip', buffer: bundle });
    await expect.poll(() => report().locator('.bundle-verdict').innerText()).toContain(
      'Intact: all 5 files match the manifest.');
    expect(await report().locator('li').allInnerTexts()).toEqual([
      'matter-file.pdf: ok', 'transcript.pdf: ok', 'transcript.txt: ok', 'matter.json: ok', 'deadlines.ics: ok',
      'manifest.json: ok — the manifest, listing 5 files',
    ]);
    await report().scrollIntoViewIfNeeded();
    await screenshot(page, 'verify-intact');
  });

  it('names the entry of a flipped byte', async () => {
    const tampered = Buffer.from(bundle);
    const at = tampered.indexOf('transcript.txt');
    tampered[at + 20] = tampered[at + 20]! ^ 0x01;
    await bundleInput().setInputFiles({ name: 'tampered.zip', mimeType: 'application/zip', buffer: tampered });
    await expect.poll(() => report().locator('.bundle-verdict').innerText()).toContain('Not intact: 1 damaged');
    const first = report().locator('li').first();
    expect(await first.innerText()).toMatch(/^transcript\.txt: damaged — the entry does not read back/);
    expect(await first.getAttribute('class')).toBe('differs');
    await screenshot(page, 'verify-tampered');
  });

  it('says a file that is not a ZIP is no bundle', async () => {
    await bundleInput().setInputFiles({ name: 'notes.txt', mimeType: 'text/plain', buffer: Buffer.from('not a zip\n') });
    await expect.poll(() => report().locator('.bundle-verdict').innerText()).toBe(
      'notes.txt — Not intact: this file is not a ZIP file, so it is not a Calvero bundle.');
    expect(await report().locator('li').count()).toBe(0);
  });
});
