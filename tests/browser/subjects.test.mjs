// The subject administration page in a real Chromium: the administrator creates a subject,
// edits it (name, order and a statistic card in the dialog), switches it off and deletes it;
// each step is checked on the page and in subjects.json.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { readFileSync } from 'node:fs';
import { startServer, launchBrowser, SOURCE_DIR, signIn, opened } from './support.mjs';

const binary = process.env.VEXORANT_BINARY || path.join(SOURCE_DIR, 'build', 'vexorant');

function storedSubjects(server) {
  return JSON.parse(readFileSync(path.join(server.baseDir, 'config', 'subjects.json'), 'utf8')).subjects;
}

// Runs `action`, which makes the page post a form and reload after a success.
async function submitAndReload(page, action) {
  await Promise.all([page.waitForNavigation(), action()]);
  await page.waitForSelector('#ms-message:not(.d-none)');
}

test('subject page: create, edit, switch off and delete a subject', async () => {
  const server = await startServer(binary);
  const browser = await launchBrowser();
  try {
    const page = await browser.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));
    await signIn(page, server.url, 'admin', server.initialAdminPassword());

    await page.goto(`${server.url}/manage_subjects`);
    await page.waitForSelector('#ms-empty');

    // Create.
    await page.fill('#add-name', 'Satış Analizi');
    await page.fill('#add-description', 'Bölge satışları');
    await submitAndReload(page, () => page.click('#ms-add-form button[type="submit"]'));
    assert.equal(await page.textContent('#ms-message'), 'Konu başarıyla eklendi!');
    const row = page.locator('[data-vx-subject-row="1"]');
    assert.equal((await row.locator('[data-vx-subject-name]').textContent()).trim(), 'Satış Analizi');
    let subjects = storedSubjects(server);
    assert.deepEqual(subjects, [{ id: 1, name: 'Satış Analizi', description: 'Bölge satışları', enabled: true, order: 1, statistical_cards: [] }]);

    // Edit in the dialog: new name and order, one statistic card.
    await row.locator('[data-vx-edit]').click();
    await opened(page, '#ms-edit-modal');
    assert.equal(await page.inputValue('#edit-name'), 'Satış Analizi');
    await page.fill('#edit-name', 'Satış ve Ciro');
    await page.fill('#edit-order', '3');
    await page.click('[data-vx-add-card]');
    const card = page.locator('[data-vx-card]').first();
    await card.locator('[data-vx-card-field="title"]').fill('Toplam ciro');
    await card.locator('[data-vx-card-field="etl_field"]').fill('amount');
    await card.locator('[data-vx-card-field="operation"]').selectOption('sum');
    await card.locator('[data-vx-card-field="format"]').selectOption('currency');
    await submitAndReload(page, () => page.click('#ms-edit-form button[type="submit"]'));
    assert.equal(await page.textContent('#ms-message'), 'Konu başarıyla güncellendi!');
    subjects = storedSubjects(server);
    assert.equal(subjects[0].name, 'Satış ve Ciro');
    assert.equal(subjects[0].order, 3);
    assert.deepEqual(subjects[0].statistical_cards, [{ title: 'Toplam ciro', etl_field: 'amount', operation: 'sum', format: 'currency' }]);

    // The dialog shows the stored card again.
    await page.locator('[data-vx-subject-row="1"] [data-vx-edit]').click();
    await opened(page, '#ms-edit-modal');
    assert.equal(await page.locator('[data-vx-card] [data-vx-card-field="title"]').inputValue(), 'Toplam ciro');
    await page.click('#ms-edit-modal [data-bs-dismiss="modal"]');
    await page.waitForSelector('#ms-edit-modal', { state: 'hidden' });

    // Switch off.
    await submitAndReload(page, () => page.click('[data-vx-subject-row="1"] [data-vx-toggle]'));
    assert.equal(await page.textContent('#ms-message'), 'Konu başarıyla pasif edildi!');
    await page.waitForSelector('[data-vx-subject-row="1"] [data-vx-state="off"]');
    assert.equal(storedSubjects(server)[0].enabled, false);

    // Delete, confirming the browser's question.
    page.once('dialog', (dialog) => dialog.accept());
    await submitAndReload(page, () => page.click('[data-vx-subject-row="1"] [data-vx-delete]'));
    assert.equal(await page.textContent('#ms-message'), 'Konu başarıyla silindi!');
    await page.waitForSelector('#ms-empty');
    assert.deepEqual(storedSubjects(server), []);
    assert.deepEqual(errors, []);
  } finally {
    await browser.close();
    await server.stop();
  }
});
