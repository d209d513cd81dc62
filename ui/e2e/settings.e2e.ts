// Settings on a session without a keyring: `calvero serve` runs with a
// session bus address that leads nowhere, so no Secret Service answers.
// The rest of the profile is saved, the secret is kept nowhere, and the
// reason stands beside the button that was pressed.
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { launch, openPage, screenshot, serve, stopServing, type Served } from './harness';

let served: Served;
let browser: Browser;
let page: Page;

const kNoKeyring =
  "No system keyring is running, so the signing secret can't be kept safely and was not saved; the rest of the " +
  "settings were saved. Start your desktop's keyring (GNOME Keyring or KWallet), then enter the secret again.";

const saveButton = () => page.getByRole('button', { name: 'Save', exact: true });
const checkButton = () => page.getByRole('button', { name: 'Save and check for new calls' });
// The row of a button and what is said beside it.
const besideOf = (button: ReturnType<Page['getByRole']>) => button.locator('xpath=..');

beforeAll(async () => {
  served = await serve({ DBUS_SESSION_BUS_ADDRESS: 'unix:path=/nonexistent/calvero-e2e/bus' });
  browser = await launch();
  ({ page } = await openPage(browser, served, { tourDone: true }));
  await page.goto(served.address);
  await page.locator('.rail-head').waitFor();
  await page.getByRole('button', { name: 'Settings' }).click();
  await page.getByLabel('Firm key').waitFor();
});

afterAll(async () => {
  await browser?.close();
  await stopServing(served);
});

describe('Settings without a keyring', () => {
  it('saves the profile and the firm key, keeps the secret nowhere and says why beside the button', async () => {
    // A plain save first: "Saved." is shown for a save that fully succeeded.
    await page.getByLabel('Firm name').fill('Harbor & Vale');
    await saveButton().click();
    await expect.poll(() => besideOf(saveButton()).innerText()).toContain('Saved.');

    await page.getByLabel('Firm key').fill('harbor-vale');
    await page.getByLabel('Signing secret').fill('s3cret-value');
    await checkButton().click();
    await expect.poll(() => besideOf(checkButton()).getByRole('alert').innerText()).toBe(kNoKeyring);
    // Nothing stale and nothing raw anywhere on the page.
    expect(await page.getByText('Saved.', { exact: true }).count()).toBe(0);
    expect(await besideOf(saveButton()).getByRole('alert').count()).toBe(0);
    const shown = await page.locator('body').innerText();
    for (const raw of ['dbus', 'D-Bus', 'Secret Service', 'not available:', 's3cret-value']) {
      expect(shown).not.toContain(raw);
    }
    await screenshot(page, 'settings-no-keyring-1440');

    // The profile and the firm key were saved; the secret was not.
    await page.reload();
    await expect.poll(() => page.locator('.rail-head').isVisible()).toBe(true);
    await page.getByRole('button', { name: 'Settings' }).click();
    await expect.poll(() => page.getByLabel('Firm key').inputValue()).toBe('harbor-vale');
    expect(await page.getByLabel('Firm name').inputValue()).toBe('Harbor & Vale');
    expect(await page.getByLabel('Signing secret').getAttribute('placeholder')).toBe('');
    expect(await checkButton().isDisabled()).toBe(true);
    expect(await page.locator('aside .workspace-card p').innerText()).toContain('intake line not connected');
  });

  it('says the same beside "Save" when that is the button pressed', async () => {
    await page.getByLabel('Signing secret').fill('another-secret');
    await saveButton().click();
    await expect.poll(() => besideOf(saveButton()).getByRole('alert').innerText()).toBe(kNoKeyring);
    expect(await page.getByText('Saved.', { exact: true }).count()).toBe(0);
    expect(await besideOf(checkButton()).getByRole('alert').count()).toBe(0);
  });
});

describe('the firm name', () => {
  it('refuses a blank name where it is typed, with the reason', async () => {
    const name = page.getByLabel('Firm name');
    await name.fill('   ');
    const reason = "Enter the firm's name: it heads the workspace and names its exports.";
    await expect.poll(() => page.locator('#firm-name-error').innerText()).toBe(reason);
    expect(await name.getAttribute('aria-invalid')).toBe('true');
    await saveButton().click();
    expect(await page.getByText('Saved.', { exact: true }).count()).toBe(0);
    expect(await page.evaluate(() => document.activeElement?.getAttribute('aria-describedby'))).toBe('firm-name-error');
    // The header and the stored profile keep the last good name.
    expect(await page.locator('#workspace-select option[value="firm"]').innerText()).toBe('Harbor & Vale');
    await screenshot(page, 'settings-blank-name-1440');

    await name.fill('Harbor & Vale, PLLC');
    expect(await page.locator('#firm-name-error').count()).toBe(0);
    await saveButton().click();
    await expect.poll(() => page.locator('#workspace-select option[value="firm"]').innerText()).toBe(
      'Harbor & Vale, PLLC');
  });
});
