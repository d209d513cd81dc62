// Finding things across the workspace, end to end: the header's search field
// ("/" goes to it, Escape clears it, its hits take the matter list's place and
// a transcript line opens highlighted), and "Check a name" before a call is
// taken. The sample workspace, with one call added to it.
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { launch, openPage, screenshot, serve, stopServing, type Served } from './harness';

let served: Served;
let browser: Browser;
let page: Page;

const kDogBite = [
  'Agent: Thank you for calling. Can I have your full name?',
  'Caller: My name is José Núñez.',
  "Agent: What's the best phone number to reach you?",
  "Caller: It's 305.555.0199.",
  'Agent: Can you tell me what happened?',
  "Caller: My neighbor's dog bit my son at the park on Saturday.",
  'Agent: Was he hurt?',
  'Caller: He needed six stitches on his arm at the urgent care on Palm Avenue.',
].join('\n');

const railEntries = () => page.locator('nav[aria-label="Matters"] .rail-entry');
const hits = () => page.locator('nav[aria-label="Matters"] .search-hit');
const searchField = () => page.getByRole('searchbox', { name: 'Search matters' });
const lookUp = () => page.getByRole('dialog', { name: 'Check a name' });

// A command of the core, as the page sends it.
function rpc(command: string, args: object): Promise<unknown> {
  return page.evaluate(
    async ([name, body]) => {
      const answer = await fetch(`/rpc/${name}`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-Calvero-Token': sessionStorage.getItem('calvero.token') ?? '' },
        body: JSON.stringify(body),
      });
      return answer.json();
    },
    [command, args] as const,
  );
}

beforeAll(async () => {
  served = await serve();
  browser = await launch();
  ({ page } = await openPage(browser, served, { tourDone: true }));
  await page.goto(`${served.address}#sample`);
  await railEntries().nth(4).waitFor();
  await rpc('add_call', { workspace: 'sample', transcript: kDogBite, startedAt: '2026-12-11T14:30:00.000Z' });
  await page.reload();
  await railEntries().nth(5).waitFor();
});

afterAll(async () => {
  await browser?.close();
  await stopServing(served);
});

describe('the search field', () => {
  it('takes "/" and shows the hits in the matter list\'s place', async () => {
    await page.locator('main h1').click();
    await page.keyboard.press('/');
    await expect.poll(() => page.evaluate(() => document.activeElement?.id)).toBe('search-field');
    await page.keyboard.type('dog bit');
    await expect.poll(() => hits().count()).toBeGreaterThan(0);
    expect(await railEntries().count()).toBe(0);  // the matter list is out of the way
    const head = page.locator('nav[aria-label="Matters"] .rail-head');
    expect(await head.innerText()).toMatch(/match/);
    // The matched words are marked as text, never as markup of the record.
    expect(await hits().first().locator('mark').allInnerTexts()).toContain('dog');
    await screenshot(page, 'search-hits-1440');
  });

  it('opens a transcript line chosen from the hits, scrolled to and highlighted', async () => {
    const line = hits().filter({ hasText: 'Transcript line 6' });
    await expect.poll(() => line.count()).toBe(1);
    expect(await line.innerText()).toContain('caller');
    await line.click();
    await expect.poll(() => page.locator('#transcript-line-6.highlighted').count()).toBe(1);
    expect(await page.locator('main h1').innerText()).toContain('Núñez');
    expect(await line.getAttribute('aria-current')).toBe('true');
    // The line is in the document region's view.
    await expect.poll(async () => {
      const region = (await page.locator('main').boundingBox())!;
      const target = (await page.locator('#transcript-line-6').boundingBox())!;
      return target.y >= region.y && target.y + target.height <= region.y + region.height;
    }).toBe(true);
    await screenshot(page, 'search-line-highlighted-1440');
  });

  it('finds a misspelt name and a phone number written another way', async () => {
    await searchField().fill('Maribel Ortga');
    await expect.poll(() => hits().first().innerText()).toContain('Maribel Ortega');
    expect(await hits().first().innerText()).toContain('similar spelling');
    await searchField().fill('786.555.0112');
    await expect.poll(() => hits().first().innerText()).toContain('(786) 555-0112');
    expect(await hits().first().innerText()).toContain('Phone');
    await hits().first().click();
    await expect.poll(() => page.locator('main h1').innerText()).toBe('Ortega — slip and fall, Doral');
  });

  it('answers a hostile or empty query plainly', async () => {
    await searchField().fill('"');
    await expect.poll(() => page.locator('.search-message').innerText()).toBe(
      'Type a word, a name or a phone number to search for.');
    await searchField().fill('NEAR( * -');
    await expect.poll(() => page.locator('.search-message').innerText()).toContain('Nothing in this workspace matches');
    await searchField().fill('x'.repeat(10240));
    await expect.poll(() => page.locator('.search-message').innerText()).toBe(
      'A search can be at most 200 characters long; shorten it and search again.');
    await screenshot(page, 'search-too-long-1440');
  });

  it('is cleared by Escape, which brings the matter list back', async () => {
    await searchField().fill('dog');
    await expect.poll(() => hits().count()).toBeGreaterThan(0);
    await searchField().press('Escape');
    expect(await searchField().inputValue()).toBe('');
    await expect.poll(() => railEntries().count()).toBe(6);
    expect(await hits().count()).toBe(0);
    // A second Escape leaves the field.
    await searchField().press('Escape');
    await expect.poll(() => page.evaluate(() => document.activeElement?.id ?? '')).not.toBe('search-field');
  });
});

