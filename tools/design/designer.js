// pelu design: the page. The label is kept here as its JSON; every change
// is sent to the server, whose engine checks it and renders it exactly as
// it prints. The page draws that image with the element boxes the engine
// reports over it, and shows the engine's messages beside the controls.
"use strict";

const token = new URLSearchParams(location.search).get("token") || "";

// Elements whose box the handles resize, and the keys they change.
const SIZE_KEYS = { box: ["width", "height"], image: ["width", "height"],
                    ellipse: ["width", "height"], textbox: ["width", "height"] };
const EDIT_COALESCE_MS = 1000;
const LATENCIES_KEPT = 1000;

const designer = {
  schema: null,
  name: "",
  label: { elements: [] },
  origins: [],     // per element: its index in the file as loaded, or -1
  selected: -1,
  row: -1,         // the CSV row shown; -1: the samples
  csv: null,
  zoom: 1,
  undoStack: [],
  redoStack: [],
  editing: null,   // the control whose typing forms one undo step
  editingSince: 0,
  boxes: [],
  error: null,     // the engine's refusal of the current label
  rowStatus: [],
  // Render bookkeeping: one request at a time, the newest edit wins.
  editSerial: 0,
  editTimes: new Map(),
  inFlight: false,
  pending: false,
  shownSerial: 0,
  latencies: [],   // ms from an edit to its image shown, the newest kept
};
window.designer = designer;

const $ = (id) => document.getElementById(id);

function api(path, body) {
  const options = { headers: { "X-Pelu-Token": token } };
  if (body !== undefined) {
    options.method = "POST";
    options.headers["Content-Type"] = "application/json";
    options.body = JSON.stringify(body);
  }
  return fetch(path, options).then(async (reply) => {
    let data = {};
    try { data = await reply.json(); } catch (e) { data = {}; }
    return { status: reply.status, data };
  });
}

function elements() {
  if (!Array.isArray(designer.label.elements)) designer.label.elements = [];
  return designer.label.elements;
}

function selectedElement() {
  return elements()[designer.selected] || null;
}

// ---------------------------------------------------------------- history

function snapshot() {
  return JSON.stringify({ label: designer.label, origins: designer.origins,
                          selected: designer.selected });
}

function restore(text) {
  const saved = JSON.parse(text);
  designer.label = saved.label;
  designer.origins = saved.origins;
  designer.selected = Math.min(saved.selected, elements().length - 1);
}

// Records the state before a change; typing into one control within a
// moment counts as one change.
function remember(control) {
  const now = performance.now();
  if (control && designer.editing === control &&
      now - designer.editingSince < EDIT_COALESCE_MS) {
    designer.editingSince = now;
    return;
  }
  designer.undoStack.push(snapshot());
  designer.redoStack = [];
  designer.editing = control || null;
  designer.editingSince = now;
}

function changed(options = {}) {
  designer.editSerial += 1;
  designer.editTimes.set(designer.editSerial, performance.now());
  requestRender();
  scheduleRowCheck();
  drawList();
  drawSamples();
  if (options.panel !== false) drawProperties();
  drawUndoButtons();
  $("save-status").textContent = "unsaved changes";
  $("save-status").classList.remove("bad");
}

function edit(mutate, options = {}) {
  remember(options.control);
  mutate();
  changed(options);
}

function undo() {
  if (designer.undoStack.length === 0) return;
  designer.redoStack.push(snapshot());
  restore(designer.undoStack.pop());
  designer.editing = null;
  changed();
}

function redo() {
  if (designer.redoStack.length === 0) return;
  designer.undoStack.push(snapshot());
  restore(designer.redoStack.pop());
  designer.editing = null;
  changed();
}

function drawUndoButtons() {
  $("undo").disabled = designer.undoStack.length === 0;
  $("redo").disabled = designer.redoStack.length === 0;
}

// ---------------------------------------------------------------- render

function requestRender() {
  if (designer.inFlight) {
    designer.pending = true;
    return;
  }
  designer.inFlight = true;
  designer.pending = false;
  const serial = designer.editSerial;
  api("/api/render", { label: designer.label, row: designer.row })
    .then(({ data }) => show(data, serial))
    .catch((failure) => showMessage("The designer does not answer: " + failure))
    .finally(() => {
      designer.inFlight = false;
      if (designer.pending) requestRender();
    });
}

