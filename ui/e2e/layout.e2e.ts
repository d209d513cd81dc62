// The frame holds still: at 1024×680 and 1440×900 it fills the window
// exactly on every screen, and a wheel over any part of it, or past the end
// of a region, moves only that region. Long firm names and long runs of note
// numbers stay inside their places.
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { launch, openPage, screenshot, serve, stopServing, type Served } from './harness';

let served: Served;
let browser: Browser;
let page: Page;

const kSizes = [
  { width: 1024, height: 680 },
  { width: 1440, height: 900 },
] as const;

const railEntries = () => page.locator('nav[aria-label="Matters"] .rail-entry');
const workspace = () => page.getByLabel('Workspace');

// Where the page and the frame's rows stand.
function frameGeometry() {
  return page.evaluate(() => {
    const box = (selector: string) => document.querySelector(selector)!.getBoundingClientRect();
    const root = document.scrollingElement!;
    return {
      scrollY: window.scrollY,
      pageHeight: root.scrollHeight,
      pageWidth: root.scrollWidth,
      headerTop: box('header.header').top,
      footerBottom: box('footer.footer').bottom,
      window: { width: window.innerWidth, height: window.innerHeight },
    };
  });
}

// The page fills the window exactly and has not moved.
async function expectStill(screen: string): Promise<void> {
  const at = await frameGeometry();
  expect(at.scrollY, screen).toBe(0);
  expect(at.pageHeight, screen).toBe(at.window.height);
  expect(at.pageWidth, screen).toBe(at.window.width);
  expect(at.headerTop, screen).toBe(0);
  expect(at.footerBottom, screen).toBe(at.window.height);
}