describe('Check a name', () => {
  it('lists the caller\'s matches with the role there and whether it is adverse', async () => {
    await page.getByRole('button', { name: 'Check a name' }).click();
    await expect.poll(() => lookUp().isVisible()).toBe(true);
    await lookUp().getByLabel('Name').fill('Curtis Hale');
    await lookUp().getByRole('button', { name: 'Check', exact: true }).click();
    const match = lookUp().locator('.look-up-match');
    await expect.poll(() => match.count()).toBe(1);
    const text = await match.innerText();
    expect(text).toContain('Adverse match');
    expect(text).toContain('CV-2026-0019');
    expect(text).toContain('Curt Hale (witness there)');
    expect(text).toContain('"Curtis" and "Curt" are the same given name');
    expect(await lookUp().innerText()).toContain('Nothing was saved');
    await screenshot(page, 'check-a-name-1440');
  });

  it('checks the other side\'s company by its key and opens the matter', async () => {
    await lookUp().getByLabel('Name').fill('Quillmoor Freight L.L.C.');
    await lookUp().getByLabel('This is a company').check();
    await lookUp().getByLabel('Someone on the other side').check();
    await lookUp().getByRole('button', { name: 'Check', exact: true }).click();
    const match = lookUp().locator('.look-up-match');
    await expect.poll(() => match.count()).toBe(1);
    expect(await match.innerText()).toContain(
      "Quillmoor Freight, LLC is the firm's client in CV-2025-0142; here they are the opposing party.");
    await match.getByRole('link', { name: 'CV-2025-0142' }).click();
    await expect.poll(() => lookUp().count()).toBe(0);
    await expect.poll(() => page.locator('main h1').innerText()).toBe('Quillmoor Freight — supplier contract dispute');
  });

  it('says so when nothing matches, and closes with Escape', async () => {
    await page.getByRole('button', { name: 'Check a name' }).click();
    await lookUp().getByLabel('Name').fill('Ingrid Lindqvist');
    await lookUp().getByRole('button', { name: 'Check', exact: true }).click();
    await expect.poll(() => lookUp().locator('.look-up-summary').innerText()).toBe(
      "No matches against the firm's 6 matters.");
    await page.keyboard.press('Escape');
    await expect.poll(() => lookUp().count()).toBe(0);
  });
});
