// An accessibility scan of every screen with axe-core: every rule, and a
// violation of any impact fails the journey. The context bypasses the page's
// content policy only so that axe's own script can be placed in the page.
import { createRequire } from 'node:module';
import { resolve } from 'node:path';

import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { launch, openPage, screenshot, serve, silentWav, stopServing, type Served } from './harness';

const kAxeScript = createRequire(import.meta.url).resolve('axe-core/axe.min.js');
const kTranscript = resolve(__dirname, '../../examples/slip-and-fall.vtt');

interface Finding {
  id: string;
  impact: string | null;
  help: string;
  targets: string[];
}

let served: Served;
let browser: Browser;
let page: Page;

const railEntries = () => page.locator('nav[aria-label="Matters"] .rail-entry');
const dialog = () => page.getByRole('dialog', { name: 'Add a call' });

// Runs axe over the whole page as it stands; the violations, each with the
// elements it was found on.
async function scan(screen: string): Promise<Finding[]> {
  await page.evaluate(() => document.fonts.ready);
  if (!(await page.evaluate(() => 'axe' in window))) await page.addScriptTag({ path: kAxeScript });
  const result = await page.evaluate(async () => {
    const axe = (window as unknown as { axe: { run: (options: object) => Promise<{
      violations: Array<{ id: string; impact: string | null; help: string; nodes: Array<{ target: unknown[] }> }>;
      passes: unknown[];
    }> } }).axe;
    const run = await axe.run({ resultTypes: ['violations'] });
    return {
      passes: run.passes.length,
      violations: run.violations.map((v) => ({
        id: v.id, impact: v.impact, help: v.help, targets: v.nodes.map((n) => n.target.join(' ')),
      })),
    };
  });
  console.log(`axe: ${screen}: ${result.violations.length} violations, ${result.passes} rules passed`);
  await screenshot(page, `axe-${screen}`);
  return result.violations;
}

async function expectClean(screen: string): Promise<void> {
  const violations = await scan(screen);
  expect(violations, `${screen}: ${JSON.stringify(violations, null, 2)}`).toEqual([]);
}

beforeAll(async () => {
  served = await serve({ DBUS_SESSION_BUS_ADDRESS: 'unix:path=/nonexistent/calvero-e2e/bus' });
  browser = await launch();
  ({ page } = await openPage(browser, served, { bypassCSP: true }));
});

afterAll(async () => {
  await browser?.close();
  await stopServing(served);
});