// Wheels over the header, then over the document region well past its end.
async function wheelEverywhere(): Promise<void> {
  const header = (await page.locator('header.header').boundingBox())!;
  await page.mouse.move(header.x + header.width / 2, header.y + header.height / 2);
  await page.mouse.wheel(0, 2000);
  const region = (await page.locator('main').boundingBox())!;
  await page.mouse.move(region.x + region.width / 2, region.y + region.height / 2);
  for (let i = 0; i < 6; ++i) await page.mouse.wheel(0, 4000);
  const footer = (await page.locator('footer.footer').boundingBox())!;
  await page.mouse.move(footer.x + 40, footer.y + footer.height / 2);
  await page.mouse.wheel(0, 2000);
  await page.waitForTimeout(200);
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

describe('the frame', () => {
  for (const size of kSizes) {
    const tag = `${size.width}x${size.height}`;
    it(`fills the window and does not scroll at ${tag}`, async () => {
      await page.setViewportSize(size);
      const screens: Array<[string, () => Promise<void>]> = [
        ['matter', async () => {
          await workspace().selectOption('sample');
          await railEntries().filter({ hasText: 'slip and fall' }).first().click();
          await expect.poll(() => page.locator('main .attach').count()).toBe(1);
        }],
        ['oldest-matter', async () => {
          await railEntries().last().click();
          await expect.poll(() => railEntries().last().getAttribute('aria-current')).toBe('true');
        }],
        ['help', async () => {
          await page.getByRole('button', { name: 'Help' }).click();
          await expect.poll(() => page.locator('main h1').innerText()).toBe('Help');
        }],
        ['settings', async () => {
          await page.getByRole('button', { name: 'Settings' }).click();
          await expect.poll(() => page.locator('main h1').innerText()).toBe('Settings');
        }],
        ['empty', async () => {
          await workspace().selectOption('firm');
          await page.getByRole('button', { name: 'Calvero' }).click();
          await expect.poll(() => page.locator('.rail-count').innerText()).toBe('0');
        }],
        ['add-call', async () => {
          await page.getByRole('button', { name: 'Add a call' }).first().click();
          await expect.poll(() => page.getByRole('dialog', { name: 'Add a call' }).isVisible()).toBe(true);
        }],
      ];
      for (const [screen, show] of screens) {
        await show();
        await expectStill(screen);
        await wheelEverywhere();
        await expectStill(`${screen} after the wheel`);
        await screenshot(page, `layout-${screen}-${tag}`);
      }
      await page.keyboard.press('Escape');
      // The document region itself scrolls a long matter.
      await workspace().selectOption('sample');
      await railEntries().filter({ hasText: 'slip and fall' }).first().click();
      await expect.poll(() => page.locator('main .attach').count()).toBe(1);
      await wheelEverywhere();
      await expect.poll(() => page.locator('main').evaluate((region) => region.scrollTop)).toBeGreaterThan(0);
      await expectStill('matter scrolled');
    });
  }
});

describe('long texts in their places', () => {
  const kLongName = 'Harbor & Vale Personal Injury, Family and Immigration Law Associates of South Florida, PLLC';

  it('lets the workspace selector grow to a long firm name and ends it in an ellipsis', async () => {
    await page.setViewportSize(kSizes[0]);
    await workspace().selectOption('firm');
    if ((await page.getByRole('button', { name: 'Settings' }).getAttribute('aria-pressed')) !== 'true') {
      await page.getByRole('button', { name: 'Settings' }).click();
    }
    await page.getByLabel('Firm name').fill(kLongName);
    await page.getByRole('button', { name: 'Save', exact: true }).click();
    await expect.poll(() => page.getByText('Saved.', { exact: true }).count()).toBe(1);
    for (const size of kSizes) {
      await page.setViewportSize(size);
      const select = workspace();
      expect(await select.getAttribute('title')).toBe(kLongName);
      const fit = await page.evaluate(() => {
        const box = (selector: string) => document.querySelector(selector)!.getBoundingClientRect();
        const buttons = [...document.querySelectorAll('header .button')].map((b) => b.getBoundingClientRect());
        const chooser = box('#workspace-select');
        return {
          chooserWidth: chooser.width,
          chooserRight: chooser.right,
          firstButtonLeft: Math.min(...buttons.map((b) => b.left)),
          lastButtonRight: Math.max(...buttons.map((b) => b.right)),
          headerRight: box('header.header').right,
        };
      });
      expect(fit.chooserWidth).toBeGreaterThan(220);  // wider than the old fixed width
      expect(fit.chooserRight).toBeLessThanOrEqual(fit.firstButtonLeft);
      expect(fit.lastButtonRight).toBeLessThanOrEqual(fit.headerRight);
      await screenshot(page, `layout-long-name-${size.width}x${size.height}`);
    }
  });

  it('wraps a long run of note numbers inside the document column', async () => {
    await page.setViewportSize(kSizes[1]);
    const answer = Array.from({ length: 60 }, (_, i) =>
      `Caller: And then, point ${i + 1}, the wet floor at the Harbor Grocery had no sign at all.`);
    const transcript = ['Agent: Can I have your full name?', 'Caller: My name is Dana Whitfield.',
      'Agent: Can you tell me what happened?', ...answer].join('\n');
    await page.getByRole('button', { name: 'Add a call' }).first().click();
    const dialog = page.getByRole('dialog', { name: 'Add a call' });
    await dialog.getByLabel('Or paste the transcript').fill(transcript);
    await dialog.getByRole('button', { name: 'Build the matter file' }).click();
    await expect.poll(() => dialog.count(), { timeout: 15_000 }).toBe(0);
    await expect.poll(() => page.locator('main .note-refs').count()).toBeGreaterThan(0);
    const overflow = await page.evaluate(() => {
      const column = document.querySelector('main .document-body')!.getBoundingClientRect();
      const runs = [...document.querySelectorAll('main .note-refs')].map((run) => ({
        right: run.getBoundingClientRect().right,
        notes: run.querySelectorAll('.note-ref').length,
      }));
      return { columnRight: column.right, longest: Math.max(...runs.map((r) => r.notes)),
        past: runs.filter((r) => r.right > column.right + 0.5).length };
    });
    expect(overflow.longest).toBeGreaterThan(30);
    expect(overflow.past).toBe(0);
    await expectStill('matter with long runs of notes');
    await screenshot(page, 'layout-note-runs-1440x900');
  });
});