async function show(result, serial) {
  if (result.ok) {
    const image = $("label-image");
    image.src = "data:image/png;base64," + result.png;
    try { await image.decode(); } catch (e) { /* shown when it loads */ }
    designer.boxes = result.boxes;
    designer.labelSize = [result.width, result.height];
    designer.error = null;
    showMessage("");
    drawWarnings(result.warnings);
  } else {
    designer.error = result.error || { message: result.message, pointer: "" };
    showMessage(designer.error.message);
    drawWarnings([]);
  }
  designer.shownSerial = serial;
  const started = designer.editTimes.get(serial);
  if (started !== undefined) {
    designer.latencies.push(performance.now() - started);
    if (designer.latencies.length > LATENCIES_KEPT) designer.latencies.shift();
    for (const key of designer.editTimes.keys())
      if (key <= serial) designer.editTimes.delete(key);
  }
  drawStage();
  drawErrors();
  drawList();
}

function showMessage(text) {
  $("message").textContent = text;
  $("message").hidden = text === "";
}

function drawWarnings(warnings) {
  const list = $("warnings");
  list.replaceChildren(...warnings.map((text) => {
    const item = document.createElement("li");
    item.textContent = text;
    return item;
  }));
}

// The element index a JSON pointer such as "/elements/3/x" names.
function pointerElement(pointer) {
  const match = /^\/elements\/(\d+)(\/|$)/.exec(pointer || "");
  return match ? Number(match[1]) : -1;
}

// ---------------------------------------------------------------- stage

function drawStage() {
  const image = $("label-image");
  const [width, height] = designer.labelSize || [image.naturalWidth,
                                                 image.naturalHeight];
  image.style.width = width * designer.zoom + "px";
  image.style.height = height * designer.zoom + "px";
  const layer = $("boxes");
  const zoom = designer.zoom;
  const badElement = designer.error ? pointerElement(designer.error.pointer) : -1;
  const nodes = [];
  designer.boxes.forEach((box, index) => {
    if (!box) return;
    const node = document.createElement("div");
    node.className = "box";
    if (index === designer.selected) node.classList.add("selected");
    if (index === badElement) node.classList.add("bad");
    node.dataset.index = index;
    node.style.left = box[0] * zoom + "px";
    node.style.top = box[1] * zoom + "px";
    node.style.width = Math.max(box[2], 1) * zoom + "px";
    node.style.height = Math.max(box[3], 1) * zoom + "px";
    node.addEventListener("pointerdown", startDrag);
    if (index === designer.selected) addHandles(node, elements()[index]);
    nodes.push(node);
  });
  layer.replaceChildren(...nodes);
}

function addHandles(node, element) {
  if (!element) return;
  let sides = [];
  if (SIZE_KEYS[element.type]) sides = ["e", "s", "se"];
  else if (element.type === "line")
    sides = [element.direction === "vertical" ? "s" : "e"];
  for (const side of sides) {
    const handle = document.createElement("div");
    handle.className = "handle " + side;
    handle.dataset.side = side;
    handle.addEventListener("pointerdown", startResize);
    node.appendChild(handle);
  }
}

function asNumber(value, fallback) {
  return typeof value === "number" ? value : fallback;
}

// Moves the selected box on screen at once; the engine's image follows.
function moveBoxOnScreen(index, dx, dy) {
  const node = $("boxes").querySelector(`[data-index="${index}"]`);
  const box = designer.boxes[index];
  if (!node || !box) return;
  node.style.left = (box[0] + dx) * designer.zoom + "px";
  node.style.top = (box[1] + dy) * designer.zoom + "px";
}

function startDrag(event) {
  if (event.target.classList.contains("handle")) return;
  event.preventDefault();
  const index = Number(event.currentTarget.dataset.index);
  select(index);
  const element = elements()[index];
  if (typeof element.x !== "number" || typeof element.y !== "number") return;
  const start = { x: event.clientX, y: event.clientY,
                  elementX: element.x, elementY: element.y,
                  boxX: designer.boxes[index][0], boxY: designer.boxes[index][1] };
  let moved = false;
  // Listened for on the document: the boxes are redrawn under the pointer
  // as each render arrives.
  const move = (e) => {
    const dx = Math.round((e.clientX - start.x) / designer.zoom);
    const dy = Math.round((e.clientY - start.y) / designer.zoom);
    const x = Math.max(0, start.elementX + dx);
    const y = Math.max(0, start.elementY + dy);
    if (x === element.x && y === element.y) return;
    if (!moved) remember();
    moved = true;
    element.x = x;
    element.y = y;
    moveBoxOnScreenTo(index, start.boxX + (x - start.elementX),
                      start.boxY + (y - start.elementY));
    changed({ panel: false });
  };
  followPointer(move, () => { if (moved) drawProperties(); });
}