describe('every screen passes an axe-core scan', () => {
  it('the first start with its tour, and the empty firm workspace', async () => {
    await page.goto(served.address);
    const tour = page.getByRole('dialog', { name: 'Getting started' });
    await expect.poll(() => tour.isVisible()).toBe(true);
    await expectClean('first-start-tour');
    await page.keyboard.press('Escape');
    await expect.poll(() => tour.count()).toBe(0);
    await expectClean('empty-firm');
  });

  it('the sample matters and their work panel', async () => {
    await page.getByLabel('Workspace').selectOption('sample');
    await expect.poll(() => railEntries().count()).toBe(5);
    await expect.poll(() => page.locator('main .summary').count()).toBe(1);
    await expectClean('sample-matter');
    await railEntries().last().click();
    await expect.poll(() => railEntries().last().getAttribute('aria-current')).toBe('true');
    await expectClean('sample-matter-oldest');
    await page.setViewportSize({ width: 900, height: 700 });
    await expectClean('sample-matter-900');
    await page.setViewportSize({ width: 1440, height: 900 });
  });

  it('the Add a call dialog: the form, its refusals, and the new matter with its recording', async () => {
    await page.getByRole('button', { name: 'Add a call' }).first().click();
    await expect.poll(() => dialog().isVisible()).toBe(true);
    await expectClean('add-call');
    await dialog().getByLabel('Transcript file (.txt, .vtt, .srt, .json or .docx)').setInputFiles({
      name: 'report.pdf', mimeType: 'application/pdf', buffer: Buffer.from('%PDF-1.7\n'),
    });
    await expect.poll(() => dialog().locator('.field-error').count()).toBe(1);
    await dialog().getByRole('button', { name: 'Build the matter file' }).click();
    await expect.poll(() => dialog().locator('.form-error').count()).toBe(1);
    await expectClean('add-call-refusals');

    // A call that meets a sample matter's party: the new matter has a flag.
    await dialog().getByLabel('Call recording (audio)').setInputFiles({
      name: 'call.wav', mimeType: 'audio/wav', buffer: silentWav(),
    });
    await dialog().getByLabel('Transcript file (.txt, .vtt, .srt, .json or .docx)').setInputFiles(kTranscript);
    await expect.poll(() => dialog().getByLabel('Or paste the transcript').inputValue()).toContain('WEBVTT');
    await dialog().getByLabel('When the call came in').fill('2026-06-12T09:05');
    await dialog().getByRole('button', { name: 'Build the matter file' }).click();
    await expect.poll(() => dialog().locator('.progress li').count(), { timeout: 15_000 }).toBeGreaterThan(1);
    await expectClean('add-call-progress');
    await expect.poll(() => dialog().count(), { timeout: 15_000 }).toBe(0);
    await expect.poll(() => page.locator('main figure.recording').count()).toBe(1);
    await expectClean('new-matter-with-recording');

    const flag = page.locator('aside .flag:not(.resolved)').first();
    await expect.poll(() => flag.count()).toBe(1);
    await flag.getByRole('button', { name: 'Clear', exact: true }).click();
    await expectClean('new-matter-clearing-a-flag');
  });

  it('a long call: its windowed lines and notes, a range of note numbers and the rest of its account', async () => {
    const lines = ['Agent: Can I have your full name?', 'Caller: My name is Tomas Reyes.'];
    for (let i = 1; lines.length < 1_200; ++i) {
      lines.push(`Agent: What happened after that, part ${i}?`);
      lines.push(`Caller: The truck kept going and I went to the hospital, part ${i}, with my arm in a sling.`);
    }
    await page.getByRole('button', { name: 'Add a call' }).first().click();
    await expect.poll(() => dialog().isVisible()).toBe(true);
    await dialog().getByLabel('Or paste the transcript').evaluate((box: HTMLTextAreaElement, text) => {
      box.value = text;
      box.dispatchEvent(new Event('input', { bubbles: true }));
    }, lines.join('\n'));
    await dialog().getByLabel('When the call came in').fill('2026-06-12T09:05');
    await dialog().getByRole('button', { name: 'Build the matter file' }).click();
    await expect.poll(() => dialog().count(), { timeout: 30_000 }).toBe(0);
    await expect.poll(() => page.locator('main ol[data-windowed]').count()).toBe(2);
    await expect.poll(() => page.locator('main .fact button[aria-expanded]').count()).toBe(1);
    await expectClean('long-call');
    await page.locator('main .summary .note-refs').last().locator('.note-ref').last().click();
    await expect.poll(() => page.locator('main .transcript-line.highlighted').count()).toBe(1);
    await expectClean('long-call-last-line');
  });

  it('search: its hits, its answers without hits, and Check a name', async () => {
    const search = page.getByRole('searchbox', { name: 'Search matters' });
    await search.fill('wet floor');
    await expect.poll(() => page.locator('nav .search-hit').count()).toBeGreaterThan(1);
    await expectClean('search-hits');
    await page.locator('nav .search-hit').filter({ hasText: 'Transcript line' }).first().click();
    await expect.poll(() => page.locator('main .transcript-line.highlighted').count()).toBe(1);
    await expectClean('search-line-chosen');
    await search.fill('"');
    await expect.poll(() => page.locator('.search-message').count()).toBe(1);
    await expectClean('search-nothing-to-search');
    await search.fill('zebra crossing');
    await expect.poll(() => page.locator('.search-message').innerText()).toContain('Nothing in this workspace');
    await expectClean('search-no-matches');
    await search.press('Escape');

    await page.getByRole('button', { name: 'Check a name' }).click();
    const lookUp = page.getByRole('dialog', { name: 'Check a name' });
    await expect.poll(() => lookUp.isVisible()).toBe(true);
    await expectClean('check-a-name');
    await lookUp.getByRole('button', { name: 'Check', exact: true }).click();
    await expect.poll(() => lookUp.getByRole('alert').count()).toBe(1);
    await expectClean('check-a-name-refusal');
    await lookUp.getByLabel('Name').fill('Maribel Ortega');
    await lookUp.getByRole('button', { name: 'Check', exact: true }).click();
    await expect.poll(() => lookUp.locator('.look-up-match').count()).toBeGreaterThan(0);
    await expectClean('check-a-name-matches');
    await page.keyboard.press('Escape');
    await expect.poll(() => lookUp.count()).toBe(0);
  });

  it('Help, and Settings with what it says', async () => {
    await page.getByRole('button', { name: 'Help' }).click();
    await expect.poll(() => page.locator('main h1').innerText()).toBe('Help');
    await expectClean('help');
    await page.getByLabel('Bundle (.zip)').setInputFiles({
      name: 'notes.txt', mimeType: 'text/plain', buffer: Buffer.from('not a bundle\n'),
    });
    await expect.poll(() => page.locator('.bundle-verdict').count()).toBe(1);
    await expectClean('help-bundle-check');

    await page.getByRole('button', { name: 'Settings' }).click();
    await expect.poll(() => page.locator('main h1').innerText()).toBe('Settings');
    await expectClean('settings-sample');

    await page.getByLabel('Workspace').selectOption('firm');
    await expect.poll(() => page.locator('.rail-count').innerText()).toBe('0');
    if ((await page.getByRole('button', { name: 'Settings' }).getAttribute('aria-pressed')) !== 'true') {
      await page.getByRole('button', { name: 'Settings' }).click();
    }
    await expect.poll(() => page.getByLabel('Firm key').count()).toBe(1);
    await page.getByRole('button', { name: 'Save', exact: true }).click();
    await expect.poll(() => page.getByText('Saved.', { exact: true }).count()).toBe(1);
    await expectClean('settings-firm-saved');

    await page.getByLabel('Firm name').fill('');
    await page.getByLabel('Time zone').fill('Mars/Olympus_Mons');
    await page.getByLabel('Firm key').fill('harbor-vale');
    await page.getByLabel('Signing secret').fill('s3cret');
    await page.getByRole('button', { name: 'Save and check for new calls' }).click();
    await expect.poll(() => page.locator('#firm-name-error').count()).toBe(1);
    await page.getByLabel('Firm name').fill('Harbor & Vale');
    await page.getByRole('button', { name: 'Save', exact: true }).click();
    await expect.poll(() => page.getByRole('alert').count()).toBe(1);
    await page.getByLabel('Time zone').fill('America/New_York');
    await page.getByRole('button', { name: 'Save and check for new calls' }).click();
    await expect.poll(() => page.getByRole('alert').innerText()).toContain('No system keyring is running');
    await expectClean('settings-firm-refusals');
  });

  it('a notice at the foot of the window', async () => {
    await page.getByRole('button', { name: 'Export every matter' }).click();
    await expect.poll(() => page.locator('.notice').count()).toBe(1);
    await expectClean('notice');
  });
});
