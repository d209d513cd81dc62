// Changes made elsewhere show up in place: a call added by another writer
// (the command line) appears in the list, and a matter changed on another
// computer changes in the open matter view, within two seconds, without the
// page being reloaded or an open dialog losing what was typed. On this
// computer's own workspace, and on the shared store of the throw-away
// PostgreSQL server (scripts/with-postgres runs these journeys), which is
// also stopped and started again while a call is being added. Settings
// moves a computer into the shared workspace.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { kExe, launch, openPage, screenshot, serve, stopServing, type Served } from './harness';

const kWithin = { timeout: 2_000, interval: 100 };

const kTranscript = [
  'Agent: Thank you for calling. Can I have your full name?',
  'Caller: My name is Dana Whitfield.',
  'Agent: Can you tell me what happened?',
  'Caller: I slipped on a wet floor at the Harbor Grocery last Tuesday and hurt my back.',
].join('\n');

let browser: Browser;
let scratch: string;
const serving: Served[] = [];

function shared(): string {
  const address = process.env.CALVERO_TEST_PG;
  if (!address) throw new Error('CALVERO_TEST_PG is not set: run the journeys under scripts/with-postgres');
  return address;
}

// `calvero add-call` as another writer would run it.
function addCallElsewhere(dataDir: string, store?: string): void {
  const file = join(scratch, 'call.txt');
  writeFileSync(file, kTranscript);
  const args = ['add-call', file, '--when', '2026-06-12T13:00:00.000Z', '--data-dir', dataDir];
  if (store) args.push('--store', store);
  execFileSync(kExe, args, { stdio: 'pipe', env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: 'unix:path=/nonexistent' } });
}

async function servedPage(env: Record<string, string> = {}): Promise<{ served: Served; page: Page }> {
  const served = await serve({ DBUS_SESSION_BUS_ADDRESS: 'unix:path=/nonexistent/calvero-e2e/bus', ...env });
  serving.push(served);
  const { page } = await openPage(browser, served, { tourDone: true });
  await page.goto(served.address);
  await page.locator('.rail-head').waitFor();
  // Gone after a reload of the page.
  await page.evaluate(() => ((window as unknown as { kept: boolean }).kept = true));
  return { served, page };
}

const entries = (page: Page) => page.locator('nav[aria-label="Matters"] .rail-entry');
const dialog = (page: Page) => page.getByRole('dialog', { name: 'Add a call' });
const kept = (page: Page) => page.evaluate(() => (window as unknown as { kept?: boolean }).kept === true);

async function startACall(page: Page): Promise<void> {
  await page.getByRole('button', { name: 'Add a call' }).first().click();
  await dialog(page).getByLabel('Or paste the transcript').fill(kTranscript);
}

beforeAll(async () => {
  browser = await launch();
  scratch = mkdtempSync(join(tmpdir(), 'calvero-e2e-shared-'));
});

afterAll(async () => {
  await browser?.close();
  for (const served of serving) await stopServing(served);
  rmSync(scratch, { recursive: true, force: true });
});

describe("this computer's own workspace", () => {
  it('shows a call another writer added, in place, with the dialog and its text kept', async () => {
    const { served, page } = await servedPage();
    await startACall(page);
    addCallElsewhere(served.dataDir);
    await expect.poll(() => entries(page).count(), kWithin).toBe(1);
    expect(await dialog(page).isVisible()).toBe(true);
    expect(await dialog(page).getByLabel('Or paste the transcript').inputValue()).toBe(kTranscript);
    expect(await kept(page)).toBe(true);
  });
});

