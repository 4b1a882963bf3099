// The live view: each label announced on /events is fetched from
// /labels/N.json and shown above the others with its image, the boxes of
// its elements, their fields and the label's warnings.
"use strict";

const labels = document.getElementById("labels");
const template = document.getElementById("label-template");
const statusLine = document.getElementById("status");
const shown = new Set();

// Where an element sits, in dots. The report's own box is used when it
// has one; rectangles and graphics can be worked out from their fields.
function boxOf(element) {
  if (element.box) return element.box;
  if (element.type === "rectangle") {
    return {
      x: Math.min(element.x0, element.x1),
      y: Math.min(element.y0, element.y1),
      width: Math.abs(element.x1 - element.x0),
      height: Math.abs(element.y1 - element.y0),
    };
  }
  if (element.type === "graphic") {
    return {
      x: element.x, y: element.y,
      width: element.bytes_per_row * 8, height: element.rows,
    };
  }
  return null;
}

function summary(element) {
  switch (element.type) {
    case "text": return `text “${element.text}”`;
    case "barcode": return `${element.name} “${element.data}”`;
    case "qr": return `QR code, ${element.data_length} bytes`;
    case "rectangle": {
      const box = boxOf(element);
      return `rectangle ${box.width} × ${box.height}`;
    }
    case "graphic":
      return `graphic ${element.bytes_per_row * 8} × ${element.rows}`;
    default: return element.type;
  }
}

function showFields(card, element) {
  const section = card.querySelector(".fields");
  const list = section.querySelector("dl");
  list.replaceChildren();
  for (const [name, value] of Object.entries(element)) {
    const term = document.createElement("dt");
    term.textContent = name;
    const detail = document.createElement("dd");
    detail.textContent =
      typeof value === "object" ? JSON.stringify(value) : String(value);
    list.append(term, detail);
  }
  section.hidden = false;
}

// An element is one list entry and, when its box is known, one outline on
// the image; hovering either lights both, clicking selects it.
function addElement(card, element, index) {
  const entry = document.createElement("li");
  entry.textContent = summary(element);
  entry.dataset.index = index;
  card.querySelector(".elements").append(entry);
  const parts = [entry];
  const box = boxOf(element);
  if (box) {
    const outline = document.createElement("div");
    outline.className = "box";
    outline.title = summary(element);
    outline.dataset.index = index;
    outline.style.setProperty("--x", box.x);
    outline.style.setProperty("--y", box.y);
    outline.style.setProperty("--w", box.width);
    outline.style.setProperty("--h", box.height);
    card.querySelector(".boxes").append(outline);
    parts.push(outline);
  }
  for (const part of parts) {
    part.addEventListener("mouseenter", () => {
      for (const p of parts) p.classList.add("hot");
      showFields(card, element);
    });
    part.addEventListener("mouseleave", () => {
      for (const p of parts) p.classList.remove("hot");
      if (card.selected) showFields(card, card.selected);
    });
    part.addEventListener("click", () => {
      for (const old of card.querySelectorAll(".selected"))
        old.classList.remove("selected");
      for (const p of parts) p.classList.add("selected");
      card.selected = element;
      showFields(card, element);
    });
  }
}

function showWarnings(card, report) {
  const messages = [...report.warnings];
  if (report.warnings_dropped > 0)
    messages.push(`${report.warnings_dropped} more warnings not kept`);
  if (messages.length === 0) return;
  const section = card.querySelector(".warnings");
  for (const message of messages) {
    const item = document.createElement("li");
    item.textContent = message;
    section.querySelector("ul").append(item);
  }
  section.hidden = false;
}

function makeCard(number, report) {
  const card = template.content.firstElementChild.cloneNode(true);
  card.id = `label-${number}`;
  card.querySelector("h2").textContent =
    `Label ${number} · ${report.width_dots} × ${report.height_dots} dots ` +
    `· ${report.dpi} dpi`;
  const sheet = card.querySelector(".sheet");
  sheet.style.setProperty("--width", report.width_dots);
  sheet.style.setProperty("--height", report.height_dots);
  const image = sheet.querySelector("img");
  image.alt = `label ${number}`;
  image.src = `/labels/${number}.png`;
  report.elements.forEach((element, index) => addElement(card, element, index));
  showWarnings(card, report);
  return card;
}

// Newest first: a label goes before every card with a lower number, so
// labels that arrive out of order still line up.
function insertCard(number, card) {
  const older = [...labels.children].find(
    (other) => Number(other.dataset.number) < number);
  card.dataset.number = number;
  labels.insertBefore(card, older || null);
  document.getElementById("empty").hidden = true;
}

async function showLabel(number) {
  if (shown.has(number)) return;
  shown.add(number);
  try {
    const reply = await fetch(`/labels/${number}.json`);
    if (!reply.ok) throw new Error(`HTTP ${reply.status}`);
    insertCard(number, makeCard(number, await reply.json()));
  } catch (error) {
    shown.delete(number);
    console.error(`label ${number}:`, error);
  }
}

function setZoom() {
  document.documentElement.style.setProperty(
    "--zoom", document.getElementById("zoom").value);
}

function listen() {
  const events = new EventSource("/events");
  events.addEventListener("open", () => {
    statusLine.textContent = "live";
    statusLine.className = "status live";
  });
  events.addEventListener("error", () => {
    statusLine.textContent = "reconnecting";
    statusLine.className = "status lost";
  });
  events.addEventListener("label", (event) => {
    showLabel(JSON.parse(event.data).number);
  });
}

document.getElementById("zoom").addEventListener("change", setZoom);
setZoom();
listen();
