// The AI provider settings page in a real Chromium, in Turkish and then in English: with no
// provider the page says so; a provider saved with an address of the fake model server and a
// key, then made the default, shows after the reload as active and default with its model, the
// key field empty and the key stored encrypted only.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { readFileSync } from 'node:fs';
import { startServer, startFakeModelServer, launchBrowser, SOURCE_DIR, signIn } from './support.mjs';

const binary = process.env.VEXORANT_BINARY || path.join(SOURCE_DIR, 'build', 'vexorant');

function storedSettings(server) {
  return readFileSync(path.join(server.baseDir, 'config', 'ai_settings.json'), 'utf8');
}

async function saveAndReload(page, action) {
  await Promise.all([page.waitForNavigation(), action()]);
  await page.waitForSelector('[data-vx-message]:not(.d-none)');
}

const steps = [
  { lang: 'tr', id: 'ollama', field: 'base_url', address: (fake) => `${fake}/v1`, model: 'walk-model-tr', key: 'sk-walk-secret-tr',
    none: 'Yapılandırılmış bir AI sağlayıcısı yok', saved: 'Sağlayıcı ayarları kaydedildi.', defaultSet: 'Varsayılan sağlayıcı değiştirildi.',
    needsKey: 'Bu sağlayıcı bir API anahtarı olmadan kullanılamaz: önce anahtarını kaydedin, sonra varsayılan yapın.',
    active: 'Etkin', keyStored: 'Kayıtlı bir anahtar var.' },
  { lang: 'en', id: 'oxaaicloud', field: 'domain', address: (fake) => fake, model: 'walk-model-en', key: 'sk-walk-secret-en',
    none: null, saved: 'The provider settings were saved.', defaultSet: 'The default provider was changed.',
    needsKey: 'This provider cannot be used without an API key: save its key first, then make it the default.',
    active: 'Active', keyStored: 'A key is stored.' },
];

test('AI settings: save a provider, make it default, reload, in both languages', async () => {
  const fake = await startFakeModelServer(['Merhaba']);
  const server = await startServer(binary);
  const browser = await launchBrowser();
  try {
    const page = await browser.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));
    await signIn(page, server.url, 'admin', server.initialAdminPassword());
    for (const s of steps) {
      if (s.lang === 'en') await page.goto(`${server.url}/set_language/en`);
      await page.goto(`${server.url}/ai_settings`);
      if (s.none) assert.match(await page.textContent('[data-vx-no-provider]'), new RegExp(s.none));
      // An outside provider without a key is not offered as the default, and says why.
      const keyless = page.locator('[data-vx-provider="anthropic"]');
      assert.equal(await keyless.locator('[data-vx-make-default]').isDisabled(), true);
      assert.equal((await keyless.locator('[data-vx-default-needs-key]').textContent()).trim(), s.needsKey);
      const card = page.locator(`[data-vx-provider="${s.id}"]`);
      await card.locator('input[name="model"]').fill(s.model);
      await card.locator(`input[name="${s.field}"]`).fill(s.address(fake.url));
      await card.locator('input[name="api_key"]').fill(s.key);
      await saveAndReload(page, () => card.locator('button[type="submit"]').click());
      assert.equal((await page.textContent('[data-vx-message]')).trim(), s.saved);
      await saveAndReload(page, () => card.locator('[data-vx-make-default]').click());
      assert.equal((await page.textContent('[data-vx-message]')).trim(), s.defaultSet);

      await page.reload();
      assert.equal((await card.locator('[data-vx-active]').textContent()).trim(), s.active);
      assert.equal(await card.locator('[data-vx-default]').count(), 1);
      assert.equal(await card.locator('input[name="model"]').inputValue(), s.model);
      assert.equal(await card.locator(`input[name="${s.field}"]`).inputValue(), s.address(fake.url));
      assert.equal(await card.locator('input[name="api_key"]').inputValue(), '');
      assert.match(await card.textContent(), new RegExp(s.keyStored));
      assert.equal((await page.textContent('[data-vx-current-model]')).trim(), s.model);
      assert.equal(await page.locator('[data-vx-no-provider]').count(), 0);
      assert.ok(!(await page.content()).includes(s.key), 'the key is never in the page');
      await page.screenshot({ path: path.join(server.baseDir, `ai_settings_${s.lang}.png`), fullPage: true });

      const stored = JSON.parse(storedSettings(server));
      assert.equal(stored.default_provider, s.id);
      assert.equal(stored.providers[s.id].model, s.model);
      assert.ok(!storedSettings(server).includes(s.key), 'the key is stored encrypted');
    }
    assert.deepEqual(errors, []);
    if (process.env.VX_KEEP_SCREENSHOTS) console.log(`screenshots in ${server.baseDir}`);
  } finally {
    await browser.close();
    await server.stop();
    fake.stop();
  }
});