describe('the shared workspace on two computers', () => {
  it('shows each computer what the other and a third one do, and who did it', async () => {
    const store = shared();
    const reception = await servedPage({ CALVERO_STORE: store });
    const paralegal = await servedPage({ CALVERO_STORE: store });

    // A call added on a third computer reaches both lists.
    addCallElsewhere(join(scratch, 'third'), store);
    for (const { page } of [reception, paralegal]) {
      await expect.poll(() => entries(page).count(), kWithin).toBe(1);
    }

    // The paralegal's computer is told who works on it.
    await paralegal.page.getByRole('button', { name: 'Settings' }).click();
    await paralegal.page.getByLabel('Your name').fill('Dana Reyes');
    await paralegal.page.getByRole('button', { name: 'Save for this computer' }).click();
    await expect.poll(() => paralegal.page.getByText('Saved.', { exact: true }).count()).toBe(1);

    // Both open the matter; the paralegal moves it along; the reception's
    // view follows, with the name, without a reload.
    for (const { page } of [reception, paralegal]) {
      await entries(page).first().click();
      await page.locator('main .status-steps').waitFor();
    }
    await paralegal.page.locator('aside[aria-label="Matter details"]').getByLabel('Matter status')
      .selectOption('consult-scheduled');
    const main = reception.page.locator('main');
    await expect.poll(() => main.locator('.status-steps .pill.lit').count(), kWithin).toBe(3);
    await expect.poll(() => main.locator('.timeline li').last().innerText(), kWithin)
      .toMatch(/Status: consult scheduled · by Dana Reyes$/);
    expect(await kept(reception.page)).toBe(true);
    await screenshot(reception.page, 'shared-workspace-1440');
  });

  it('moves a computer into the shared workspace from Settings', async () => {
    const store = shared();
    const withoutPassword = store.replace(/:[^:@/]*@/, '@');
    const password = /:([^:@/]*)@/.exec(store)?.[1] ?? '';
    // The password comes from libpq's environment, as from ~/.pgpass.
    const { page } = await servedPage({ PGPASSWORD: password });
    expect(await entries(page).count()).toBe(0);
    await page.getByRole('button', { name: 'Settings' }).click();
    await page.getByLabel('Server address').fill('postgresql://calvero@127.0.0.1:1/calvero');
    await page.getByRole('button', { name: 'Check connection' }).click();
    await expect.poll(() => page.getByRole('alert').innerText()).toContain('cannot be reached');

    await page.getByLabel('Server address').fill(withoutPassword);
    await page.getByRole('button', { name: 'Save for this computer' }).click();
    await expect.poll(() => page.getByRole('status').filter({ hasText: 'now works in the shared workspace' }).count())
      .toBe(1);
    await expect.poll(() => entries(page).count()).toBe(1);  // the shared workspace's call
    expect(await page.locator('body').innerText()).not.toContain(password);
  });
});

describe('a shared workspace whose server stops', () => {
  it('says so, keeps the call being added, and catches up when the server is back', async () => {
    const store = shared();
    const control = process.env.CALVERO_TEST_PG_CTL;
    if (!control) throw new Error('CALVERO_TEST_PG_CTL is not set: run the journeys under scripts/with-postgres');
    const { page } = await servedPage({ CALVERO_STORE: store });
    await expect.poll(() => entries(page).count()).toBe(1);
    await startACall(page);

    execFileSync(control, ['stop'], { stdio: 'pipe' });
    try {
      const notice = page.locator('.connection-notice');
      await expect.poll(() => notice.count(), { timeout: 5_000 }).toBe(1);
      expect(await notice.innerText()).toMatch(/cannot be reached.*Calvero keeps trying/);
      await dialog(page).getByRole('button', { name: 'Build the matter file' }).click();
      await expect.poll(() => dialog(page).locator('.form-error').count(), { timeout: 10_000 }).toBe(1);
      expect(await dialog(page).locator('.form-error').innerText()).toContain('cannot be reached');
      expect(await dialog(page).getByLabel('Or paste the transcript').inputValue()).toBe(kTranscript);
      expect(await entries(page).count()).toBe(1);
      await screenshot(page, 'shared-workspace-unreachable-1440');
    } finally {
      execFileSync(control, ['start'], { stdio: 'pipe' });
    }
    await expect.poll(() => page.locator('.connection-notice').count(), { timeout: 5_000 }).toBe(0);
    await dialog(page).getByRole('button', { name: 'Build the matter file' }).click();
    await expect.poll(() => dialog(page).count(), { timeout: 15_000 }).toBe(0);
    await expect.poll(() => entries(page).count()).toBe(2);
    expect(await kept(page)).toBe(true);
  });
});