// Calls `move` with each pointer move until the button is released.
function followPointer(move, done) {
  const stop = () => {
    document.removeEventListener("pointermove", move);
    document.removeEventListener("pointerup", stop);
    document.removeEventListener("pointercancel", stop);
    done();
  };
  document.addEventListener("pointermove", move);
  document.addEventListener("pointerup", stop);
  document.addEventListener("pointercancel", stop);
}

function moveBoxOnScreenTo(index, left, top) {
  const box = designer.boxes[index];
  if (box) moveBoxOnScreen(index, left - box[0], top - box[1]);
}

function startResize(event) {
  event.preventDefault();
  event.stopPropagation();
  const element = selectedElement();
  const box = designer.boxes[designer.selected];
  if (!element || !box) return;
  const side = event.currentTarget.dataset.side;
  const start = { x: event.clientX, y: event.clientY, width: box[2],
                  height: box[3], length: asNumber(element.length, box[2]) };
  let moved = false;
  const move = (e) => {
    const dx = Math.round((e.clientX - start.x) / designer.zoom);
    const dy = Math.round((e.clientY - start.y) / designer.zoom);
    if (!moved) remember();
    moved = true;
    if (element.type === "line") {
      element.length = Math.max(1, start.length + (side === "s" ? dy : dx));
    } else {
      const [widthKey, heightKey] = SIZE_KEYS[element.type];
      if (side !== "s") element[widthKey] = Math.max(1, start.width + dx);
      if (side !== "e") element[heightKey] = Math.max(1, start.height + dy);
    }
    changed({ panel: false });
  };
  followPointer(move, () => { if (moved) drawProperties(); });
}

function nudge(dx, dy) {
  const element = selectedElement();
  if (!element || typeof element.x !== "number" || typeof element.y !== "number")
    return;
  edit(() => {
    element.x = Math.max(0, element.x + dx);
    element.y = Math.max(0, element.y + dy);
  });
}

// ---------------------------------------------------------------- lists

function describe(element, index) {
  const what = element.text ?? element.data ?? element.file ?? "";
  return `${index}: ${element.type} ${String(what)}`.trim();
}

function select(index) {
  designer.selected = index;
  designer.editing = null;
  drawList();
  drawStage();
  drawProperties();
}

function drawList() {
  const badElement = designer.error ? pointerElement(designer.error.pointer) : -1;
  $("element-list").replaceChildren(...elements().map((element, index) => {
    const item = document.createElement("li");
    item.textContent = describe(element, index);
    item.dataset.index = index;
    if (index === designer.selected) item.classList.add("selected");
    if (index === badElement) item.classList.add("bad");
    item.addEventListener("click", () =>
      select(designer.selected === index ? -1 : index));
    return item;
  }));
  for (const id of ["duplicate", "delete", "move-up", "move-down"])
    $(id).disabled = designer.selected < 0;
}

function drawSamples() {
  const samples = designer.label.samples || {};
  const rows = Object.keys(samples).map((name) => {
    const row = document.createElement("tr");
    const title = document.createElement("td");
    title.textContent = name;
    const cell = document.createElement("td");
    const input = document.createElement("input");
    input.type = "text";
    input.value = samples[name];
    input.dataset.sample = name;
    input.addEventListener("input", () => edit(() => {
      designer.label.samples[name] = input.value;
    }, { control: "sample:" + name, panel: false }));
    cell.appendChild(input);
    row.append(title, cell);
    return row;
  });
  const body = $("samples").tBodies[0];
  // Typing in a sample must not lose its focus to a redraw.
  const focused = document.activeElement?.dataset?.sample;
  if (focused !== undefined && body.childElementCount === rows.length) return;
  body.replaceChildren(...rows);
}

// ---------------------------------------------------------------- properties

// Whether a key the engine takes only for some values of another ("columns"
// of a pdf417 code) applies to `target`; an absent key counts as its default.
function applies(spec, target, specs) {
  if (!spec.when) return true;
  return Object.entries(spec.when).every(([other, values]) => {
    const otherSpec = specs.find((key) => key.key === other);
    const value = target[other] !== undefined ? target[other] : otherSpec?.default;
    return values.includes(value);
  });
}

// Whether other keys of the element are shown or not by this key's value
// (a code's symbology, a box's fill): then the panel is drawn anew.
function decides(key, element) {
  const specs = element ? designer.schema.elements[element.type] || [] : [];
  return specs.some((spec) => spec.when && key in spec.when);
}

