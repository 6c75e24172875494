// The bell of the page shell: the unread count, the ten newest notifications when it opens,
// marking one or all as read and clearing the list.
const bell = document.getElementById("vx-bell");

if (bell) {
  const badge = bell.querySelector("[data-vx-unread]");
  const list = bell.querySelector("[data-vx-list]");

  const setCount = (count) => {
    badge.textContent = String(count);
    badge.hidden = !count;
  };

  const post = async (url) => {
    const response = await fetch(url, { method: "POST", credentials: "same-origin" });
    return response.json();
  };

  const note = (text, className) => {
    const p = document.createElement("p");
    p.className = `small text-body-secondary px-3 py-2 mb-0 ${className || ""}`;
    p.textContent = text;
    return p;
  };

  const render = (notifications) => {
    list.replaceChildren();
    if (!notifications.length) {
      list.append(note(bell.dataset.vxEmpty, "vx-notification-empty"));
      return;
    }
    for (const n of notifications) {
      const item = document.createElement("button");
      item.type = "button";
      item.className = `dropdown-item text-wrap small vx-notification${n.read ? "" : " fw-semibold vx-unread"}`;
      item.dataset.vxId = n.id;
      const message = document.createElement("div");
      message.textContent = n.message;
      const when = document.createElement("div");
      when.className = "text-body-secondary fw-normal";
      when.textContent = n.created_at_text || "";
      item.append(message, when);
      item.addEventListener("click", async () => {
        if (n.read) return;
        const answer = await post(`/notifications/read/${encodeURIComponent(n.id)}`);
        if (answer.success) await load();
      });
      list.append(item);
    }
  };

  const load = async () => {
    try {
      const response = await fetch("/notifications", { credentials: "same-origin" });
      const answer = await response.json();
      setCount(answer.unread_count);
      render(answer.notifications);
    } catch (error) {
      list.replaceChildren(note(bell.dataset.vxFailed, "text-danger"));
    }
  };

  bell.addEventListener("show.bs.dropdown", load);
  bell.querySelector("[data-vx-read-all]").addEventListener("click", async () => {
    const answer = await post("/notifications/read_all");
    if (answer.success) await load();
  });
  bell.querySelector("[data-vx-clear]").addEventListener("click", async () => {
    const answer = await post("/notifications/clear");
    if (answer.success) await load();
  });
}
