// The plug-in page: each switch posts {plugin_id, is_active, field} to /api/plugins/toggle and
// shows the answer; a failed switch goes back to where it was.
import { fetchJson, showMessage } from "./form_answers.js";

const root = document.getElementById("plugin-manager");
const texts = JSON.parse(document.getElementById("plugin-texts").textContent);
const box = document.getElementById("plugin-message");

root.addEventListener("change", async (event) => {
  const input = event.target;
  if (!(input instanceof HTMLInputElement) || !input.dataset.field) return;
  const row = input.closest("[data-plugin-id]");
  const body = { plugin_id: row.dataset.pluginId, is_active: input.checked, field: input.dataset.field };
  input.disabled = true;
  try {
    const answer = await fetchJson("/api/plugins/toggle", {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(body),
    });
    if (answer.success) {
      showMessage(box, texts.saved, true);
    } else {
      input.checked = !input.checked;
      showMessage(box, answer.error || texts.failed, false);
    }
  } catch {
    input.checked = !input.checked;
    showMessage(box, texts.failed, false);
  } finally {
    input.disabled = false;
  }
});