function schemaKeys(element) {
  if (!element) return designer.schema.label
    .filter((key) => key.kind !== "list" && key.key !== "samples")
    .map((key) => key.kind === "object" ? { ...key, kind: "json" } : key);
  const known = designer.schema.elements[element.type] || [];
  const shown = new Map();
  for (const spec of known)
    if (!shown.has(spec.key) && applies(spec, element, known)) shown.set(spec.key, spec);
  // A key set while another value applied stays editable, so that the
  // engine's message about it can be seen and the key removed.
  for (const spec of known)
    if (!shown.has(spec.key) && element[spec.key] !== undefined) shown.set(spec.key, spec);
  const names = new Set(known.map((key) => key.key));
  // Keys this page does not know (another element type's, say) are edited
  // as JSON values.
  const others = Object.keys(element)
    .filter((key) => key !== "type" && !names.has(key))
    .map((key) => ({ key, kind: "json" }));
  return known.filter((spec) => shown.get(spec.key) === spec).concat(others);
}

// What a control's text means as a value: numbers for numeric keys (text
// such as "{{X}}" stays text, the engine says whether it may be).
function parseValue(kind, text) {
  if (kind === "int" || kind === "number") {
    const trimmed = text.trim();
    return trimmed !== "" && Number.isFinite(Number(trimmed))
      ? Number(trimmed) : text;
  }
  if (kind === "json") {
    try { return JSON.parse(text); } catch (e) { return text; }
  }
  return text;
}

function makeControl(spec, value, onValue) {
  let control;
  if (spec.kind === "choice") {
    control = document.createElement("select");
    const values = [""].concat(spec.choices);
    for (const choice of values) {
      const option = document.createElement("option");
      option.value = String(choice);
      option.textContent = choice === "" ? `(default${
        spec.default !== undefined ? ": " + spec.default : ""})` : String(choice);
      control.appendChild(option);
    }
    control.value = value === undefined ? "" : String(value);
    control.addEventListener("change", () => {
      const raw = control.value;
      const typed = spec.choices.find((choice) => String(choice) === raw);
      onValue(raw === "" ? undefined : typed, false);
    });
    return control;
  }
  if (spec.kind === "bool") {
    control = document.createElement("select");
    for (const [text, v] of [[`(default: ${spec.default})`, ""],
                             ["true", "true"], ["false", "false"]]) {
      const option = document.createElement("option");
      option.value = v;
      option.textContent = text;
      control.appendChild(option);
    }
    control.value = value === undefined ? "" : String(value);
    control.addEventListener("change", () =>
      onValue(control.value === "" ? undefined : control.value === "true", false));
    return control;
  }
  control = document.createElement("input");
  control.type = "text";
  control.spellcheck = false;
  if (spec.kind === "json") control.value = value === undefined ? "" : JSON.stringify(value);
  else control.value = value === undefined ? "" : String(value);
  if (spec.min !== undefined)
    control.placeholder = `${spec.default !== undefined ? spec.default + "; " : ""}` +
      `${spec.min} to ${spec.max}`;
  else if (spec.default !== undefined) control.placeholder = String(spec.default);
  if (spec.key === "font" && spec.kind === "text") control.setAttribute("list", "fonts");
  control.addEventListener("input", () =>
    onValue(control.value === "" ? undefined : parseValue(spec.kind, control.value), true));
  return control;
}

function drawProperties() {
  const form = $("properties");
  const element = selectedElement();
  const base = element ? `/elements/${designer.selected}` : "";
  const target = element || designer.label;
  $("properties-title").textContent = element
    ? `Element ${designer.selected}: ${element.type}` : "Label";
  const fields = schemaKeys(element).map((spec) => {
    const field = document.createElement("label");
    field.className = "field";
    const title = document.createElement("span");
    title.textContent = spec.key;
    const pointer = `${base}/${spec.key}`;
    const control = makeControl(spec, target[spec.key], (value, typing) => {
      edit(() => setKey(target, spec.key, value),
           { control: typing ? pointer : null, panel: decides(spec.key, element) });
    });
    control.dataset.pointer = pointer;
    control.name = spec.key;
    const error = document.createElement("span");
    error.className = "error";
    error.dataset.errorFor = pointer;
    field.append(title, control, error);
    if (spec.kind === "file" && typeof target[spec.key] === "string" &&
        target[spec.key] !== "") {
      const thumbnail = document.createElement("img");
      thumbnail.className = "thumbnail";
      thumbnail.alt = target[spec.key];
      thumbnail.src = "/files?name=" + encodeURIComponent(target[spec.key]);
      field.appendChild(thumbnail);
    }
    return field;
  });
  form.replaceChildren(...fields);
  drawErrors();
}

// Sets or (undefined) removes a key; the saved file puts keys in order.
function setKey(target, key, value) {
  if (value === undefined) delete target[key];
  else target[key] = value;
}

function drawErrors() {
  const pointer = designer.error ? designer.error.pointer : "";
  for (const span of document.querySelectorAll("[data-error-for]")) {
    const match = pointer !== "" && (span.dataset.errorFor === pointer ||
                                     pointer.startsWith(span.dataset.errorFor + "/"));
    span.textContent = match ? designer.error.message : "";
    const control = span.previousElementSibling;
    if (control) control.classList.toggle("bad", match);
  }
}

// ---------------------------------------------------------------- elements

// A new element with the keys its type requires, from the engine's
// examples.
function newElement(type) {
  const element = { type, x: 20, y: 20 };
  const specs = designer.schema.elements[type] || [];
  for (const spec of specs) {
    if (!spec.required || element[spec.key] !== undefined ||
        !applies(spec, element, specs)) continue;
    element[spec.key] = spec.example !== undefined ? spec.example
      : spec.default !== undefined ? spec.default : "";
  }
  return element;
}

function addElement() {
  const type = $("add-type").value;
  edit(() => {
    elements().push(newElement(type));
    designer.origins.push(-1);
    designer.selected = elements().length - 1;
  });
}

function duplicateElement() {
  const element = selectedElement();
  if (!element) return;
  edit(() => {
    const copy = JSON.parse(JSON.stringify(element));
    if (typeof copy.x === "number") copy.x += 10;
    if (typeof copy.y === "number") copy.y += 10;
    elements().splice(designer.selected + 1, 0, copy);
    designer.origins.splice(designer.selected + 1, 0, -1);
    designer.selected += 1;
  });
}

function deleteElement() {
  if (!selectedElement()) return;
  edit(() => {
    elements().splice(designer.selected, 1);
    designer.origins.splice(designer.selected, 1);
    designer.selected = Math.min(designer.selected, elements().length - 1);
  });
}

function moveElement(step) {
  const from = designer.selected;
  const to = from + step;
  if (from < 0 || to < 0 || to >= elements().length) return;
  edit(() => {
    for (const list of [elements(), designer.origins]) {
      const [moved] = list.splice(from, 1);
      list.splice(to, 0, moved);
    }
    designer.selected = to;
  });
}

// ---------------------------------------------------------------- rows

let rowCheckTimer = 0;
function scheduleRowCheck() {
  if (!designer.csv) return;
  clearTimeout(rowCheckTimer);
  rowCheckTimer = setTimeout(checkRows, 250);
}

function checkRows() {
  api("/api/rows", { label: designer.label }).then(({ data }) => {
    designer.rowStatus = data.rows || [];
    drawRows();
  });
}

function drawRows() {
  if (!designer.csv) return;
  const columns = designer.csv.columns;
  $("csv-rows").replaceChildren(...designer.csv.rows.map((row, index) => {
    const item = document.createElement("li");
    item.dataset.row = index;
    item.textContent = `row ${index + 2}: ` +
      columns.map((column) => row.values[column]).join(", ");
    const status = designer.rowStatus[index];
    if (status && !status.ok) {
      item.classList.add("bad");
      const why = document.createElement("span");
      why.className = "why";
      why.textContent = status.message;
      item.appendChild(why);
    }
    if (index === designer.row) item.classList.add("selected");
    item.addEventListener("click", () => showRow(index));
    return item;
  }));
  $("row-current").textContent = designer.row < 0 ? "samples"
    : `row ${designer.row + 2} (${designer.row + 1} of ${designer.csv.rows.length})`;
}

function showRow(row) {
  designer.row = row;
  drawRows();
  designer.editSerial += 1;
  designer.editTimes.set(designer.editSerial, performance.now());
  requestRender();
}

function stepRow(step) {
  if (!designer.csv) return;
  const last = designer.csv.rows.length - 1;
  showRow(Math.max(-1, Math.min(last, designer.row + step)));
}

// ---------------------------------------------------------------- save, print

async function save(force = false) {
  const status = $("save-status");
  status.classList.remove("bad");
  status.textContent = "saving…";
  const { status: code, data } = await api("/api/save", {
    label: designer.label, origins: designer.origins, row: designer.row,
    force });
  if (code === 409) {
    if (window.confirm(`${data.message}. Overwrite it with this label?`))
      return save(true);
    status.textContent = "not saved: " + data.message;
    status.classList.add("bad");
    return;
  }
  if (code !== 200 || !data.ok) {
    const message = data.error ? data.error.message : data.message;
    if (data.error) {
      designer.error = data.error;
      showMessage(message);
      drawErrors();
      drawList();
    }
    status.textContent = "not saved: " + message;
    status.classList.add("bad");
    return;
  }
  designer.origins = data.origins;
  status.textContent = data.message;
}

async function print(all) {
  const result = $("print-result");
  result.classList.remove("bad");
  result.textContent = "printing…";
  const { data } = await api("/api/print", {
    label: designer.label, row: designer.row, all, to: $("printer").value });
  result.textContent = data.message || "no answer";
  result.classList.toggle("bad", !data.ok);
}

// ---------------------------------------------------------------- keys

function inTextControl(target) {
  return target && (target.tagName === "INPUT" || target.tagName === "SELECT" ||
                    target.tagName === "TEXTAREA");
}

function onKey(event) {
  const command = event.ctrlKey || event.metaKey;
  if (command && event.key.toLowerCase() === "z") {
    event.preventDefault();
    if (event.shiftKey) redo(); else undo();
    return;
  }
  if (command && event.key.toLowerCase() === "y") {
    event.preventDefault();
    redo();
    return;
  }
  if (inTextControl(event.target)) return;
  const step = event.shiftKey ? 10 : 1;
  const moves = { ArrowLeft: [-step, 0], ArrowRight: [step, 0],
                  ArrowUp: [0, -step], ArrowDown: [0, step] };
  if (moves[event.key] && selectedElement()) {
    event.preventDefault();
    nudge(...moves[event.key]);
  } else if (event.key === "Delete" && selectedElement()) {
    event.preventDefault();
    deleteElement();
  } else if (event.key === "Escape") {
    select(-1);
  }
}

// ---------------------------------------------------------------- start

function fillSelect(select, values) {
  select.replaceChildren(...values.map((value) => {
    const option = document.createElement("option");
    option.value = value;
    option.textContent = value;
    return option;
  }));
}

async function start() {
  const { status, data } = await api("/api/state");
  if (status !== 200) {
    showMessage("The designer refused the page (" + status + ").");
    return;
  }
  designer.schema = data.schema;
  designer.name = data.name;
  designer.label = data.label;
  designer.origins = data.origins;
  designer.csv = data.csv;
  document.title = data.name + " — pelu design";
  $("file-name").textContent =
    data.name.split("/").pop() + (data.exists ? "" : " (new)");
  $("file-name").title = data.name;
  fillSelect($("add-type"), Object.keys(data.schema.elements));
  fillSelect($("printers"), data.printers);
  fillSelect($("fonts"), data.fonts || []);
  $("printer").value = data.printer;
  if (data.live_view) {
    $("live-view").href = data.live_view;
    $("live-view").hidden = false;
  }
  if (designer.csv) {
    $("csv-panel").hidden = false;
    $("print-all").hidden = false;
    $("csv-name").textContent = designer.csv.name.split("/").pop();
    $("csv-name").title = designer.csv.name;
    drawRows();
  }
  $("undo").addEventListener("click", undo);
  $("redo").addEventListener("click", redo);
  $("add").addEventListener("click", addElement);
  $("duplicate").addEventListener("click", duplicateElement);
  $("delete").addEventListener("click", deleteElement);
  $("move-up").addEventListener("click", () => moveElement(-1));
  $("move-down").addEventListener("click", () => moveElement(1));
  $("save").addEventListener("click", () => save(false));
  $("print-label").addEventListener("click", () => print(false));
  $("print-all").addEventListener("click", () => print(true));
  $("row-previous").addEventListener("click", () => stepRow(-1));
  $("row-next").addEventListener("click", () => stepRow(1));
  $("zoom").addEventListener("change", () => {
    designer.zoom = Number($("zoom").value);
    drawStage();
  });
  $("stage").addEventListener("pointerdown", (event) => {
    if (event.target.id === "label-image") select(-1);
  });
  document.addEventListener("keydown", onKey);
  drawList();
  drawSamples();
  drawProperties();
  drawUndoButtons();
  requestRender();
  scheduleRowCheck();
}

start();
